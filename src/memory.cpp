#include "memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// The first number in a file such as /sys/fs/cgroup/memory.max; false when
// the file is missing or holds no number ("max").
bool read_number(const std::string& path, double& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

// The value of one "Name:   123 kB" line of /proc/meminfo or /proc/self/status, in bytes.
bool read_kb_field(const char* path, const std::string& name, double& bytes) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size(), name) != 0) continue;
    std::istringstream fields(line.substr(name.size()));
    double kb;
    if (!(fields >> kb)) return false;
    bytes = kb * 1024.0;
    return true;
  }
  return false;
}

// The cgroup (v2) that this process belongs to, as a directory under /sys/fs/cgroup.
std::string cgroup2_dir() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 3, "0::") == 0) return "/sys/fs/cgroup" + line.substr(3);
  return "/sys/fs/cgroup";
}

}  // namespace

double available_memory_bytes(std::string& source) {
  double have = 0.0;
  source = "of memory available";
  if (!read_kb_field("/proc/meminfo", "MemAvailable:", have)) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0.0;
    have = static_cast<double>(pages) * static_cast<double>(page_size);
  }
  const auto cap = [&](double room, const char* what) {
    if (room < have) {
      have = room > 0.0 ? room : 1.0;
      source = what;
    }
  };
  // MemAvailable counts caches that can be reclaimed, unlike free memory;
  // a cgroup limit (v2 or v1) or ulimit -v / -d can leave less than that.
  double limit, used;
  for (const std::string& dir : {cgroup2_dir(), std::string("/sys/fs/cgroup")}) {
    if (read_number(dir + "/memory.max", limit) && read_number(dir + "/memory.current", used))
      cap(limit - used, "left under this process's memory limit (cgroup)");
  }
  if (read_number("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
      read_number("/sys/fs/cgroup/memory/memory.usage_in_bytes", used))
    cap(limit - used, "left under this process's memory limit (cgroup)");
  struct rlimit rl;
  double size;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      read_kb_field("/proc/self/status", "VmSize:", size))
    cap(static_cast<double>(rl.rlim_cur) - size, "left under this process's address-space limit");
  if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      read_kb_field("/proc/self/status", "VmData:", size))
    cap(static_cast<double>(rl.rlim_cur) - size, "left under this process's data-size limit");
  return have;
}

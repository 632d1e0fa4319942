// The probe of what memory the process can still get from the operating
// system, for the refusal of a fit too large for it (check_fit_input, sampler.h).
#ifndef VELMORA_MEMORY_H
#define VELMORA_MEMORY_H

#include <string>

// Memory this process can still obtain, in bytes (0 when unknown): the
// kernel's available memory, capped by a cgroup limit (v2 or v1) and by
// ulimit -v / -d. `source` says what bounds it, for the refusal's message.
double available_memory_bytes(std::string& source);

#endif

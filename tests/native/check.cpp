/*
 * Runs the cases that static registrars linked into a list before main, zeroing one shared failure
 * count for each, and returns 1 if a case failed.
 */
#include "check.h"

#include <cstdio>

namespace check {

// Function-local, so the head exists whichever file's registrar is constructed first.
TestCase*& registry() {
  static TestCase* head = nullptr;
  return head;
}

int& failures_in_current() {
  static int count = 0;
  return count;
}

Registrar::Registrar(const char* name, TestFn fn) {
  // Cases run in the order of their files and lines; keep a tail pointer.
  static TestCase** tail = &registry();
  *tail = new TestCase{name, fn, nullptr};
  // The next registration writes its case into this field.
  tail = &(*tail)->next;
}

void report(const char* file, int line, const char* what) {
  ++failures_in_current();
  std::printf("  %s:%d: CHECK failed: %s\n", file, line, what);
}

}  // namespace check

int main() {
  int passed = 0;
  int failed = 0;
  for (check::TestCase* t = check::registry(); t != nullptr; t = t->next) {
    check::failures_in_current() = 0;
    t->fn();
    if (check::failures_in_current() == 0) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED: %s\n", t->name);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

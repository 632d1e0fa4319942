// A minimal test harness: TEST registers a case, CHECK* record failures with
// their location. A case passes when none of its checks failed.
#ifndef VELMORA_NATIVE_CHECK_H
#define VELMORA_NATIVE_CHECK_H

#include <cmath>
#include <cstdio>

namespace check {

typedef void (*TestFn)();

// Registrar keeps only the name pointer, so the string must outlive the run, as the literal from
// TEST does.
struct TestCase {
  const char* name;
  TestFn fn;
  TestCase* next;
};

TestCase*& registry();
int& failures_in_current();

struct Registrar {
  Registrar(const char* name, TestFn fn);
};

void report(const char* file, int line, const char* what);

// NaN on either side fails the comparison, and so do two equal infinities, whose difference is
// NaN.
inline bool near(double got, double want, double tol) {
  return std::fabs(got - want) <= tol;
}

// Scaled by want alone: want 200 with rel 0.01 allows 2, while want 0 accepts only an exact 0.
inline bool near_rel(double got, double want, double rel) {
  return std::fabs(got - want) <= rel * std::fabs(want);
}

}  // namespace check

// Operands of ## are not expanded, so CHECK_CONCAT expands them first.
#define CHECK_CONCAT2(a, b) a##b
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)

// The forward declaration lets the registrar take the function's address; the last line leaves the
// definition open for the body.
#define TEST(name)                                                     \
  static void CHECK_CONCAT(test_, name)();                             \
  static check::Registrar CHECK_CONCAT(registrar_, name)(              \
      #name, &CHECK_CONCAT(test_, name));                              \
  static void CHECK_CONCAT(test_, name)()

// A failure is recorded without leaving the case, so later checks still run.
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) check::report(__FILE__, __LINE__, #cond);             \
  } while (0)

// Prints both values on failure, with enough digits to tell doubles apart.
#define CHECK_MSG(cond, got, want)                                     \
  do {                                                                 \
    if (!(cond)) {                                                     \
      char buf_[256];                                                  \
      std::snprintf(buf_, sizeof buf_, "%s  [got %.17g, want %.17g]",  \
                    #cond, static_cast<double>(got),                   \
                    static_cast<double>(want));                        \
      check::report(__FILE__, __LINE__, buf_);                         \
    }                                                                  \
  } while (0)

// A failing check evaluates got and want again for the message, so side effects in them happen
// twice.
#define CHECK_EQ(got, want) CHECK_MSG((got) == (want), got, want)
#define CHECK_NEAR(got, want, tol) CHECK_MSG(check::near(got, want, tol), got, want)
#define CHECK_REL(got, want, rel) CHECK_MSG(check::near_rel(got, want, rel), got, want)

#endif

// digama (AS 103) against the psi table, its branches and its domain.
#include <cmath>
#include <limits>

#include "../../src/numeric.h"
#include "check.h"

namespace {

const long double kEulerL = 0.577215664901532860606512090082402431L;

// psi(k + 1/2) = -gamma - 2 ln 2 + sum_{j<k} 1/(j + 1/2).
long double psi_half_integer(int k) {
  long double v = -kEulerL - 2.0L * std::log(2.0L);
  for (int j = 0; j < k; ++j) v += 1.0L / (j + 0.5L);
  return v;
}

}  // namespace

TEST(digama_matches_psi_values_to_as103_accuracy) {
  // The truncated asymptotic series after recurring up to 8.5 leaves an
  // absolute error near 1/(240 y^8), about 1.5e-10; relative to psi that is
  // largest near its zero at 1.46 (4e-9 at x = 1.5).
  int n = 0;
  int rows = 0;
  double worst_abs = 0.0;
  for (;;) {
    double x = 0.0, fx = 0.0;
    psi_values(&n, &x, &fx);
    if (n == 0) break;
    ++rows;
    int flag = -77;
    const double got = digama(x, &flag);
    CHECK_EQ(flag, 0);
    CHECK_NEAR(got, fx, 2e-10);
    CHECK_REL(got, fx, 5e-9);
    worst_abs = std::fmax(worst_abs, std::fabs(got - fx));
  }
  CHECK_EQ(rows, 11);
  // Not accidentally exact either: the table must be more precise than AS 103.
  CHECK(worst_abs > 1e-11);
}

TEST(digama_domain) {
  const double bad[] = {0.0, -0.0, -2.0, -1e-300, -std::numeric_limits<double>::infinity()};
  for (double x : bad) {
    int flag = -77;
    CHECK_EQ(digama(x, &flag), 0.0);
    CHECK_EQ(flag, 1);
  }
  int flag = -77;
  CHECK_NEAR(digama(1.0, &flag), -0.5772156649, 1e-10);
  CHECK_EQ(flag, 0);
}

TEST(digama_small_argument_branch) {
  // At and below 1e-5 the value is the two-term expansion with the truncated
  // Euler constant, exactly.
  const double small[] = {1e-5, 1e-6, 3e-9, 1e-300};
  for (double x : small) {
    int flag = -77;
    CHECK_EQ(digama(x, &flag), -0.5772156649 - 1.0 / x);
    CHECK_EQ(flag, 0);
  }
  // Just above it the recurrence runs, and it keeps the x * pi^2/6 term that
  // the two-term expansion drops (3.3e-5 at x = 2e-5).
  const double x = 2e-5;
  const long double z2 = 1.644934066848226436L, z3 = 1.202056903159594285L;
  const long double ref = -1.0L / x - kEulerL + z2 * x - z3 * x * x;
  int flag = -77;
  CHECK_NEAR(digama(x, &flag), static_cast<double>(ref), 1e-9);
  CHECK_EQ(flag, 0);
}

TEST(digama_switches_from_recurrence_to_series_at_8_5) {
  // From 8.5 up the series runs directly, with error about -1/(240 * 8.5^8);
  // just below, one recurrence step moves it to 9.5 and the error shrinks to
  // about -1/(240 * 9.5^8). A different switch point moves these errors.
  const double truth = static_cast<double>(psi_half_integer(8));
  int flag = -77;
  const double at = digama(8.5, &flag) - truth;
  const double below = digama(std::nextafter(8.5, 0.0), &flag) - truth;
  CHECK_REL(at, -1.0 / (240.0 * std::pow(8.5, 8)), 0.1);
  CHECK_REL(below, -1.0 / (240.0 * std::pow(9.5, 8)), 0.1);
  // Far from 8.5 in both directions the value stays accurate.
  const int ks[] = {0, 1, 3, 12, 40, 1000};
  for (int k : ks) {
    const double ref = static_cast<double>(psi_half_integer(k));
    CHECK_NEAR(digama(k + 0.5, &flag), ref, 2e-10 * std::fmax(1.0, std::fabs(ref)));
  }
}

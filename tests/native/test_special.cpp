// Log-gamma, incomplete gamma, trigamma, r8_abs, timestamp and the reference
// tables. References are closed forms or the C library, never this code.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unistd.h>

#include "../../src/numeric.h"
#include "check.h"

namespace {

const double kPi = 3.14159265358979323846;
// Closed forms below are formed in long double so that their own rounding
// stays under one unit in the last place of a double.
const long double kEulerL = 0.577215664901532860606512090082402431L;
const long double kPiL = 3.141592653589793238462643383279502884L;
const long double kLn2L = 0.693147180559945309417232121458176568L;

double ld(long double v) { return static_cast<double>(v); }

// Preset so that a function that forgets to set the flag is caught.
const int kUnset = -77;

// P(a, x) for whole a through the Poisson tail: 1 - sum_{k<a} e^-x x^k / k!.
long double gamma_inc_whole(int a, double x) {
  long double tail = 0.0L;
  for (int k = 0; k < a; ++k)
    tail += std::exp(static_cast<long double>(k) * std::log(static_cast<long double>(x)) - x -
                     std::lgamma(static_cast<long double>(k) + 1.0L));
  return 1.0L - tail;
}

// P(a, x) = x^a e^-x / Gamma(a + 1) * sum_k x^k / ((a + 1) ... (a + k)), for
// moderate x.
long double gamma_inc_series(double a, double x) {
  const long double al = a, xl = x;
  long double term = 1.0L, sum = 1.0L;
  for (int k = 1; k < 1000 && term > 1e-25L * sum; ++k) {
    term *= xl / (al + k);
    sum += term;
  }
  return std::exp(al * std::log(xl) - xl - std::lgamma(al + 1.0L)) * sum;
}

// Bernoulli numbers B2 .. B16 for the asymptotic expansions below.
const long double kBernoulli[8] = {1.0L / 6,    -1.0L / 30,     1.0L / 42, -1.0L / 30,
                                   5.0L / 66,   -691.0L / 2730, 7.0L / 6,  -3617.0L / 510};

// psi and psi' by recurrence up to 30 and eight terms of their expansions.
long double psi_ld(double x0) {
  long double x = x0, v = 0.0L;
  for (; x < 30.0L; x += 1.0L) v -= 1.0L / x;
  v += std::log(x) - 0.5L / x;
  for (int k = 1; k <= 8; ++k) v -= kBernoulli[k - 1] / (2 * k * std::pow(x, 2 * k));
  return v;
}

long double trigamma_ld(double x0) {
  long double x = x0, v = 0.0L;
  for (; x < 30.0L; x += 1.0L) v += 1.0L / (x * x);
  v += 1.0L / x + 0.5L / (x * x);
  for (int k = 1; k <= 8; ++k) v += kBernoulli[k - 1] / std::pow(x, 2 * k + 1);
  return v;
}

// v is the double nearest to ref (ref carries extended precision).
bool correctly_rounded(double v, long double ref) {
  const double ulp = std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
  return std::fabs(static_cast<long double>(v) - ref) <= 0.5L * ulp * (1.0L + 1e-6L);
}

bool takes_series(double a, double x) { return x <= 1.0 || x < a; }

}  // namespace

// ---- alngam --------------------------------------------------------------

TEST(alngam_matches_lgamma_on_every_range) {
  // Below 0.5, [0.5, 1.5), [1.5, 4), [4, 12) and the asymptotic range; the
  // rational approximations are good to about 1e-9 relative.
  const double xs[] = {1e-300, 1e-12, 0.01, 0.3, 0.5,  0.9,  1.2,   1.5,    2.5,   3.99,
                       4.0,    7.3,   11.9, 12.0, 37.5, 1e3,  4.2e4, 5.1e5};
  for (double x : xs) {
    int flag = kUnset;
    const double got = alngam(x, &flag);
    CHECK_EQ(flag, 0);
    CHECK_NEAR(got, std::lgamma(x), 2e-9 * std::fmax(1.0, std::fabs(std::lgamma(x))));
  }
  double worst = 0.0;
  for (double x = 1e-3; x < 1e4; x *= 1.003) {
    int flag = kUnset;
    const double ref = std::lgamma(x);
    worst = std::fmax(worst, std::fabs(alngam(x, &flag) - ref) / std::fmax(1.0, std::fabs(ref)));
  }
  CHECK_MSG(worst <= 2e-9, worst, 2e-9);
}

TEST(alngam_is_exactly_zero_at_one_and_two) {
  int flag = kUnset;
  CHECK_EQ(alngam(1.0, &flag), 0.0);
  CHECK_EQ(flag, 0);
  flag = kUnset;
  CHECK_EQ(alngam(2.0, &flag), 0.0);
  CHECK_EQ(flag, 0);
}

TEST(alngam_drops_the_asymptotic_correction_above_510000) {
  // The dropped term is about 1/(12x): visible at 5.2e5, but absent at 5.1e5.
  int flag = kUnset;
  const double below = 5.1e5;
  CHECK_NEAR(alngam(below, &flag), std::lgamma(below), 1e-12 * std::lgamma(below));
  const double above = 5.2e5;
  const double missing = std::lgamma(above) - alngam(above, &flag);
  CHECK_REL(missing, 1.0 / (12.0 * above), 1e-3);
}

TEST(alngam_domain_flags) {
  struct Case {
    double x;
    int flag;
  };
  const Case cases[] = {{0.0, 1},
                        {-0.0, 1},
                        {-1.0, 1},
                        {-2.5, 1},
                        {-std::numeric_limits<double>::infinity(), 1},
                        {1e30, 2},
                        {1e31, 2},
                        {std::numeric_limits<double>::infinity(), 2}};
  for (const Case& c : cases) {
    int flag = kUnset;
    CHECK_EQ(alngam(c.x, &flag), 0.0);
    CHECK_EQ(flag, c.flag);
  }
  int flag = kUnset;
  const double just_below = std::nextafter(1e30, 0.0);
  CHECK_REL(alngam(just_below, &flag), std::lgamma(just_below), 1e-14);
  CHECK_EQ(flag, 0);
}

// ---- gamain --------------------------------------------------------------

TEST(gamain_matches_gamma_inc_values) {
  int n = 0;
  int series = 0;
  int fraction = 0;
  for (;;) {
    double a = 0.0, x = 0.0, fx = 0.0;
    gamma_inc_values(&n, &a, &x, &fx);
    if (n == 0) break;
    int flag = kUnset;
    CHECK_REL(gamain(x, a, &flag), fx, 1e-8);
    CHECK_EQ(flag, 0);
    if (takes_series(a, x))
      ++series;
    else
      ++fraction;
  }
  // The table must reach both branches, or it would not test them.
  CHECK(series >= 5);
  CHECK(fraction >= 5);
}

TEST(gamain_series_and_continued_fraction_against_closed_forms) {
  // P(1, x) = 1 - e^-x and P(1/2, x) = erf(sqrt(x)) on both branches.
  const double xs[] = {0.01, 0.4, 1.0, 1.0000001, 1.7, 4.0, 9.0, 30.0};
  for (double x : xs) {
    int flag = kUnset;
    CHECK_NEAR(gamain(x, 1.0, &flag), -std::expm1(-x), 1e-8);
    CHECK_EQ(flag, 0);
    CHECK_NEAR(gamain(x, 0.5, &flag), std::erf(std::sqrt(x)), 1e-8);
    CHECK_EQ(flag, 0);
  }
  // x < p > 1 takes the series even for large x; x >= p > 1 the fraction.
  struct Case {
    int a;
    double x;
  };
  const Case cases[] = {{3, 2.9}, {3, 3.0}, {3, 3.1}, {20, 12.0}, {20, 25.0}, {100, 95.0}, {100, 110.0}};
  for (const Case& c : cases) {
    int flag = kUnset;
    CHECK_REL(gamain(c.x, c.a, &flag), ld(gamma_inc_whole(c.a, c.x)), 1e-8);
    CHECK_EQ(flag, 0);
  }
}

TEST(gamain_one_one_is_one_minus_inverse_e) {
  int flag = kUnset;
  const double got = gamain(1.0, 1.0, &flag);
  CHECK_EQ(flag, 0);
  CHECK_NEAR(got, 1.0 - std::exp(-1.0), 1e-9);
  CHECK_NEAR(got, 0.6321205588285577, 1e-9);
}

TEST(gamain_continued_fraction_survives_rescaling) {
  // Near a = x the fraction converges slowly; at 1e4 it takes over a hundred
  // terms whose numerators would pass the double range without rescaling.
  const int as[] = {1000, 10000};
  for (int a : as) {
    const double x = a + 1.0;
    int flag = kUnset;
    CHECK_REL(gamain(x, a, &flag), ld(gamma_inc_whole(a, x)), 1e-7);
    CHECK_EQ(flag, 0);
  }
}

TEST(gamain_at_zero_is_zero_without_error) {
  const double ps[] = {1e-3, 0.5, 1.0, 7.0, 1e29, 1e30, 1e40};
  for (double p : ps) {
    int flag = kUnset;
    CHECK_EQ(gamain(0.0, p, &flag), 0.0);
    CHECK_EQ(flag, 0);
  }
}

TEST(gamain_error_flags_and_their_order) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    double p;
    int flag;
  };
  const Case cases[] = {
      {1.0, 0.0, 1},     {1.0, -2.0, 1},    {-1.0, -1.0, 1},  // p <= 0 comes first
      {-1e-300, 1.0, 2}, {-3.0, 2.0, 2},    {-1.0, 1e30, 2},  // then x < 0
      {1.0, 1e30, 4},    {1e-40, 1e30, 4},  {5.0, inf, 4},    // then ln Gamma(p), before underflow
      {1e-38, 1.0, 3},   {1000.0, 1.0, 3},  {1e-10, 10.0, 3}, // arg below ln(1e-37)
  };
  for (const Case& c : cases) {
    int flag = kUnset;
    CHECK_EQ(gamain(c.x, c.p, &flag), 0.0);
    CHECK_MSG(flag == c.flag, flag, c.flag);
  }
  // Either side of the underflow bound for p = 1, where arg = ln x - x: the
  // bound x0 solves x - ln x = -ln(1e-37) (about 89.7). Above it the value
  // underflows to 0 although P(1, x) is 1 to double precision there.
  double x0 = 90.0;
  for (int i = 0; i < 50; ++i) x0 -= (x0 - std::log(x0) + std::log(1e-37)) / (1.0 - 1.0 / x0);
  int flag = kUnset;
  CHECK_EQ(gamain(x0 * (1.0 - 1e-9), 1.0, &flag), 1.0);
  CHECK_EQ(flag, 0);
  flag = kUnset;
  CHECK_EQ(gamain(x0 * (1.0 + 1e-9), 1.0, &flag), 0.0);
  CHECK_EQ(flag, 3);
}

TEST(gamain_not_a_number_comes_back_without_hanging) {
  // Neither branch may loop forever on NaN; no flag covers it, so it is 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    double p;
  };
  const Case cases[] = {{nan, 1.0}, {nan, 0.5}, {0.5, nan}, {3.0, nan}, {inf, 2.0}};
  for (const Case& c : cases) {
    int flag = kUnset;
    CHECK(std::isnan(gamain(c.x, c.p, &flag)));
    CHECK_EQ(flag, 0);
  }
}

// ---- trigam --------------------------------------------------------------

TEST(trigam_matches_trigamma_values) {
  int n = 0;
  int rows = 0;
  for (;;) {
    double x = 0.0, fx = 0.0;
    trigamma_values(&n, &x, &fx);
    if (n == 0) break;
    ++rows;
    int flag = kUnset;
    CHECK_REL(trigam(x, &flag), fx, 5e-9);
    CHECK_EQ(flag, 0);
  }
  CHECK_EQ(rows, 11);
}

TEST(trigam_recurrence_and_closed_forms) {
  // psi'(x) - psi'(x + 1) = 1/x^2 across the stepping bound of 5.
  const double xs[] = {2e-4, 0.3, 1.0, 2.7, 4.5, 4.999, 5.0, 7.2, 40.0};
  for (double x : xs) {
    int f1 = kUnset, f2 = kUnset;
    const double diff = trigam(x, &f1) - trigam(x + 1.0, &f2);
    // The series leaves up to about 1.5e-9 absolute at its switch point 5.
    CHECK_NEAR(diff, 1.0 / (x * x), 3e-9 * std::fmax(1.0, 1.0 / (x * x)));
    CHECK_EQ(f1 + f2, 0);
  }
  int flag = kUnset;
  CHECK_REL(trigam(1.0, &flag), kPi * kPi / 6.0, 5e-9);
  CHECK_REL(trigam(0.5, &flag), kPi * kPi / 2.0, 5e-9);
}

TEST(trigam_switches_from_recurrence_to_series_at_5) {
  // From 5 up the series runs directly and misses the next two terms of the
  // expansion, 5/(66 z^11) - 691/(2730 z^13), 1.3e-9 at z = 5; just below,
  // one step moves it to 6, where the miss is 1.9e-10.
  // psi'(5) = pi^2/6 - (1 + 1/4 + 1/9 + 1/16).
  auto missed = [](double z) { return 5.0 / (66.0 * std::pow(z, 11)) - 691.0 / (2730.0 * std::pow(z, 13)); };
  const double truth = ld(kPiL * kPiL / 6.0L - (1.0L + 0.25L + 1.0L / 9.0L + 0.0625L));
  int flag = kUnset;
  const double at = trigam(5.0, &flag) - truth;
  const double below = trigam(std::nextafter(5.0, 0.0), &flag) - truth;
  CHECK_REL(at, -missed(5.0), 0.1);
  CHECK_REL(below, -missed(6.0), 0.1);
}

TEST(trigam_small_arguments_and_domain) {
  int flag = kUnset;
  CHECK_EQ(trigam(1e-5, &flag), 1.0 / (1e-5 * 1e-5));
  CHECK_EQ(flag, 0);
  flag = kUnset;
  CHECK_EQ(trigam(1e-4, &flag), 1.0 / (1e-4 * 1e-4));
  CHECK_EQ(flag, 0);
  const double bad[] = {0.0, -0.0, -1.0, -1e-300};
  for (double x : bad) {
    flag = kUnset;
    CHECK_EQ(trigam(x, &flag), 0.0);
    CHECK_EQ(flag, 1);
  }
}

// ---- r8_abs and timestamp ------------------------------------------------

TEST(r8_abs_values) {
  CHECK_EQ(r8_abs(-2.5), 2.5);
  CHECK_EQ(r8_abs(3.0), 3.0);
  CHECK_EQ(r8_abs(-std::numeric_limits<double>::infinity()),
           std::numeric_limits<double>::infinity());
  CHECK_EQ(r8_abs(-std::numeric_limits<double>::denorm_min()),
           std::numeric_limits<double>::denorm_min());
  CHECK(!std::signbit(r8_abs(-0.0)));
  CHECK(std::isnan(r8_abs(std::nan(""))));
}

TEST(timestamp_prints_nothing) {
  char path[] = "/tmp/velmora_native_XXXXXX";
  const int fd = mkstemp(path);
  CHECK(fd >= 0);
  if (fd < 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  timestamp();
  timestamp();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  const off_t written = lseek(fd, 0, SEEK_END);
  close(fd);
  unlink(path);
  CHECK_EQ(written, 0);
}

// ---- reference tables ----------------------------------------------------

TEST(table_counter_protocol) {
  struct Table {
    const char* name;
    int size;
    void (*read)(int*, double*, double*, double*);
  };
  // A uniform shape over the two- and three-output tables.
  struct Adapt {
    static void psi(int* n, double* a, double* x, double* fx) {
      *a = 0.0;
      psi_values(n, x, fx);
    }
    static void tri(int* n, double* a, double* x, double* fx) {
      *a = 0.0;
      trigamma_values(n, x, fx);
    }
  };
  const Table tables[] = {{"psi_values", 11, &Adapt::psi},
                          {"trigamma_values", 11, &Adapt::tri},
                          {"gamma_inc_values", 20, &gamma_inc_values}};
  for (const Table& t : tables) {
    // From 0, exactly `size` entries come back before the counter resets.
    int n = 0;
    int count = 0;
    double a = 0.0, x = 0.0, fx = 0.0;
    for (int guard = 0; guard < 1000; ++guard) {
      const int before = n;
      a = x = fx = -1.0;
      t.read(&n, &a, &x, &fx);
      if (n == 0) break;
      CHECK_EQ(n, before + 1);
      CHECK(x != 0.0 && fx != 0.0);
      ++count;
    }
    CHECK_MSG(count == t.size, count, t.size);
    CHECK_EQ(x, 0.0);
    CHECK_EQ(fx, 0.0);
    CHECK_EQ(a, 0.0);

    // A negative counter counts as 0: it returns the first entry.
    double a0 = 0.0, x0 = 0.0, fx0 = 0.0;
    n = 0;
    t.read(&n, &a0, &x0, &fx0);
    const int starts[] = {-1, -1000, std::numeric_limits<int>::min()};
    for (int start : starts) {
      n = start;
      t.read(&n, &a, &x, &fx);
      CHECK_EQ(n, 1);
      CHECK_EQ(x, x0);
      CHECK_EQ(fx, fx0);
    }
    // The last entry, then past the end (also far past it) resets.
    n = t.size - 1;
    t.read(&n, &a, &x, &fx);
    CHECK_EQ(n, t.size);
    CHECK(fx != 0.0);
    const int past[] = {t.size, t.size + 1, std::numeric_limits<int>::max()};
    for (int start : past) {
      n = start;
      a = x = fx = -1.0;
      t.read(&n, &a, &x, &fx);
      CHECK_EQ(n, 0);
      CHECK_EQ(a, 0.0);
      CHECK_EQ(x, 0.0);
      CHECK_EQ(fx, 0.0);
    }
  }
}

TEST(psi_and_trigamma_tables_are_correctly_rounded) {
  // Arguments 1.0, 1.1, ..., 2.0; every value is the double nearest to an
  // extended-precision reference, and the closed forms at 1, 1.5 and 2 agree.
  double px[11], pf[11], tx[11], tf[11];
  int n = 0;
  for (int i = 0; i < 11; ++i) psi_values(&n, &px[i], &pf[i]);
  n = 0;
  for (int i = 0; i < 11; ++i) trigamma_values(&n, &tx[i], &tf[i]);
  for (int i = 0; i < 11; ++i) {
    CHECK_EQ(px[i], (10.0 + i) / 10.0);
    CHECK_EQ(tx[i], px[i]);
    CHECK_MSG(correctly_rounded(pf[i], psi_ld(px[i])), pf[i], ld(psi_ld(px[i])));
    CHECK_MSG(correctly_rounded(tf[i], trigamma_ld(tx[i])), tf[i], ld(trigamma_ld(tx[i])));
  }
  CHECK_EQ(pf[0], -0.5772156649015329);
  CHECK_NEAR(pf[10], 0.4227843350984671, 1e-16);
  CHECK_NEAR(tf[0], 1.644934066848226, 1e-15);
  CHECK_NEAR(tf[10], 0.6449340668482264, 1e-15);
  CHECK_EQ(pf[0], ld(-kEulerL));
  CHECK_EQ(pf[10], ld(1.0L - kEulerL));
  CHECK_EQ(pf[5], ld(2.0L - kEulerL - 2.0L * kLn2L));
  CHECK_EQ(tf[0], ld(kPiL * kPiL / 6.0L));
  CHECK_EQ(tf[10], ld(kPiL * kPiL / 6.0L - 1.0L));
  CHECK_EQ(tf[5], ld(kPiL * kPiL / 2.0L - 4.0L));
}

TEST(gamma_inc_table_is_correctly_rounded) {
  // Whole shapes through the Poisson tail, a = 1/2 through erf, the rest
  // through the power series, all in extended precision. The table also
  // spans a = 0.1 .. 41 and x = 0.03 .. 45.
  int n = 0;
  bool one_one = false;
  double amin = 1e300, amax = 0.0, xmin = 1e300, xmax = 0.0;
  for (;;) {
    double a = 0.0, x = 0.0, fx = 0.0;
    gamma_inc_values(&n, &a, &x, &fx);
    if (n == 0) break;
    amin = std::fmin(amin, a);
    amax = std::fmax(amax, a);
    xmin = std::fmin(xmin, x);
    xmax = std::fmax(xmax, x);
    long double ref;
    if (a == std::floor(a))
      ref = gamma_inc_whole(static_cast<int>(a), x);
    else if (a == 0.5)
      ref = std::erf(std::sqrt(static_cast<long double>(x)));
    else
      ref = gamma_inc_series(a, x);
    CHECK_MSG(correctly_rounded(fx, ref), fx, ld(ref));
    if (a == 1.0 && x == 1.0) {
      one_one = true;
      CHECK_EQ(fx, 0.6321205588285577);
    }
  }
  CHECK(one_one);
  CHECK_EQ(amin, 0.1);
  CHECK_EQ(amax, 41.0);
  CHECK_EQ(xmin, 0.03);
  CHECK_EQ(xmax, 45.0);
}

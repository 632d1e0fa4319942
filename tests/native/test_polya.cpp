// polya_fit_simple: stopping rule, degenerate inputs and recovery of a known
// Dirichlet from simulated Dirichlet-multinomial counts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../src/numeric.h"
#include "check.h"

namespace {

typedef std::vector<std::vector<int>> Counts;  // [category][sample]

std::vector<int*> row_pointers(Counts& counts) {
  std::vector<int*> rows;
  for (std::vector<int>& row : counts) rows.push_back(row.data());
  return rows;
}

std::vector<double> fit(Counts counts, std::vector<double> alpha) {
  std::vector<int*> rows = row_pointers(counts);
  const int N = counts.empty() ? 0 : static_cast<int>(counts[0].size());
  CHECK_EQ(polya_fit_simple(rows.data(), alpha.data(), static_cast<int>(alpha.size()), N), 0);
  return alpha;
}

// One fixed-point update (Minka), written out independently of the fit.
std::vector<double> one_step(const Counts& counts, const std::vector<double>& p) {
  const int K = static_cast<int>(p.size());
  const int N = static_cast<int>(counts[0].size());
  int flag = 0;
  double A = 0.0;
  for (int k = 0; k < K; ++k) A += p[k];
  double s2 = 0.0;
  for (int n = 0; n < N; ++n) {
    double t = 0.0;
    for (int k = 0; k < K; ++k) t += counts[k][n];
    s2 += digama(t + A, &flag);
  }
  std::vector<double> next(K);
  for (int k = 0; k < K; ++k) {
    double s1 = 0.0;
    for (int n = 0; n < N; ++n) s1 += digama(counts[k][n] + p[k], &flag);
    next[k] = p[k] * (s1 - N * digama(p[k], &flag)) / (s2 - N * digama(A, &flag));
  }
  return next;
}

double max_change(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (size_t i = 0; i < a.size(); ++i) m = std::fmax(m, std::fabs(a[i] - b[i]));
  return m;
}

// splitmix64: a fixed, portable stream for the simulation.
struct Rng {
  uint64_t state;
  double unif() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;  // in (0, 1)
  }
  double normal() { return std::sqrt(-2.0 * std::log(unif())) * std::cos(6.283185307179586 * unif()); }
  // Marsaglia and Tsang; shapes below 1 through the U^(1/a) boost.
  double gamma(double a) {
    if (a < 1.0) return gamma(a + 1.0) * std::pow(unif(), 1.0 / a);
    const double d = a - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
      const double z = normal();
      double v = 1.0 + c * z;
      if (v <= 0.0) continue;
      v = v * v * v;
      if (std::log(unif()) < 0.5 * z * z + d - d * v + d * std::log(v)) return d * v;
    }
  }
};

// N samples of M tokens each, every sample with its own Dirichlet(alpha) mixture.
Counts simulate(const std::vector<double>& alpha, int N, int M, uint64_t seed) {
  Rng rng{seed};
  const int K = static_cast<int>(alpha.size());
  Counts counts(K, std::vector<int>(N, 0));
  std::vector<double> theta(K);
  for (int n = 0; n < N; ++n) {
    double total = 0.0;
    for (int k = 0; k < K; ++k) total += theta[k] = rng.gamma(alpha[k]);
    for (int m = 0; m < M; ++m) {
      const double u = rng.unif() * total;
      double acc = 0.0;
      int k = 0;
      for (; k < K - 1; ++k) {
        acc += theta[k];
        if (u < acc) break;
      }
      ++counts[k][n];
    }
  }
  return counts;
}

const std::vector<double> kTruth = {0.5, 1.0, 2.0, 4.0};

}  // namespace

TEST(polya_recovers_the_dirichlet_behind_simulated_counts) {
  // 2000 samples of 50 tokens: the standard error of each component is a
  // few percent, so 10% is several of them.
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    Counts counts = simulate(kTruth, 2000, 50, seed);
    const std::vector<double> got = fit(counts, std::vector<double>(4, 1.0));
    for (size_t k = 0; k < kTruth.size(); ++k) CHECK_REL(got[k], kTruth[k], 0.10);
    // The result satisfies the stopping rule: one more update barely moves it.
    CHECK(max_change(one_step(counts, got), got) <= 1e-6);
  }
}

TEST(polya_start_at_the_fixed_point_stops_after_one_iteration) {
  Counts counts = simulate(kTruth, 300, 20, 7);
  // Close in on the fixed point well beyond the fit's own tolerance...
  std::vector<double> star = fit(counts, std::vector<double>(4, 1.0));
  for (int i = 0; i < 10000 && max_change(one_step(counts, star), star) > 1e-13; ++i)
    star = one_step(counts, star);
  // ...then step off it so that the first update moves by less than 1e-6,
  // yet far enough that a second update would be visible.
  std::vector<double> start = star;
  for (double& v : start) v *= 1.0 + 2e-7;
  const std::vector<double> once = one_step(counts, start);
  const std::vector<double> twice = one_step(counts, once);
  CHECK(max_change(once, start) <= 1e-6);
  CHECK(max_change(twice, once) > 1e-9);

  const std::vector<double> got = fit(counts, start);
  for (size_t k = 0; k < got.size(); ++k) CHECK_REL(got[k], once[k], 1e-14);
  CHECK(max_change(got, twice) > 1e-10);
}

TEST(polya_category_without_counts_goes_to_zero) {
  Counts counts = simulate({1.0, 2.0, 3.0}, 200, 30, 11);
  counts.insert(counts.begin() + 1, std::vector<int>(200, 0));
  const std::vector<double> got = fit(counts, {1.0, 1.0, 1.0, 1.0});
  CHECK_NEAR(got[1], 0.0, 1e-10);
  CHECK(got[0] > 0.1 && got[2] > 0.1 && got[3] > 0.1);
}

TEST(polya_zero_parameter_stays_zero) {
  Counts counts = simulate({1.0, 2.0, 3.0}, 100, 30, 5);
  const std::vector<double> got = fit(counts, {1.0, 0.0, 1.0});
  CHECK_EQ(got[1], 0.0);
  CHECK(got[0] > 0.0 && got[2] > 0.0);
}

TEST(polya_without_samples_gives_nan) {
  Counts counts(3);  // three categories, no samples
  const std::vector<double> got = fit(counts, {0.5, 1.0, 2.0});
  for (double v : got) CHECK(std::isnan(v));
}

TEST(polya_without_categories_leaves_the_parameters_alone) {
  double alpha[2] = {0.25, -3.5};
  int column[2] = {4, 2};
  int* rows[1] = {column};
  CHECK_EQ(polya_fit_simple(rows, alpha, 0, 2), 0);
  CHECK_EQ(alpha[0], 0.25);
  CHECK_EQ(alpha[1], -3.5);
  CHECK_EQ(polya_fit_simple(nullptr, alpha, 0, 0), 0);
  CHECK_EQ(alpha[0], 0.25);
}

namespace {

// The plain fit, one row alone, written out from the update rule: every
// sum formed directly in sample order, no shared digamma tables.
std::vector<double> plain_fit(const Counts& counts, std::vector<double> p, int N) {
  const int K = static_cast<int>(p.size());
  int flag = 0;
  for (int iter = 0; iter < 100000; ++iter) {
    double A = 0.0;
    for (int k = 0; k < K; ++k) A += p[k];
    double s2 = 0.0;
    for (int n = 0; n < N; ++n) {
      double t = 0.0;
      for (int k = 0; k < K; ++k) t += counts[k][n];
      s2 += digama(t + A, &flag);
    }
    const double denom = s2 - N * digama(A, &flag);
    std::vector<double> next(K);
    bool converged = true;
    for (int k = 0; k < K; ++k) {
      double s1 = 0.0;
      for (int n = 0; n < N; ++n) s1 += digama(counts[k][n] + p[k], &flag);
      next[k] = p[k] * (s1 - N * digama(p[k], &flag)) / denom;
      if (std::fabs(next[k] - p[k]) > 1e-6) converged = false;
    }
    p = next;
    if (converged) break;
  }
  return p;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(polya_rows_fitted_together_equal_each_row_fitted_plainly) {
  // Each batch mixes rows whose samples share few quadruples of counts (short
  // samples) with rows whose samples mostly differ (long ones), rows that
  // stop at different iterations, a row already at its fixed point, a row
  // without counts and a row starting from NaN. One sample, or none, leaves
  // only the rows whose results are NaN (the others would run to the
  // iteration limit).
  const int Ks[] = {1, 2, 3, 4, 5, 7, 8, 11, 16};
  const int Ns[] = {0, 1, 30, 300};
  int batches = 0, nan_rows = 0;
  for (int K : Ks)
    for (int N : Ns) {
      std::vector<double> truth(K);
      for (int k = 0; k < K; ++k) truth[k] = 0.15 + 0.35 * (k % 4);
      std::vector<Counts> counts;
      std::vector<std::vector<double>> start;
      if (N > 1) {
        const int lengths[] = {4, 40, 400};
        for (int r = 0; r < 3; ++r) {
          counts.push_back(simulate(truth, N, lengths[r], 100 * K + N + r));
          start.push_back(std::vector<double>(K, 0.5 + r));
        }
        counts.push_back(counts[1]);
        start.push_back(plain_fit(counts[1], start[1], N));  // converged: one more iteration
      }
      counts.push_back(Counts(K, std::vector<int>(N, 0)));
      start.push_back(std::vector<double>(K, 1.0));
      counts.push_back(N > 1 ? counts[0] : counts.back());
      start.push_back(std::vector<double>(K, 0.7));
      start.back()[K / 2] = std::nan("");
      std::vector<std::vector<double>> want, got = start;
      for (std::size_t r = 0; r < counts.size(); ++r) want.push_back(plain_fit(counts[r], start[r], N));
      std::vector<std::vector<int*>> rows;
      for (Counts& c : counts) rows.push_back(row_pointers(c));
      PolyaFit fit(K, N);
      for (std::size_t r = 0; r < counts.size(); ++r) fit.add(rows[r].data(), got[r].data());
      fit.run();
      for (std::size_t r = 0; r < counts.size(); ++r) {
        CHECK(same_bits(got[r], want[r]));
        for (double v : want[r]) nan_rows += std::isnan(v) ? 1 : 0;
        // one row alone takes the same path
        std::vector<double> alone = start[r];
        polya_fit_simple(rows[r].data(), alone.data(), K, N);
        CHECK(same_bits(alone, want[r]));
      }
      ++batches;
    }
  CHECK_EQ(batches, 36);
  CHECK(nan_rows > 0);  // NaN results are among those compared
}

TEST(polya_fit_can_be_run_again_with_new_rows) {
  Counts a = simulate(kTruth, 200, 20, 3), b = simulate(kTruth, 200, 20, 4);
  std::vector<int*> ra = row_pointers(a), rb = row_pointers(b);
  std::vector<double> pa(4, 1.0), pb(4, 1.0);
  PolyaFit fit(4, 200);
  fit.add(ra.data(), pa.data());
  fit.run();
  fit.add(rb.data(), pb.data());
  fit.run();
  CHECK(same_bits(pa, plain_fit(a, std::vector<double>(4, 1.0), 200)));
  CHECK(same_bits(pb, plain_fit(b, std::vector<double>(4, 1.0), 200)));
}

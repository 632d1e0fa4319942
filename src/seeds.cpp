#include "seeds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::pair<double, R_xlen_t> Ranked;  // (score, 1-based position)

// Descending by score, equal scores later position first. NA and NaN rank
// below every number, -Inf included, and among themselves by the same
// later-position-first rule; this keeps the order total, so the sort is well
// defined whatever the vector holds. -0.0 and 0.0 compare equal.
bool ranks_before(const Ranked& a, const Ranked& b) {
  const bool a_nan = std::isnan(a.first);
  const bool b_nan = std::isnan(b.first);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan) {
    if (a.first > b.first) return true;
    if (a.first < b.first) return false;
  }
  return a.second > b.second;
}

SEXP allocate_positions(void* length) {
  return Rf_allocVector(REALSXP, *static_cast<R_xlen_t*>(length));
}

}  // namespace

Rcpp::NumericVector topNwordSeeds(Rcpp::NumericVector& x, int N) {
  // Allocated before anything else, so that a negative N is refused by R's
  // own allocator with its own message. The allocation runs under unwind
  // protection: R's error then unwinds the C++ frames before it continues in
  // R, so the wrapper's converted arguments are released; a plain longjmp
  // would leave them preserved, and leaked, for the rest of the session.
  // It is not zeroed: every element is written below, and an N that is
  // refused next should not cost a pass over memory first.
  R_xlen_t length = N;
  Rcpp::NumericVector result(Rcpp::unwindProtect(&allocate_positions, &length));

  // Asking for more positions than there are scores is an error rather than
  // a shorter or padded result: a caller who wants at most N can ask for
  // min(N, length(x)).
  const R_xlen_t n = x.size();
  if (N > n)
    throw std::invalid_argument("`N` must be at most length(x) (" + std::to_string(n) +
                                "), not " + std::to_string(N) + ".");

  std::vector<Ranked> ranking;
  ranking.reserve(n);
  for (R_xlen_t i = 0; i < n; ++i) ranking.emplace_back(x[i], i + 1);
  // Only the first N places are needed; the order is total, so this equals a
  // full ascending sort of the pairs followed by a reversal.
  std::partial_sort(ranking.begin(), ranking.begin() + N, ranking.end(), ranks_before);
  for (int k = 0; k < N; ++k) result[k] = static_cast<double>(ranking[k].second);
  return result;
}

#include "numeric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <type_traits>
#include <vector>

namespace {

// A row of samples held as its distinct values and, for each sample, the
// position of its value among them.
struct DistinctValues {
  std::vector<double> values;
  std::unique_ptr<int[]> index;  // N, left uninitialised until filled
};

// Counts are small whole numbers (`whole`: in 0 .. hi): a table by value
// finds each sample's slot without sorting. Anything else (negative,
// fractional, very large) is sorted. The order of the distinct values does
// not matter.
template <class Number>
DistinctValues distinct_values(const Number* x, int N, bool whole, std::size_t hi) {
  DistinctValues out;
  out.index.reset(new int[static_cast<std::size_t>(N)]);
  if (whole) {
    std::vector<int> slot(hi + 1, -1);
    int* index = out.index.get();
    for (int n = 0; n < N; ++n) {
      const std::size_t v = static_cast<std::size_t>(x[n]);
      int s = slot[v];
      if (s < 0) {  // written only when new: samples in a row often share a slot
        s = static_cast<int>(out.values.size());
        slot[v] = s;
        out.values.push_back(static_cast<double>(x[n]));
      }
      index[n] = s;
    }
    return out;
  }
  out.values.assign(x, x + N);
  std::sort(out.values.begin(), out.values.end());
  out.values.erase(std::unique(out.values.begin(), out.values.end()), out.values.end());
  for (int n = 0; n < N; ++n)
    out.index[n] = static_cast<int>(
        std::lower_bound(out.values.begin(), out.values.end(), static_cast<double>(x[n])) -
        out.values.begin());
  return out;
}

// Sums in four lanes, two SSE2 pairs (every x86-64 has them; wider vectors
// without AVX would be kept on the stack). A lane is one chain's running sum:
// the vector addition rounds each lane exactly as the scalar addition it
// stands for.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
struct Lanes {
  Pair lo, hi;
  double operator[](int j) const { return j < 2 ? lo[j] : hi[j - 2]; }
  Lanes& operator+=(const Lanes& x) {
    lo += x.lo;
    hi += x.hi;
    return *this;
  }
};
const int kLanes = 4;

// Up to G quads summed in one pass over the samples, each in its own
// register: sum[g] = 0.0 + lanes of sample 0 + lanes of sample 1 + ... in
// sample order. `add(g, n, s)` adds quad g's lanes at sample n to s.
template <int G, class Add>
inline void sum_samples(int N, Add add, Lanes* const* sum) {
  const Lanes zero = {{0.0, 0.0}, {0.0, 0.0}};
  Lanes s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  for (int n = 0; n < N; ++n) {
    add(0, n, s0);
    if (G > 1) add(1, n, s1);
    if (G > 2) add(2, n, s2);
    if (G > 3) add(3, n, s3);
  }
  *sum[0] = s0;
  if (G > 1) *sum[1] = s1;
  if (G > 2) *sum[2] = s2;
  if (G > 3) *sum[3] = s3;
}

// One chain's samples, read where they lie: chain 0 the totals, chain
// k + 1 category k's counts. `small` when they are whole numbers in 0 .. hi
// with hi a few times N at most, so that they can index dense tables.
struct ChainValues {
  const int* counts = nullptr;
  const double* totals = nullptr;
  bool small = false;
  std::size_t hi = 0;
  std::size_t at(int n) const {
    return counts ? static_cast<std::size_t>(counts[n]) : static_cast<std::size_t>(totals[n]);
  }
};

// `integers`: every value is known to be an integer, so a range check
// (in a loop the compiler vectorises) is all that is needed.
template <class Number>
ChainValues chain_values(const Number* x, int N, bool integers) {
  ChainValues c;
  const double top = 4.0 * N + 1024.0;
  double hi = 0.0;
  bool whole = true;
  if (integers) {
    Number lo = 0, up = 0;
    for (int n = 0; n < N; ++n) {
      lo = std::min(lo, x[n]);
      up = std::max(up, x[n]);
    }
    whole = lo >= 0 && static_cast<double>(up) <= top;
    hi = static_cast<double>(up);
  } else {
    for (int n = 0; n < N && whole; ++n) {
      const double v = static_cast<double>(x[n]);
      // in range first, so that the conversion is defined; it is exact for whole values
      whole = v >= 0.0 && v <= top && v == static_cast<double>(static_cast<long long>(v));
      hi = std::max(hi, v);
    }
  }
  c.small = whole;
  c.hi = whole ? static_cast<std::size_t>(hi) : 0;
  return c;
}

// Numbers the samples by (id[n], value of sample n), both below their
// ranges, through a dense table; returns how many numbers were given.
template <class Number>
int number_pairs(std::vector<int>& id, std::size_t ids, const Number* x, std::size_t range, int N) {
  std::vector<int> slot(ids * range, -1);
  int next = 0;
  for (int n = 0; n < N; ++n) {
    const std::size_t key = static_cast<std::size_t>(id[n]) * range + static_cast<std::size_t>(x[n]);
    int s = slot[key];
    if (s < 0) {  // written only when new: samples often share a slot
      s = next++;
      slot[key] = s;
    }
    id[n] = s;
  }
  return next;
}

}  // namespace

// Four chains of a row (4q .. 4q + 3; chains past the last are idle lanes
// reading a digamma of 0). An entry is four positions in the row's digamma
// table. Either entry n belongs to sample n (direct), or the samples share
// the entries of their distinct quadruples of values and `doc` says which
// one each sample has (tabled): then each iteration looks the quadruples up
// once into `table` and the pass over the samples reads one vector each.
struct PolyaFit::Quad {
  std::vector<unsigned> entry;  // entry[m * 4 + j]: position in psi of lane j's value in entry m
  std::vector<std::uint16_t> doc;  // doc[n]: the entry of sample n; empty when direct
  std::vector<Lanes> table;  // table[m]: the four digammas of entry m; tabled only
  Lanes sum;                 // this iteration's four sums

  void lanes(const double* psi, std::size_t m, Lanes& out) const {
    const unsigned* e = entry.data() + m * kLanes;
    out.lo = Pair{psi[e[0]], psi[e[1]]};
    out.hi = Pair{psi[e[2]], psi[e[3]]};
  }
};

// One row's fit: its parameters, its chains' distinct values and digammas,
// and its quads.
struct PolyaFit::Row {
  double* alpha = nullptr;
  int iter = 0;                // iterations done
  double alpha_sum = 0.0;      // sum of prev
  std::vector<double> values;  // the distinct values of chain j are values[offset[j]] .. values[offset[j + 1] - 1]
  std::vector<int> offset;     // chains + 1
  std::vector<int> zero;       // zero[j]: where chain j's value 0 is in values, or -1
  std::vector<double> psi;     // digamma of each value plus its chain's shift; psi[0] is 0 for idle lanes
  std::vector<double> prev;    // the parameters at the start of the iteration, K
  std::vector<double> sums;    // the chains' sums, padded to whole quads
  std::vector<Quad> quads;

  void build_quad(int q, const std::vector<ChainValues>& chain, int N);
  void close_chain(int c, const std::vector<double>& distinct);
};

PolyaFit::PolyaFit(int K, int N) : K_(K), N_(N) {}
PolyaFit::~PolyaFit() = default;

int PolyaFit::rows_per_pass(int K, int N) {
  // Passes take four quads; about eight at hand keep them full while rows
  // finish at different iterations. A row holds up to 16 bytes per sample
  // and quad, and its caller's counts 4 per sample and category: beyond a
  // few tens of MB more rows only add memory.
  const double quads = K / kLanes + 1;
  const double by_memory = 32e6 / ((16.0 * quads + 4.0 * K) * std::max(N, 1));
  return static_cast<int>(std::max(1.0, std::min(8.0 / quads, by_memory)));
}

// Appends chain c's distinct values to the row's.
void PolyaFit::Row::close_chain(int c, const std::vector<double>& distinct) {
  for (std::size_t u = 0; u < distinct.size(); ++u)
    if (distinct[u] == 0.0) zero[c] = offset[c] + static_cast<int>(u);
  values.insert(values.end(), distinct.begin(), distinct.end());
  offset[c + 1] = offset[c] + static_cast<int>(distinct.size());
}

// Builds quad q from its chains' samples and appends their distinct values.
// The quadruples of whole values are numbered one chain at a time through a
// dense table of (number so far, next value); when that table would grow
// past a few entries per sample, or the quadruples are not much fewer than
// the samples (or more than two bytes can number), the quad stays direct.
void PolyaFit::Row::build_quad(int q, const std::vector<ChainValues>& chain, int N) {
  Quad& quad = quads[q];
  const int chains = static_cast<int>(chain.size());
  const int first = kLanes * q, last = std::min(chains, first + kLanes);
  const std::size_t bound = 8 * static_cast<std::size_t>(N) + 4096;
  const std::size_t half = static_cast<std::size_t>(N) / 2;
  bool shared = true;
  for (int c = first; c < last; ++c) shared = shared && chain[c].small;

  std::vector<int> id;  // id[n]: the number of sample n's values so far
  std::size_t count = 0;
  for (int c = first; c < last && shared; ++c) {
    const std::size_t range = chain[c].hi + 1;
    if (c > first && (count * range > bound || count > half)) {
      shared = false;
      break;
    }
    if (c == first) id.assign(N, 0);
    const std::size_t ids = c > first ? count : 1;
    count = static_cast<std::size_t>(chain[c].counts ? number_pairs(id, ids, chain[c].counts, range, N)
                                                     : number_pairs(id, ids, chain[c].totals, range, N));
  }
  shared = shared && count <= half && count <= 65536;

  if (shared) {
    // One sample stands for each entry; a chain's distinct values are those
    // of the samples standing for the entries.
    std::vector<int> stand(count, -1);
    quad.doc.resize(N);
    for (int n = 0; n < N; ++n) {
      quad.doc[n] = static_cast<std::uint16_t>(id[n]);
      if (stand[id[n]] < 0) stand[id[n]] = n;
    }
    quad.entry.assign(count * kLanes, 0);  // idle lanes read psi[0]
    for (int c = first; c < last; ++c) {
      std::vector<int> slot(chain[c].hi + 1, -1);
      std::vector<double> distinct;
      for (std::size_t m = 0; m < count; ++m) {
        const std::size_t v = chain[c].at(stand[m]);
        if (slot[v] < 0) {
          slot[v] = static_cast<int>(distinct.size());
          distinct.push_back(static_cast<double>(v));
        }
        quad.entry[m * kLanes + (c - first)] = static_cast<unsigned>(offset[c] + slot[v]);
      }
      close_chain(c, distinct);
    }
    quad.table.resize(count);
    return;
  }
  quad.entry.assign(static_cast<std::size_t>(N) * kLanes, 0);
  for (int c = first; c < last; ++c) {
    DistinctValues dv = chain[c].counts ? distinct_values(chain[c].counts, N, chain[c].small, chain[c].hi)
                                        : distinct_values(chain[c].totals, N, chain[c].small, chain[c].hi);
    for (int n = 0; n < N; ++n)
      quad.entry[static_cast<std::size_t>(n) * kLanes + (c - first)] =
          static_cast<unsigned>(offset[c] + dv.index[n]);
    close_chain(c, dv.values);
  }
}

void PolyaFit::add(int** data, double* alpha) {
  rows_.emplace_back(new Row());
  Row& row = *rows_.back();
  row.alpha = alpha;
  if (K_ == 0) return;
  const int K = K_, N = N_;

  std::vector<double> total(N, 0.0);  // total[n]: sum over categories of sample n, in category order
  for (int k = 0; k < K; ++k) {
    const int* x = data[k];
    double* t = total.data();
    for (int n = 0; n < N; ++n) t[n] += x[n];
  }

  // Every iteration needs K + 1 sums over the samples, in sample order, of
  // digamma(value + shift): chain 0 over the totals (shift: the parameter
  // sum), chain k + 1 over category k (shift: its parameter). Counts repeat
  // heavily across documents, so digamma is evaluated once per distinct
  // value of a chain.
  const int chains = K + 1;
  std::vector<ChainValues> chain;
  chain.reserve(chains);
  // The totals are sums of ints: exact integers in double while K * 2^31 stays below 2^53.
  chain.push_back(chain_values(total.data(), N, K <= (1 << 21)));
  chain.back().totals = total.data();
  for (int k = 0; k < K; ++k) {
    chain.push_back(chain_values(data[k], N, true));
    chain.back().counts = data[k];
  }
  row.values.assign(1, 0.0);  // position 0: the idle lanes' value, its digamma kept 0
  row.offset.assign(chains + 1, 1);
  row.zero.assign(chains, -1);
  const int quads = (chains + kLanes - 1) / kLanes;
  row.quads.resize(quads);
  for (int q = 0; q < quads; ++q) row.build_quad(q, chain, N);
  row.psi.assign(row.values.size(), 0.0);
  row.prev.resize(K);
  row.sums.resize(static_cast<std::size_t>(quads) * kLanes);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELMORA_NO_AVX2)
// The passes over tabled quads in AVX2 where the processor has it: one
// 4-lane load and addition per quad and sample in place of two SSE2 ones,
// each lane still the same IEEE addition. (VELMORA_NO_AVX2 builds without
// them, for the native tests of the SSE2 passes.)
typedef double Wide __attribute__((vector_size(4 * sizeof(double))));

template <int G>
__attribute__((target("avx2"))) void sum_tabled_avx2(PolyaFit::Quad* const* q, int N) {
  const Wide zero = {0.0, 0.0, 0.0, 0.0};
  Wide s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  const std::uint16_t* d[kLanes] = {};
  const Lanes* t[kLanes] = {};
  for (int g = 0; g < G; ++g) {
    d[g] = q[g]->doc.data();
    t[g] = q[g]->table.data();
  }
  for (int n = 0; n < N; ++n) {
    Wide v;
    __builtin_memcpy(&v, t[0] + d[0][n], sizeof v);
    s0 += v;
    if (G > 1) {
      __builtin_memcpy(&v, t[1] + d[1][n], sizeof v);
      s1 += v;
    }
    if (G > 2) {
      __builtin_memcpy(&v, t[2] + d[2][n], sizeof v);
      s2 += v;
    }
    if (G > 3) {
      __builtin_memcpy(&v, t[3] + d[3][n], sizeof v);
      s3 += v;
    }
  }
  __builtin_memcpy(&q[0]->sum, &s0, sizeof s0);
  if (G > 1) __builtin_memcpy(&q[1]->sum, &s1, sizeof s1);
  if (G > 2) __builtin_memcpy(&q[2]->sum, &s2, sizeof s2);
  if (G > 3) __builtin_memcpy(&q[3]->sum, &s3, sizeof s3);
}

bool sum_tabled_wide(std::vector<PolyaFit::Quad*>& quads, int N) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2) return false;
  for (std::size_t first = 0; first < quads.size(); first += kLanes) {
    PolyaFit::Quad* const* q = quads.data() + first;
    switch (std::min<std::size_t>(kLanes, quads.size() - first)) {
      case 1: sum_tabled_avx2<1>(q, N); break;
      case 2: sum_tabled_avx2<2>(q, N); break;
      case 3: sum_tabled_avx2<3>(q, N); break;
      default: sum_tabled_avx2<4>(q, N); break;
    }
  }
  return true;
}
#else
bool sum_tabled_wide(std::vector<PolyaFit::Quad*>&, int) { return false; }
#endif

// The quads of the active rows, by kind, each beside its row's digamma table.
class QuadLists {
 public:
  typedef PolyaFit::Quad Quad;

  // Adds a row's quads, looking up the tabled ones' quadruples first.
  void take(std::vector<Quad>& quads, const std::vector<double>& psi) {
    for (Quad& quad : quads) {
      if (quad.doc.empty()) {
        direct_.push_back(&quad);
        psi_.push_back(psi.data());
      } else {
        for (std::size_t m = 0; m < quad.table.size(); ++m) quad.lanes(psi.data(), m, quad.table[m]);
        tabled_.push_back(&quad);
      }
    }
  }
  // Every listed quad's sums, then empties the lists.
  void sum(int N) {
    if (!sum_tabled_wide(tabled_, N)) {
      const std::vector<const double*> none(tabled_.size(), nullptr);
      in_groups(tabled_, none, N, [](const Quad* quad, const double*, int n, Lanes& s) {
        s += quad->table[quad->doc[n]];
      });
    }
    in_groups(direct_, psi_, N, [](const Quad* quad, const double* psi, int n, Lanes& s) {
      Lanes v;
      quad->lanes(psi, static_cast<std::size_t>(n), v);
      s += v;
    });
    direct_.clear();
    tabled_.clear();
    psi_.clear();
  }

 private:
  // Passes of up to four quads; add(quad, psi, n, s) adds a quad's lanes at sample n to s.
  template <class Add>
  static void in_groups(const std::vector<Quad*>& quads, const std::vector<const double*>& psi, int N,
                        Add add) {
    for (std::size_t first = 0; first < quads.size(); first += kLanes) {
      const std::size_t G = std::min<std::size_t>(kLanes, quads.size() - first);
      Quad* const* q = quads.data() + first;
      const double* const* p = psi.data() + first;
      Lanes* sums[kLanes];
      for (std::size_t i = 0; i < G; ++i) sums[i] = &q[i]->sum;
      auto at = [&](int i, int n, Lanes& s) { add(q[i], p[i], n, s); };
      switch (G) {
        case 1: sum_samples<1>(N, at, sums); break;
        case 2: sum_samples<2>(N, at, sums); break;
        case 3: sum_samples<3>(N, at, sums); break;
        default: sum_samples<4>(N, at, sums); break;
      }
    }
  }

  std::vector<Quad*> direct_, tabled_;
  std::vector<const double*> psi_;  // psi_[i]: the digamma table of direct_[i]'s row
};

}  // namespace

void PolyaFit::run() {
  const int max_iter = 100000;
  const double tolerance = 1e-6;
  const int K = K_, N = N_;
  if (K == 0) {
    rows_.clear();
    return;
  }
  std::vector<Row*> active;
  for (std::unique_ptr<Row>& row : rows_) active.push_back(row.get());
  QuadLists lists;
  int flag = 0;
  while (!active.empty()) {
    // Iteration `iter` of every active row: digammas first, then one set of
    // passes for all their sums, then each row's update and stopping rule.
    for (Row* row : active) {
      double& alpha_sum = row->alpha_sum;
      alpha_sum = 0.0;
      for (int k = 0; k < K; ++k) {
        row->prev[k] = row->alpha[k];
        alpha_sum += row->prev[k];
      }
      for (int j = 0; j <= K; ++j) {
        const double shift = j == 0 ? alpha_sum : row->prev[j - 1];
        for (int u = row->offset[j]; u < row->offset[j + 1]; ++u)
          row->psi[u] = digama(row->values[u] + shift, &flag);
      }
      lists.take(row->quads, row->psi);
    }
    lists.sum(N);

    std::size_t still = 0;
    for (Row* row : active) {
      double* sums = row->sums.data();
      for (std::size_t q = 0; q < row->quads.size(); ++q)
        for (int j = 0; j < kLanes; ++j) sums[q * kLanes + j] = row->quads[q].sum[j];
      // The denominator depends only on the previous values, so it is shared by every k.
      // digamma(0 + shift) is digamma(shift): a chain holding a 0 has it already.
      auto psi_of_shift = [&](int j, double shift) {
        return row->zero[j] >= 0 ? row->psi[row->zero[j]] : digama(shift, &flag);
      };
      const double denom = sums[0] - N * psi_of_shift(0, row->alpha_sum);
      bool converged = true;
      for (int k = 0; k < K; ++k) {
        row->alpha[k] = row->prev[k] * (sums[k + 1] - N * psi_of_shift(k + 1, row->prev[k])) / denom;
        // A NaN change compares false and so does not hold the iteration open.
        if (std::fabs(row->alpha[k] - row->prev[k]) > tolerance) converged = false;
      }
      if (!converged && ++row->iter < max_iter) active[still++] = row;
    }
    active.resize(still);
  }
  rows_.clear();
}

int polya_fit_simple(int** data, double* alpha, int K, int N) {
  PolyaFit fit(K, N);
  fit.add(data, alpha);
  fit.run();
  return 0;
}

double digama(double x, int* ifault) {
  const double s = 1e-5;
  const double c = 8.5;
  const double euler = -0.5772156649;
  const double s3 = 0.08333333333;
  const double s4 = 0.0083333333333;
  const double s5 = 0.003968253968;

  if (x <= 0.0) {
    *ifault = 1;
    return 0.0;
  }
  *ifault = 0;
  if (x <= s) return euler - 1.0 / x;

  double y = x;
  double value = 0.0;
  while (y < c) {
    value -= 1.0 / y;
    y += 1.0;
  }
  double r = 1.0 / y;
  value = value + std::log(y) - 0.5 * r;
  r = r * r;
  value = value - r * (s3 - r * (s4 - r * s5));
  return value;
}

double alngam(double x, int* ifault) {
  const double alr2pi = 0.918938533204673;  // ln(sqrt(2 pi))
  const double r1[9] = {-2.66685511495,  -24.4387534237, -21.9698958928,
                        11.1667541262,   3.13060547623,  0.607771387771,
                        11.9400905721,   31.4690115749,  15.2346874070};
  const double r2[9] = {-78.3359299449, -142.046296688, 137.519416416,
                        78.6994924154,  4.16438922228,  47.0668766060,
                        313.399215894,  263.505074721,  43.3400022514};
  const double r3[9] = {-2.12159572323e5, 2.30661510616e5,  2.74647644705e4,
                        -4.02621119975e4, -2.29660729780e3, -1.16328495004e5,
                        -1.46025937511e5, -2.42357409629e4, -5.70691009324e2};
  const double r4[5] = {0.279195317918525, 0.4917317610505968, 0.0692910599291889,
                        3.350343815022304, 6.012459259764103};
  const double xlge = 5.1e5;  // beyond this the asymptotic correction is below rounding
  const double xlgst = 1.0e30;

  if (x >= xlgst) {
    *ifault = 2;
    return 0.0;
  }
  if (x <= 0.0) {
    *ifault = 1;
    return 0.0;
  }
  *ifault = 0;

  double y;
  double value;
  if (x < 1.5) {
    if (x < 0.5) {
      value = -std::log(x);
      y = x + 1.0;
      // x is so small that ln Gamma(x) = -ln(x) to working precision.
      if (y == 1.0) return value;
    } else {
      value = 0.0;
      y = x;
      x = (x - 0.5) - 0.5;  // exactly x - 1, so x == 1 gives exactly 0
    }
    value += x * ((((r1[4] * y + r1[3]) * y + r1[2]) * y + r1[1]) * y + r1[0]) /
             ((((y + r1[8]) * y + r1[7]) * y + r1[6]) * y + r1[5]);
    return value;
  }
  if (x < 4.0) {
    y = (x - 1.0) - 1.0;  // exactly x - 2, so x == 2 gives exactly 0
    return y * ((((r2[4] * x + r2[3]) * x + r2[2]) * x + r2[1]) * x + r2[0]) /
           ((((x + r2[8]) * x + r2[7]) * x + r2[6]) * x + r2[5]);
  }
  if (x < 12.0) {
    return ((((r3[4] * x + r3[3]) * x + r3[2]) * x + r3[1]) * x + r3[0]) /
           ((((x + r3[8]) * x + r3[7]) * x + r3[6]) * x + r3[5]);
  }
  y = std::log(x);
  value = x * (y - 1.0) - 0.5 * y + alr2pi;
  if (x <= xlge) {
    const double x1 = 1.0 / x;
    const double x2 = x1 * x1;
    value += x1 * ((r4[2] * x2 + r4[1]) * x2 + r4[0]) / ((x2 + r4[4]) * x2 + r4[3]);
  }
  return value;
}

double gamain(double x, double p, int* ifault) {
  const double acu = 1.0e-8;
  const double oflo = 1.0e37;
  const double uflo = 1.0e-37;

  if (p <= 0.0) {
    *ifault = 1;
    return 0.0;
  }
  if (x < 0.0) {
    *ifault = 2;
    return 0.0;
  }
  if (x == 0.0) {
    *ifault = 0;
    return 0.0;
  }
  const double g = alngam(p, ifault);
  if (*ifault != 0) {
    *ifault = 4;
    return 0.0;
  }
  const double arg = p * std::log(x) - x - g;
  if (arg < std::log(uflo)) {
    *ifault = 3;
    return 0.0;
  }
  *ifault = 0;
  const double factor = std::exp(arg);

  if (x <= 1.0 || x < p) {
    // Series (Abramowitz and Stegun 6.5.29).
    double gin = 1.0;
    double term = 1.0;
    double rn = p;
    do {
      rn += 1.0;
      term = term * x / rn;
      gin += term;
    } while (term > acu);
    return gin * factor / p;
  }

  // Continued fraction for the upper tail; pn holds the last two numerator
  // and denominator pairs of the convergents.
  double a = 1.0 - p;
  double b = a + x + 1.0;
  double term = 0.0;
  double pn[6];
  pn[0] = 1.0;
  pn[1] = x;
  pn[2] = x + 1.0;
  pn[3] = x * b;
  double gin = pn[2] / pn[3];
  for (;;) {
    a += 1.0;
    b += 2.0;
    term += 1.0;
    const double an = a * term;
    pn[4] = b * pn[2] - an * pn[0];
    pn[5] = b * pn[3] - an * pn[1];
    if (pn[5] != 0.0) {
      const double rn = pn[4] / pn[5];
      const double dif = r8_abs(gin - rn);
      // Written as "not greater" so that a NaN argument (or x = +Inf, where
      // arg is NaN) ends the loop with NaN instead of spinning forever. The
      // previous convergent is the one returned, as in the published algorithm.
      if (!(dif > acu) && !(dif > acu * rn)) return 1.0 - factor * gin;
      gin = rn;
    }
    for (int i = 0; i < 4; ++i) pn[i] = pn[i + 2];
    // Rescale before the recurrence terms overflow; only their ratios matter.
    if (r8_abs(pn[4]) >= oflo) {
      for (int i = 0; i < 4; ++i) pn[i] /= oflo;
    }
  }
}

double trigam(double x, int* ifault) {
  const double a = 1.0e-4;
  const double b = 5.0;
  const double b2 = 0.1666666667;
  const double b4 = -0.03333333333;
  const double b6 = 0.02380952381;
  const double b8 = -0.03333333333;

  if (x <= 0.0) {
    *ifault = 1;
    return 0.0;
  }
  *ifault = 0;
  if (x <= a) return 1.0 / (x * x);

  double z = x;
  double value = 0.0;
  while (z < b) {
    value += 1.0 / (z * z);
    z += 1.0;
  }
  const double y = 1.0 / (z * z);
  value += 0.5 * y + (1.0 + y * (b2 + y * (b4 + y * (b6 + y * b8)))) / z;
  return value;
}

double r8_abs(double x) { return std::fabs(x); }

void timestamp() {
  static char time_buffer[40];
  const std::time_t now = std::time(nullptr);
  const std::tm* tm_now = std::localtime(&now);
  if (tm_now == nullptr) {
    time_buffer[0] = '\0';
    return;
  }
  if (std::strftime(time_buffer, sizeof time_buffer, "%d %B %Y %I:%M:%S %p", tm_now) == 0)
    time_buffer[0] = '\0';
}

namespace {

// One step of the table-reading protocol shared by the three tables below.
// Returns the index to read, or -1 when the end has been passed.
int next_entry(int* n_data, int size) {
  if (*n_data < 0) *n_data = 0;
  if (*n_data >= size) {
    *n_data = 0;
    return -1;
  }
  return (*n_data)++;
}

// Arguments x = 1.0, 1.1, ..., 2.0 are the nearest doubles to those decimals.
// Every value below is the function evaluated at the exact double argument(s)
// with 50-digit arithmetic (mpmath 1.3.0) and rounded to the nearest double.
// R 4.2's digamma, trigamma and pgamma at the same arguments (printed with
// %.17g) agree to 1.1e-14 relative; R's digamma is the least accurate of the
// three (-0.57721566490153231 for psi(1)), so the 50-digit values are kept.
const double psi_trigamma_x[11] = {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0};

const double psi_fx[11] = {
    -0.5772156649015329,  -0.42375494041107664, -0.2890398965921884, -0.16919088886679962,
    -0.06138454458511624, 0.03648997397857652,  0.12604745277347632, 0.2085478748734939,
    0.28499143329386156,  0.35618416116405965,  0.42278433509846713};

const double trigamma_fx[11] = {
    1.6449340668482264, 1.4332991507927586, 1.2673772054237793, 1.1342534349966193,
    1.0253565905295976, 0.9348022005446793, 0.8584318931245798, 0.7932328301639984,
    0.7369741375017003, 0.6879720582426356, 0.6449340668482264};

// a = 0.1 .. 41 and x = 0.03 .. 45; every a has pairs on both sides of the
// branch of gamain: the series (x <= 1 or x < a) and the continued fraction.
const double gamma_inc_a[20] = {0.1, 0.1, 0.1, 0.5, 0.5, 0.5,  1.0,  1.0,  1.1,  1.1,
                                2.0, 2.0, 6.0, 6.0, 11.0, 11.0, 26.0, 26.0, 41.0, 41.0};
const double gamma_inc_x[20] = {0.03, 0.3, 1.5, 0.1, 0.5,  3.0,  1.0,  2.0,  1.0,  2.0,
                                1.5,  5.0, 2.5, 12.0, 9.0, 16.0, 20.0, 33.0, 36.0, 45.0};
const double gamma_inc_fx[20] = {
    0.738235053233935,   0.9083579897300342, 0.9886559833621947,   0.345279153981423,
    0.6826894921370859,  0.9856941215645704, 0.6321205588285577,   0.8646647167633873,
    0.5891809618706484,  0.8418600513140176, 0.4421745996289254,   0.9595723180054871,
    0.042021038195306115, 0.9796589705830716, 0.29401167965948816, 0.922603984229643,
    0.11218497271796984, 0.9082455888105502, 0.22289757439832758,  0.7444549220718699};

}  // namespace

void psi_values(int* n_data, double* x, double* fx) {
  const int i = next_entry(n_data, 11);
  *x = i < 0 ? 0.0 : psi_trigamma_x[i];
  *fx = i < 0 ? 0.0 : psi_fx[i];
}

void trigamma_values(int* n_data, double* x, double* fx) {
  const int i = next_entry(n_data, 11);
  *x = i < 0 ? 0.0 : psi_trigamma_x[i];
  *fx = i < 0 ? 0.0 : trigamma_fx[i];
}

void gamma_inc_values(int* n_data, double* a, double* x, double* fx) {
  const int i = next_entry(n_data, 20);
  *a = i < 0 ? 0.0 : gamma_inc_a[i];
  *x = i < 0 ? 0.0 : gamma_inc_x[i];
  *fx = i < 0 ? 0.0 : gamma_inc_fx[i];
}

// Machinery that both models share: the corpus view and its intake checks,
// the lexicon, the word prior, flat aligned tables, the corpus walk, the
// uniform stream, the cell draw, the sweep loop and the prior re-fit.
//
// Nothing here includes R: R's generator, the progress bar and the interrupt
// check reach the sampler through SamplerHost, and the estimates are written
// through plain pointers. The native tests build the models with a small
// generator of their own.
#ifndef VELMORA_SAMPLER_H
#define VELMORA_SAMPLER_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <string>
#include <utility>
#include <vector>

#include "numeric.h"

// The corpus: a compressed-sparse-column matrix of counts, documents as rows
// and words as columns, read where it lies (the caller keeps it alive).
struct DocTermMatrix {
  long long rows = 0;               // documents, as given
  long long cols = 0;               // words, as given
  const int* colPtr = nullptr;      // colPtr[w] .. colPtr[w + 1]: the entries of word w
  const int* rowIdx = nullptr;      // document of each stored entry
  const double* values = nullptr;   // count of each stored entry; its integer part is tokens
  long long nnz = 0;                // stored entries
};

// What the sampler needs from its host (R, or a test).
struct SamplerHost {
  void* context = nullptr;
  // n values of a uniform generator, each strictly inside (0, 1), in order
  void (*uniforms)(void* context, double* out, std::size_t n) = nullptr;
  // true when the user asked to stop; asked before every sweep
  bool (*interrupted)(void* context) = nullptr;
  // called after every sweep (and its re-estimation)
  void (*sweep_done)(void* context) = nullptr;
};

// A zero-filled array on 64-byte boundaries, so that a document's record
// starts a cache line. Owns its memory; moves but does not copy.
template <class T>
class Flat {
 public:
  Flat() = default;
  explicit Flat(std::size_t n) { reset(n); }
  Flat(const Flat&) = delete;
  Flat& operator=(const Flat&) = delete;
  Flat(Flat&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  ~Flat() { std::free(data_); }
  void reset(std::size_t n) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    if (n == 0) return;
    const std::size_t bytes = (n * sizeof(T) + 63) / 64 * 64;
    // Large tables (the document records, above all) are read at random:
    // huge pages spare the sampler a page walk on most of those reads.
    const std::size_t huge = std::size_t(2) << 20;
    const bool large = bytes >= 2 * huge;
    void* p = nullptr;
    if (posix_memalign(&p, large ? huge : 64, bytes) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (large) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    std::memset(p, 0, bytes);
    data_ = static_cast<T*>(p);
    size_ = n;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

typedef double Dbl4 __attribute__((vector_size(32)));  // four weights at once

// Vectors go in and out by reference: a 32-byte vector returned by value
// has another calling convention with AVX than without.
// The weight loops' helpers are forced inline, so that they take the
// instruction set of the loop they are part of.
#define VELMORA_INLINE inline __attribute__((always_inline))
#define VELMORA_INLINE_LAMBDA __attribute__((always_inline))
VELMORA_INLINE void load4(Dbl4& v, const double* p) { std::memcpy(&v, p, sizeof v); }
VELMORA_INLINE void store4(double* p, const Dbl4& v) { std::memcpy(p, &v, sizeof v); }
// four counts, each converted exactly to a double
VELMORA_INLINE void load_counts4(Dbl4& v, const int* p) {
  // (GCC 12 makes two half-width conversions of __builtin_convertvector.)
  v = Dbl4{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
           static_cast<double>(p[3])};
}

// Asks for one cache line ahead of its use. GCC drops __builtin_prefetch of
// the document records once it is inlined into the walk, so x86 gets the
// instruction itself.
inline void prefetch_line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// The word side of both models: counts per word and cell, counts per cell,
// the word prior, and the word's factor of every cell's weight, cached while
// the walk stays on one word. A cell c is label l and topic z as l * T + z.
struct WordSide {
  int S = 0, T = 0, K = 0, V = 0;
  Flat<int> nlzw;                  // nlzw[w * K + c]: occurrences of word w in cell c, V x K
  std::vector<int> nlz;            // nlz[c]: tokens in cell c, K
  std::vector<double> beta_wl;     // beta_wl[w * S + l]: prior of word w under label l, V x S
  std::vector<double> betaSum_lz;  // betaSum_lz[c]: prior sum of cell c over the words, K
  Flat<double> factor;             // factor[c]: (nlzw + beta) / (nlz + betaSum) of `word`, K + 3
  Flat<double> beta_c;             // beta_c[c]: beta_wl of word `word` under the label of c, K
  int word = -1;

  void size(int numSentiments, int numTopics, int vocabSize);
  // counts a token of word w in cell c (delta +1 or -1)
  void count(int w, int c, int delta) {
    nlzw[static_cast<std::size_t>(w) * K + c] += delta;
    nlz[c] += delta;
  }
  void refresh(int c) {
    factor[c] = (nlzw[static_cast<std::size_t>(word) * K + c] + beta_c[c]) /
                (nlz[c] + betaSum_lz[c]);
  }
  void begin_word(int w);
  // phi[leaf(l, z)][w] = (nlzw + beta) / (nlz + betaSum) for every cell and word
  template <class Leaf>
  void compute_phi(double* const* phi, Leaf leaf) const {
    for (int l = 0; l < S; ++l)
      for (int z = 0; z < T; ++z) {
        const int c = l * T + z;
        double* out = phi[leaf(l, z)];
        const double sum = nlz[c] + betaSum_lz[c];
        for (int w = 0; w < V; ++w)
          out[w] = (nlzw[static_cast<std::size_t>(w) * K + c] +
                    beta_wl[static_cast<std::size_t>(w) * S + l]) / sum;
      }
  }
};

// One record per document on its own cache lines: ndlz[K] (tokens of the
// document in each cell), nd (its tokens), then `width` counts of the model's
// own (per label in JST, per topic in the reversed model). A group of four
// counts may read up to three ints past a record's last count: into its
// padding, the next record or the three ints kept after the last record.
struct DocRecords {
  int D = 0, K = 0, width = 0, stride = 0;  // stride: ints per record, a multiple of 16
  Flat<int> data;
  std::vector<int> own;  // own[c]: where the model's own count of cell c sits in a record, K

  // `ownOf(c)` gives the index (0 .. width - 1) of cell c's own count.
  template <class OwnOf>
  void size(int numDocs, int cells, int ownWidth, OwnOf ownOf) {
    D = numDocs;
    K = cells;
    width = ownWidth;
    stride = (K + 1 + width + 15) / 16 * 16;
    data.reset(static_cast<std::size_t>(numDocs) * stride + 3);
    own.resize(K);
    for (int c = 0; c < K; ++c) own[c] = K + 1 + ownOf(c);
  }
  void count(int d, int c, int delta) {
    int* r = record(d);
    r[c] += delta;
    r[K] += delta;
    r[own[c]] += delta;
  }
  int* record(int d) { return data.data() + static_cast<std::size_t>(d) * stride; }
  const int* record(int d) const { return data.data() + static_cast<std::size_t>(d) * stride; }
  void prefetch(int d) const {
    const char* r = reinterpret_cast<const char*>(record(d));
    for (int b = 0; b < stride * 4; b += 64) prefetch_line(r + b);
  }
  // counts[k][d] = record(d)[cell(k)] for k < rows: one category's counts
  // over the documents, the layout the prior fit takes
  template <class Cell>
  void gather(std::vector<int>& counts, std::vector<int*>& rows, int numRows, Cell cell) const {
    counts.resize(static_cast<std::size_t>(numRows) * D);
    rows.resize(numRows);
    for (int k = 0; k < numRows; ++k) rows[k] = counts.data() + static_cast<std::size_t>(k) * D;
    for (int d = 0; d < D; ++d) {
      const int* r = record(d);
      for (int k = 0; k < numRows; ++k) rows[k][d] = r[cell(k)];
    }
  }
};

// Rejects input the tables have no cells for, before anything is sized:
// lexicon vectors of mismatched length, word indices outside 0..V-1 or NA,
// labels outside 0..S-1 or NA, matrix values that are negative or not finite,
// S or T below 1, sizes beyond the 32-bit counts (std::invalid_argument), and
// fits that need more memory than this process can still get (std::length_error;
// see memory.h). `docRecordInts` is the per-document count table's width.
void check_fit_input(const DocTermMatrix& dtm, const int* lexiconWords, std::size_t nWords,
                     const int* lexiconLabels, std::size_t nLabels, int numSentiments,
                     int numTopics, int docRecordInts, bool reversed);

// Truncated row sums (docLength), their mean (total accumulated in a 32-bit
// int, as the default priors expect) and the number of tokens the walk meets.
void read_corpus(const DocTermMatrix& dtm, std::vector<int>& docLength, double& aveDocLength,
                 std::size_t& numTokens);

// wordLabel[w]: the lexicon label of word w, -1 for none; the first pair for
// a word wins.
void read_lexicon(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
                  int vocabSize, std::vector<int>& wordLabel);

// Word prior shaped by the lexicon; beta <= 0 becomes 0.01. The prior of word
// w under label l and any topic is beta_wl[w * S + l] (it does not depend on
// the topic), and betaSum_l[l] is the sum over w in index order, which is the
// sum of every (l, z) row.
void set_word_prior(double& beta, int numSentiments, int vocabSize,
                    const std::vector<int>& wordLabel, std::vector<double>& beta_wl,
                    std::vector<double>& betaSum_l);

// `value` summed `count` times in index order, as the prior sums are built.
inline double repeated_sum(double value, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += value;
  return sum;
}

// Keeps a re-fitted prior row of K values, or puts back its previous values
// (`before`) and returns true: a fit with a NaN or infinite value, or a sum
// that is not finite (a category or sample without tokens gives 0/0), would
// poison every later weight. A kept row's sum is rebuilt in index order.
bool settle_prior_row(double* prior, const double* before, int K, double& sum);

// Re-fits the numRows rows of a Dirichlet prior (row r: prior[r * K] ..
// prior[r * K + K - 1], its sum sum[r]) with the Polya fit, each from its
// categories' counts over the documents: category k of row r is the
// documents' cell cell(r, k). The rows are fitted a few at a time, side by
// side, their counts gathered in one pass over the records; each starts from
// its current values. Returns the number of rows that kept their previous
// values.
template <class Cell>
long long refit_prior_rows(const DocRecords& docs, int numRows, int K, double* prior, double* sum,
                           Cell cell) {
  const int N = docs.D;
  const int batch = PolyaFit::rows_per_pass(K, N);
  std::vector<int> cells, counts;
  std::vector<int*> rows;
  std::vector<double> before;
  long long kept = 0;
  for (int first = 0; first < numRows; first += batch) {
    const int last = numRows - first < batch ? numRows : first + batch;
    cells.clear();
    for (int r = first; r < last; ++r)
      for (int k = 0; k < K; ++k) cells.push_back(cell(r, k));
    docs.gather(counts, rows, static_cast<int>(cells.size()), [&cells](int i) { return cells[i]; });
    const std::size_t from = static_cast<std::size_t>(first) * K;
    before.assign(prior + from, prior + static_cast<std::size_t>(last) * K);
    PolyaFit fit(K, N);
    for (int r = first; r < last; ++r)
      fit.add(rows.data() + static_cast<std::size_t>(r - first) * K, prior + static_cast<std::size_t>(r) * K);
    fit.run();
    for (int r = first; r < last; ++r)
      kept += settle_prior_row(prior + static_cast<std::size_t>(r) * K,
                               before.data() + static_cast<std::size_t>(r - first) * K, K, sum[r]);
  }
  return kept;
}

// Geometric mean of n probabilities from their running product (taken in
// the caller's order). Below the smallest normal double the product has lost
// its digits; the mean of the logs over the same cells in the same order,
// which `logs()` sums on demand, is used instead.
template <class LogSum>
inline double geometric_mean(double product, int n, LogSum logs);

// Calls f(i, d, w, k) for the stored entries in storage order (words
// ascending, then documents), with i the entry's position and k its
// whole-token count; begin_word(w) comes before the first entry of each word.
template <class BeginWord, class Entry>
inline void walk_corpus(const DocTermMatrix& dtm, BeginWord begin_word, Entry f) {
  const int V = static_cast<int>(dtm.cols);
  for (int w = 0; w < V; ++w) {
    const int end = dtm.colPtr[w + 1];
    int i = dtm.colPtr[w];
    if (i == end) continue;
    begin_word(w);
    for (; i < end; ++i) f(i, dtm.rowIdx[i], w, static_cast<int>(dtm.values[i]));
  }
}

// Uniforms from the host in blocks, never more than `total` of them, so that
// the generator stands exactly where a draw-by-draw sampler leaves it.
class UniformStream {
 public:
  UniformStream(const SamplerHost& host, std::size_t total) : host_(host), left_(total) {}
  double next() {
    if (at_ == filled_) refill();
    return buffer_[at_++];
  }

 private:
  void refill() {
    filled_ = left_ < kBlock ? left_ : kBlock;
    host_.uniforms(host_.context, buffer_, filled_);
    left_ -= filled_;
    at_ = 0;
  }
  static const std::size_t kBlock = 2048;
  const SamplerHost& host_;
  std::size_t left_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  double buffer_[kBlock];
};

// The draw over K cells in row-major (label, topic) order: running sums of
// the weights, c = u times the total, and the first cell whose running sum
// exceeds c, else the last cell (a zero, infinite or NaN total). The models
// form the running sums while they compute the weights, so that the chain of
// additions overlaps the divisions.
struct RunningSum {
  double total = -0.0;  // -0.0 + w is w for every w, so the first sum is the first weight
  VELMORA_INLINE void add(double* p, double w) {
    total = w + total;
    *p = total;
  }
  VELMORA_INLINE void add(double* p, const Dbl4& w) {
    add(p, w[0]);
    add(p + 1, w[1]);
    add(p + 2, w[2]);
    add(p + 3, w[3]);
  }
  // the first n (1 to 3) lanes of w
  VELMORA_INLINE void add(double* p, const Dbl4& w, int n) {
    add(p, w[0]);
    if (n > 1) add(p + 1, w[1]);
    if (n > 2) add(p + 2, w[2]);
  }
};

VELMORA_INLINE int search_cell(const double* p, int K, double cut) {
  // The cells are compared 64 at a time without a branch on each comparison:
  // which cell wins is as random as the draw, and a mispredicted branch here
  // would also throw away the work already started on the next token.
  typedef unsigned long long Bits4 __attribute__((vector_size(32)));
  const Bits4 bit = {1, 2, 4, 8};
  for (int base = 0; base < K; base += 64) {
    const int n = K - base < 64 ? K - base : 64;
    const double* q = p + base;
    Bits4 hits = {0, 0, 0, 0};
    int c = 0;
    for (; c + 4 <= n; c += 4) {
      Dbl4 v;
      load4(v, q + c);
      hits |= reinterpret_cast<Bits4>(v > cut) & (bit << c);
    }
    std::uint64_t hit = hits[0] | hits[1] | hits[2] | hits[3];
    for (; c < n; ++c) hit |= static_cast<std::uint64_t>(q[c] > cut) << c;
    if (hit) return base + __builtin_ctzll(hit);
  }
  return K - 1;
}

// p holds the K weights on entry and their running sums on return.
inline int pick_cell(double* p, int K, double u) {
  RunningSum sum;
  for (int c = 0; c < K; ++c) sum.add(p + c, p[c]);
  return search_cell(p, K, u * sum.total);
}

// The draw over the S x T cells of a token: weight(w, l, z, c) sets w to the
// weights of cells c .. c + 3 (topics z .. z + 3 of label l); the last group of a
// label may run past its end, and those lanes, computed from whatever the
// padded tables hold there, are never summed. p receives the running sums.
template <class Weight>
VELMORA_INLINE int draw_cells(int S, int T, double* p, double u, Weight weight) {
  RunningSum sum;
  for (int l = 0; l < S; ++l) {
    const int base = l * T;
    int z = 0;
    Dbl4 w;
    for (; z + 4 <= T; z += 4) {
      weight(w, l, z, base + z);
      sum.add(p + base + z, w);
    }
    if (z < T) {
      weight(w, l, z, base + z);
      sum.add(p + base + z, w, T - z);
    }
  }
  return search_cell(p, S * T, u * sum.total);
}

// The weight loops run in AVX2 where the processor has it (x86-64 Linux):
// IEEE division and multiplication round each lane exactly as SSE2 does, and
// no multiply-add is formed, so every weight is the same. (VELMORA_NO_AVX2
// builds the SSE2 loops alone, for the native tests.)
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(VELMORA_NO_AVX2)
#define VELMORA_WEIGHT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VELMORA_WEIGHT_LOOP
#endif

// Runs `sweeps` Gibbs sweeps. Before each the host is asked for an interrupt;
// in each, every token in walk order is taken out of the counts, redrawn with
// one uniform and put back; after every updateStep-th the model re-estimates
// its prior, then the host hears that the sweep is done. Returns 0 when all
// sweeps ran, else the number of the sweep that was about to start.
//
// The model supplies: cell[t] (the packed cell of token t in walk order),
// numTokens, updateStep, begin_word(w) (caches the word's factor of every
// cell), prefetch(d), remove(d, w, c), draw(d, u) -> cell, add(d, w, c) and
// update_Parameters().
template <class Model>
long long run_sweeps(Model& m, const DocTermMatrix& dtm, const SamplerHost& host,
                     long long sweeps) {
  const int* rowIdx = dtm.rowIdx;
  const int nnz = dtm.colPtr[dtm.cols];
  for (long long iter = 1; iter <= sweeps; ++iter) {
    if (host.interrupted(host.context)) return iter;
    UniformStream uniforms(host, m.numTokens);
    int* cell = m.cell.data();
    walk_corpus(
        dtm, [&](int w) { m.begin_word(w); },
        [&](int i, int d, int w, int k) {
          // the records of the next documents, whose order the matrix gives
          if (i + 8 < nnz) m.prefetch(rowIdx[i + 8]);
          for (int j = 0; j < k; ++j) {
            m.remove(d, w, *cell);
            const int c = m.draw(d, uniforms.next());
            m.add(d, w, c);
            *cell++ = c;
          }
        });
    if (m.updateStep > 0 && iter % m.updateStep == 0) m.update_Parameters();
    host.sweep_done(host.context);
  }
  return 0;
}

// Gives every token its initial label (the lexicon's, else a draw) and topic
// (always a draw, after the label's) in walk order, records its packed cell
// and counts it with model.count(d, w, c, 1).
template <class Model>
void assign_initial(Model& m, const DocTermMatrix& dtm, const SamplerHost& host) {
  const int S = m.numSentiments, T = m.numTopics;
  std::size_t draws = 0;
  walk_corpus(
      dtm, [](int) {},
      [&](int, int, int w, int k) { draws += static_cast<std::size_t>(k) * (m.wordLabel[w] < 0 ? 2 : 1); });
  UniformStream uniforms(host, draws);
  int* cell = m.cell.data();
  int lab = -1;
  walk_corpus(
      dtm, [&](int w) { lab = m.wordLabel[w]; },
      [&](int, int d, int w, int k) {
        for (int j = 0; j < k; ++j) {
          const int l = lab >= 0 ? lab : static_cast<int>(S * uniforms.next());
          const int z = static_cast<int>(T * uniforms.next());
          const int c = l * T + z;
          m.count(d, w, c, 1);
          *cell++ = c;
        }
      });
}

template <class LogSum>
inline double geometric_mean(double product, int n, LogSum logs) {
  if (product >= DBL_MIN) return std::pow(product, 1.0 / n);
  return std::exp(logs() / n);
}

#endif

// The joint sentiment-topic model (label, then topic given label, then word),
// and the pieces of corpus intake and sampling that the reversed model uses too.
#ifndef VELMORA_JST_H
#define VELMORA_JST_H

#include <RcppArmadillo.h>
#include <progress.hpp>

#include <map>
#include <vector>

typedef arma::SpMat<double> DocTermMatrix;
typedef Rcpp::Vector<13, Rcpp::PreserveStorage> IntegerVec;
typedef std::vector<int> Int1;
typedef std::vector<Int1> Int2;
typedef std::vector<Int2> Int3;
typedef std::vector<double> Dbl1;
typedef std::vector<Dbl1> Dbl2;
typedef std::vector<Dbl2> Dbl3;

// Two doubles processed together (SSE2, NEON, or plain pairs elsewhere). The
// samplers' weights are chains of divisions, and IEEE division gives the same
// result lane by lane, so computing two topics at once changes no bit.
typedef double Dbl2x __attribute__((vector_size(16)));

// ---- Shared by both models ------------------------------------------------

// Rejects input the tables have no cells for, before anything is sized:
// lexicon vectors of mismatched length, word indices outside 0..V-1 or NA,
// labels outside 0..S-1 or NA, matrix values that are negative or not finite,
// S or T below 1, sizes beyond the 32-bit counts, and tables too large for
// this machine's memory.
void check_fit_input(const DocTermMatrix& dtm, const IntegerVec& lexiconWords,
                     const IntegerVec& lexiconLabels, int numSentiments, int numTopics);

// Corpus sizes, truncated row sums and their mean.
void read_corpus(const DocTermMatrix& dtm, int& numDocs, int& vocabSize, Int1& docLength,
                 double& aveDocLength);

// Word -> label map; the first pair for a word wins.
void read_lexicon(const IntegerVec& lexiconWords, const IntegerVec& lexiconLabels,
                  std::map<int, int>& wordLabel);

// Word prior [S][T][V] shaped by the lexicon; beta <= 0 becomes 0.01.
void set_word_prior(double& beta, int numSentiments, int numTopics, int vocabSize,
                    const std::map<int, int>& wordLabel, Dbl3& beta_lzw, Dbl2& betaSum_lz);

// One value of R's uniform generator strictly inside (0, 1).
inline double uniform_draw() {
  double u;
  do {
    u = unif_rand();
  } while (u <= 0.0 || u >= 1.0);
  return u;
}

// Visits the stored entries in storage order (words ascending, then documents)
// and calls f(d, w, k) with k the entry's whole-token count.
template <class F>
inline void for_each_entry(const DocTermMatrix& dtm, F f) {
  const arma::uword* colPtr = dtm.col_ptrs;
  const arma::uword* rowIdx = dtm.row_indices;
  const double* values = dtm.values;
  const int V = static_cast<int>(dtm.n_cols);
  for (int w = 0; w < V; ++w) {
    for (arma::uword i = colPtr[w]; i < colPtr[w + 1]; ++i) {
      f(static_cast<int>(rowIdx[i]), w, static_cast<int>(values[i]));
    }
  }
}

// rows x cols cells of `value`; each row's sum is built by adding in index
// order, as the samplers' denominators expect.
void fill_prior(int rows, int cols, double value, Dbl2& prior, Dbl1& sums);

// Re-fits one row of a Dirichlet prior from its K x D count matrix (category
// by document) with the Polya fit, starting from the row's current values,
// and rebuilds the row's sum in index order. A fit with a NaN or infinite
// value, or a sum that is not finite (a category or sample without tokens
// gives 0/0), would poison every later weight: the row and its sum then keep
// their previous values, and the result is true.
bool refit_prior_row(Int2& counts, Dbl1& prior, double& sum);

// Raises one R warning (class velmora_warning_prior) that `kept` re-fitted
// rows of `prior` kept their previous values; nothing when kept is 0. Called
// after the model is released: the warning may be turned into an error
// (options(warn = 2)), which then unwinds through C++ as an exception.
void warn_kept_prior_rows(long long kept, const char* prior, const char* row);

// One assignment slot per token position of each document, all 0.
void size_assignments(const Int1& docLength, Int2& z_dn, Int2& l_dn);

// The two templates below work on either model class. Each model's source
// file supplies count_token(model, d, l, z, w, delta), which adds delta to
// every count that records a token of word w in document d with label l and
// topic z; the models differ only in those counts and in drawsample().

// Gives every token its initial label (the lexicon's, else a draw) and topic
// (always a draw, after the label's) in corpus-walk order, and counts it.
template <class Model>
void assign_initial(Model& m) {
  const int S = m.numSentiments, T = m.numTopics;
  Int1 pos(m.numDocs, 0);
  for_each_entry(*m.dtm, [&](int d, int w, int k) {
    const auto it = m.wordLabel.find(w);
    const bool lexicon = it != m.wordLabel.end();
    for (int i = 0; i < k; ++i) {
      const int l = lexicon ? it->second : static_cast<int>(S * uniform_draw());
      const int z = static_cast<int>(T * uniform_draw());
      const int n = pos[d]++;
      m.z_dn[d][n] = z;
      m.l_dn[d][n] = l;
      count_token(m, d, l, z, w, 1);
    }
  });
}

// Turns the weights in p_lz into running sums (row-major) and returns the
// first cell whose running sum exceeds u times the total, or the last cell
// when none does (a zero, infinite or NaN total).
inline void draw_cell(Dbl2& p_lz, int S, int T, int& l, int& z) {
  double prev = 0.0;
  for (int ll = 0; ll < S; ++ll) {
    double* row = p_lz[ll].data();
    for (int zz = 0; zz < T; ++zz) {
      if (ll > 0 || zz > 0) row[zz] += prev;
      prev = row[zz];
    }
  }
  const double c = uniform_draw() * p_lz[S - 1][T - 1];
  for (int ll = 0; ll < S; ++ll) {
    const double* row = p_lz[ll].data();
    for (int zz = 0; zz < T; ++zz) {
      if (row[zz] > c) {
        l = ll;
        z = zz;
        return;
      }
    }
  }
  l = S - 1;
  z = T - 1;
}

// Runs `sweeps` Gibbs sweeps under a progress bar of numIters ticks. Before
// each sweep it checks for a user interrupt; in each, every token in walk
// order is taken out of the counts, redrawn and put back; after every
// updateStep-th the model re-estimates its prior. Returns 0 when all sweeps
// ran, 1 after an interrupt, which leaves the bar unfinished.
template <class Model>
int run_sweeps(Model& m, long long sweeps) {
  Int1 pos(m.numDocs, 0);  // next token position of each document
  Progress progress(m.numIters > 0 ? m.numIters : 1, true);
  for (long long iter = 1; iter <= sweeps; ++iter) {
    if (Progress::check_abort()) {
      Rprintf("Process aborted at iteration %lld\n", iter);
      R_FlushConsole();
      return 1;
    }
    std::fill(pos.begin(), pos.end(), 0);
    for_each_entry(*m.dtm, [&](int d, int w, int k) {
      int* zs = m.z_dn[d].data();
      int* ls = m.l_dn[d].data();
      for (int i = 0; i < k; ++i) {
        const int n = pos[d]++;
        int z = zs[n], l = ls[n];
        count_token(m, d, l, z, w, -1);
        m.drawsample(d, w, z, l);
        zs[n] = z;
        ls[n] = l;
        count_token(m, d, l, z, w, 1);
      }
    });
    if (m.updateStep > 0 && iter % m.updateStep == 0) m.update_Parameters();
    progress.increment();
  }
  return 0;
}

// Checks the input, stores the settings, reads the corpus and lexicon and
// samples; true when the fit ran to the end, false after a user interrupt.
template <class Model>
bool run_fit(Model& model, DocTermMatrix& dtm, const IntegerVec& lexiconWords,
             const IntegerVec& lexiconLabels, int numSentiments, int numTopics, int numIters,
             int updateStep, double alpha, double beta, double gamma) {
  check_fit_input(dtm, lexiconWords, lexiconLabels, numSentiments, numTopics);
  model.numIters = numIters;
  model.numTopics = numTopics;
  model.numSentiments = numSentiments;
  model.updateStep = updateStep;
  model.alpha = alpha;
  model.beta = beta;
  model.gamma = gamma;
  model.dtm = &dtm;
  model.init(lexiconWords, lexiconLabels);
  return model.estimate() == 0;
}

// Nested tables to R lists of numeric vectors, with R's raw interface only:
// make_result runs them under unwind protection, so that when R fails (out of
// vector memory, say) its error becomes a C++ exception and the model's
// tables are released on the way out instead of being jumped over.
SEXP r_numeric(const Dbl1& x);
SEXP r_numeric(const Dbl2& x);
SEXP r_numeric(const Dbl3& x);
SEXP r_result_list();  // list of 4, named "pi", "theta", "phi", "phi.termScores"

// Packs the four estimate tables into the named result list.
template <class A, class B, class C>
inline Rcpp::List make_result(const A& pi, const B& theta, const C& phi, const C& termScores) {
  return Rcpp::List(Rcpp::unwindProtect([&]() -> SEXP {
    SEXP out = PROTECT(r_result_list());
    SET_VECTOR_ELT(out, 0, r_numeric(pi));
    SET_VECTOR_ELT(out, 1, r_numeric(theta));
    SET_VECTOR_ELT(out, 2, r_numeric(phi));
    SET_VECTOR_ELT(out, 3, r_numeric(termScores));
    UNPROTECT(1);
    return out;
  }));
}

// ---- JST model -------------------------------------------------------------

class modeljst {
 public:
  int numIters;
  int numTopics;       // T
  int numSentiments;   // S
  int numDocs;         // D
  int vocabSize;       // V
  int updateStep;      // sweeps between re-estimations of alpha_lz; <= 0 never
  double aveDocLength;
  double alpha;
  double beta;
  double gamma;
  const DocTermMatrix* dtm;

  Int1 docLength;               // docLength[d]: truncated row sum of d, size D
  std::map<int, int> wordLabel; // lexicon: word -> label

  Int2 z_dn;   // z_dn[d][n]: topic of token n of document d
  Int2 l_dn;   // l_dn[d][n]: label of token n of document d
  Int1 nd;     // nd[d]: tokens of document d, size D
  Int2 ndl;    // ndl[d][l]: tokens of d with label l, D x S
  Int3 ndlz;   // ndlz[d][l][z]: tokens of d with label l and topic z, D x S x T
  Int3 nlzw;   // nlzw[l][z][w]: occurrences of w with label l and topic z, S x T x V
  Int2 nlz;    // nlz[l][z]: tokens with label l and topic z, S x T
  Dbl2 p_lz;   // sampler scratch: weights, then running sums, S x T

  Dbl2 alpha_lz;    // topic prior per label, S x T
  Dbl1 alphaSum_l;  // row sums of alpha_lz, size S
  Dbl3 beta_lzw;    // word prior per label and topic, S x T x V
  Dbl2 betaSum_lz;  // row sums of beta_lzw, S x T
  Dbl2 gamma_dl;    // label prior per document, D x S
  Dbl1 gammaSum_d;  // row sums of gamma_dl, size D

  Dbl2 pi_dl;      // label distribution of each document, D x S
  Dbl3 theta_lzd;  // topic distribution per label and document, S x T x D
  Dbl3 phi_lzw;    // word distribution per label and topic, S x T x V

  long long keptPriorRows;  // re-fitted rows of alpha_lz that kept their old values

  modeljst()
      : numIters(0), numTopics(0), numSentiments(0), numDocs(0), vocabSize(0), updateStep(0),
        aveDocLength(0.0), alpha(0.0), beta(0.0), gamma(0.0), dtm(nullptr), keptPriorRows(0) {}

  void init(const IntegerVec& lexiconWords, const IntegerVec& lexiconLabels);
  void init_parameters();
  void set_alpha();
  void set_beta();
  void set_gamma();
  void init_estimate();
  int estimate();
  void drawsample(int d, int w, int& z, int& l);
  void compute_pi_dl();
  void compute_theta_lzd();
  void compute_phi_lzw();
  Dbl3 termScores();
  void update_Parameters();
};

Rcpp::List jstcpp(arma::SpMat<double>& dtm, Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconWords,
                  Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconLabels, int numSentiments,
                  int numTopics, int numIters, int updateStep, double alpha, double beta,
                  double gamma);

#endif

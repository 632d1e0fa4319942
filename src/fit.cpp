/*
 * Turns a document-term matrix into a compressed-column view, samples one of two topic models over
 * it and hands the estimates back as a named R list. Each exported driver gives fit its model type
 * and a pack lambda; fit runs sample, then pack, which obtains R vectors from new_result and has
 * the model write its estimates straight into them. Sampling reaches R only through the callbacks
 * in SamplerHost. Calls that allocate through R's raw interface or raise the warning run under
 * Rcpp::unwindProtect, so an R error unwinds C++ objects normally.
 */
#include "fit.h"

#include <progress.hpp>

#include <climits>
#include <stdexcept>
#include <string>

#include "jst.h"
#include "jst_reversed.h"

CorpusInput::CorpusInput(SEXP x) {
  // A simple_triplet_matrix is a plain S3 list, so the S4 wrapper below would reject it; it goes
  // straight to the importer.
  if (!Rf_inherits(x, "simple_triplet_matrix")) {
    Rcpp::S4 mat(x);  // "Not an S4 object." otherwise, as the importer says
    Rcpp::IntegerVector dims = mat.slot("Dim");
    const std::string type = Rcpp::as<std::string>(mat.slot("class"));
    if (type == "dgCMatrix" || mat.is("dgCMatrix")) {
      i_ = mat.slot("i");
      p_ = mat.slot("p");
      x_ = mat.slot("x");
      view_.rows = dims[0];
      view_.cols = dims[1];
      view_.colPtr = p_.begin();
      view_.rowIdx = i_.begin();
      view_.values = x_.begin();
      view_.nnz = x_.size();
      return;
    }
  }
  copy_ = Rcpp::as<arma::SpMat<double>>(x);
  // The column pointers are narrowed to int below. They never decrease and the last one equals
  // n_nonzero, so this one bound covers them all.
  if (copy_.n_nonzero > static_cast<arma::uword>(INT_MAX))
    throw std::invalid_argument("the document-term matrix (argument 1) has " +
                                std::to_string(copy_.n_nonzero) +
                                " stored entries; at most 2147483647 fit.");
  rows_.assign(copy_.row_indices, copy_.row_indices + copy_.n_nonzero);
  // A matrix with 3 columns has 4 pointers: column c owns entries colPtr[c] up to but not
  // including colPtr[c + 1].
  cols_.assign(copy_.col_ptrs, copy_.col_ptrs + copy_.n_cols + 1);
  view_.rows = static_cast<long long>(copy_.n_rows);
  view_.cols = static_cast<long long>(copy_.n_cols);
  view_.colPtr = cols_.data();
  view_.rowIdx = rows_.data();
  view_.values = copy_.values;
  view_.nnz = static_cast<long long>(copy_.n_nonzero);
}

namespace {

// ---- The host: R's generator, interrupt check and progress bar ------------

void r_uniforms(void*, double* out, std::size_t n) {
  // Redraws until the value lies strictly between 0 and 1. unif_rand needs R's generator state
  // loaded, which the RNGScope in the .Call wrapper does.
  for (std::size_t i = 0; i < n; ++i) {
    double u;
    do {
      u = unif_rand();
    } while (u <= 0.0 || u >= 1.0);
    out[i] = u;
  }
}

bool r_interrupted(void*) { return Progress::check_abort(); }

void r_sweep_done(void* progress) { static_cast<Progress*>(progress)->increment(); }

SamplerHost r_host() {
  SamplerHost host;
  host.uniforms = &r_uniforms;
  host.interrupted = &r_interrupted;
  host.sweep_done = &r_sweep_done;
  return host;
}

// ---- The result list ------------------------------------------------------

// One element of the result: `outer` numeric vectors of `length`, or, with
// inner >= 0, `outer` lists of `inner` such vectors (inner 0: empty lists).
// `leaves` receives the data pointers in nesting order.
constexpr int kNoInner = -1;
// The leaves run with the inner index fastest: for outer 2 and inner 3 there are six, and vector j
// of list i is leaf i * 3 + j.
struct Element {
  int outer;
  int inner;
  R_xlen_t length;
  std::vector<double*>* leaves;
};

// Gathers the four shapes behind the single void pointer that an unwind-protected callback
// receives. Their order must match the labels in allocate_result.
struct Skeleton {
  Element elements[4];
};

// Runs under unwind protection and so uses R's raw interface only: when R
// cannot allocate, its error becomes a C++ exception in the caller, and the
// model's tables are released on the way out instead of being jumped over.
SEXP allocate_result(void* data) {
  const Skeleton& sk = *static_cast<const Skeleton*>(data);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  const char* labels[] = {"pi", "theta", "phi", "phi.termScores"};
  for (int i = 0; i < 4; ++i) SET_STRING_ELT(names, i, Rf_mkChar(labels[i]));
  Rf_setAttrib(out, R_NamesSymbol, names);
  for (int e = 0; e < 4; ++e) {
    const Element& el = sk.elements[e];
    double** leaf = el.leaves->data();
    // Each new object is stored in its already protected parent before the next allocation, so the
    // collector can reach it without a PROTECT of its own.
    SEXP top = Rf_allocVector(VECSXP, el.outer);
    SET_VECTOR_ELT(out, e, top);
    for (int i = 0; i < el.outer; ++i) {
      if (el.inner == kNoInner) {
        // R leaves numeric vectors uninitialised, so the pack step has to write every element.
        SEXP v = Rf_allocVector(REALSXP, el.length);
        SET_VECTOR_ELT(top, i, v);
        *leaf++ = REAL(v);
        continue;
      }
      SEXP mid = Rf_allocVector(VECSXP, el.inner);
      SET_VECTOR_ELT(top, i, mid);
      for (int j = 0; j < el.inner; ++j) {
        SEXP v = Rf_allocVector(REALSXP, el.length);
        SET_VECTOR_ELT(mid, j, v);
        *leaf++ = REAL(v);
      }
    }
  }
  UNPROTECT(2);
  return out;
}

Rcpp::List new_result(Element pi, Element theta, Element phi, Element termScores) {
  Skeleton sk = {{pi, theta, phi, termScores}};
  // The pointer tables are sized here because a C++ exception from their growth must not pass
  // through R's C frames. An outer of 5 gives 5 slots without an inner level, 10 with inner 2 and
  // none with inner 0.
  for (Element& el : sk.elements)
    el.leaves->assign(
        static_cast<std::size_t>(el.outer) * (el.inner == kNoInner ? 1 : el.inner), nullptr);
  return Rcpp::List(Rcpp::unwindProtect(&allocate_result, &sk));
}

SEXP allocate_empty_list(void*) { return Rf_allocVector(VECSXP, 0); }

SEXP raise_prior_warning(void* message) {
  // New list elements start as NULL, so the call element stays NULL and the warning names no call.
  SEXP cond = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(cond, 0, Rf_mkString(static_cast<const char*>(message)));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("message"));
  SET_STRING_ELT(names, 1, Rf_mkChar("call"));
  Rf_setAttrib(cond, R_NamesSymbol, names);
  SEXP cls = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_STRING_ELT(cls, 0, Rf_mkChar("velmora_warning_prior"));
  SET_STRING_ELT(cls, 1, Rf_mkChar("velmora_warning"));
  SET_STRING_ELT(cls, 2, Rf_mkChar("warning"));
  SET_STRING_ELT(cls, 3, Rf_mkChar("condition"));
  Rf_setAttrib(cond, R_ClassSymbol, cls);
  SEXP call = PROTECT(Rf_lang2(Rf_install("warning"), cond));
  // May not return: a handler or options(warn = 2) can jump out of here, and R then resets the
  // protection stack itself.
  Rf_eval(call, R_BaseEnv);
  UNPROTECT(4);
  return R_NilValue;
}

// One R warning (class velmora_warning_prior) that `kept` re-fitted rows of
// `prior` kept their previous values; nothing when kept is 0. Raised after
// the model is released: options(warn = 2) turns it into an error, which
// then unwinds through C++ as an exception.
void warn_kept_prior_rows(long long kept, const char* prior, const char* row) {
  if (kept == 0) return;
  const std::string message =
      std::to_string(kept) + (kept == 1 ? " re-estimation of a row" : " re-estimations of rows") +
      " of the " + prior + " gave values that are not finite (a " + row +
      " without tokens, or too few documents, does that); " + (kept == 1 ? "that row" : "those rows") +
      " kept " + (kept == 1 ? "its" : "their") + " previous values.";
  Rcpp::unwindProtect(&raise_prior_warning, const_cast<char*>(message.c_str()));
}

// Size of one document's record: S * T cell counts, the document total and width marginal counts,
// rounded up to a multiple of 16. With S = 3, T = 10 and width 3, 34 becomes 48. It is evaluated
// before check_fit_input has seen S and T, hence the 64-bit product and the cap, which keep the
// result within int.
int record_ints(int S, int T, int width) {
  const long long n = static_cast<long long>(S) * T + 1 + width;
  return static_cast<int>(n > INT_MAX - 16 ? INT_MAX - 16 : (n + 15) / 16 * 16);
}

// Checks the input, stores the settings, reads the corpus and lexicon, and
// samples under a progress bar; false after a user interrupt, which prints
// the sweep it stopped before.
template <class Model>
bool sample(Model& model, const DocTermMatrix& dtm, const IntegerVec& lexiconWords,
            const IntegerVec& lexiconLabels, int numSentiments, int numTopics, int numIters,
            int updateStep, double alpha, double beta, double gamma, bool reversed) {
  const std::size_t nWords = lexiconWords.size(), nLabels = lexiconLabels.size();
  check_fit_input(dtm, lexiconWords.begin(), nWords, lexiconLabels.begin(), nLabels,
                  numSentiments, numTopics,
                  record_ints(numSentiments, numTopics, reversed ? numTopics : numSentiments),
                  reversed);
  // The settings must be in place before init, which sizes the tables and derives the priors from
  // them. An alpha or gamma of 0 or less is replaced there: with a mean document length of 100, S
  // = 3 and T = 10, alpha becomes 5 / 30 in the joint model and 5 / 10 in the reversed one.
  model.numIters = numIters;
  model.numTopics = numTopics;
  model.numSentiments = numSentiments;
  model.updateStep = updateStep;
  model.alpha = alpha;
  model.beta = beta;
  model.gamma = gamma;
  // Only the address is kept, so the caller's matrix must outlive the model.
  model.dtm = &dtm;
  SamplerHost host = r_host();
  model.init(lexiconWords.begin(), nWords, lexiconLabels.begin(), host);
  Progress progress(numIters > 0 ? numIters : 1, true);
  // r_sweep_done dereferences the context, so it must point to the bar before estimate starts; the
  // other two callbacks ignore it.
  host.context = &progress;
  const long long stopped = model.estimate(host);
  if (stopped == 0) return true;
  Rprintf("Process aborted at iteration %lld\n", stopped);
  R_FlushConsole();
  return false;
}

Rcpp::List empty_list() { return Rcpp::List(Rcpp::unwindProtect(&allocate_empty_list, nullptr)); }

// Samples one model and packs its estimates with pack(model); after the
// model is released, warns about prior rows that kept their values.
template <class Model, class Pack>
Rcpp::List fit(const DocTermMatrix& dtm, IntegerVec& lexiconWords, IntegerVec& lexiconLabels,
               int numSentiments, int numTopics, int numIters, int updateStep, double alpha,
               double beta, double gamma, bool reversed, Pack pack, const char* prior,
               const char* row) {
  // Declared outside the block, like kept, to survive the model. An interrupted run returns from
  // inside the block with an empty list and raises no prior warning.
  Rcpp::List result;
  long long kept = 0;
  {
    Model m;
    if (!sample(m, dtm, lexiconWords, lexiconLabels, numSentiments, numTopics, numIters,
                updateStep, alpha, beta, gamma, reversed))
      return empty_list();
    result = pack(m);
    kept = m.keptPriorRows;
  }
  warn_kept_prior_rows(kept, prior, row);
  return result;
}

}  // namespace

Rcpp::List jstcpp(const DocTermMatrix& dtm, IntegerVec& lexiconWords, IntegerVec& lexiconLabels,
                  int numSentiments, int numTopics, int numIters, int updateStep, double alpha,
                  double beta, double gamma) {
  const auto pack = [](modeljst& m) {
    const int D = m.numDocs, S = m.numSentiments, T = m.numTopics, V = m.vocabSize;
    std::vector<double*> pi, theta, phi, scores;
    // Theta and phi nest topics within labels, so leaf l * T + z coincides with the model's packed
    // cell number. The list keeps the vectors alive while the model writes through the raw
    // pointers.
    Rcpp::List result =
        new_result({D, kNoInner, S, &pi}, {S, T, D, &theta}, {S, T, V, &phi}, {S, T, V, &scores});
    m.compute_pi_dl(pi.data());
    m.compute_theta_lzd(theta.data());
    m.compute_phi_lzw(phi.data());
    // Reads the phi just written, so it must come after compute_phi_lzw. A word with probability
    // 0.04 in one of two cells and 0.01 in the other has geometric mean 0.02 and scores 0.04 *
    // log(2) and 0.01 * log(0.5).
    m.termScores(phi.data(), scores.data());
    return result;
  };
  return fit<modeljst>(dtm, lexiconWords, lexiconLabels, numSentiments, numTopics, numIters,
                       updateStep, alpha, beta, gamma, false, pack,
                       "topic prior (alpha, one row per sentiment label)", "label");
}

Rcpp::List jstcppreversed(const DocTermMatrix& dtm, IntegerVec& lexiconWords,
                          IntegerVec& lexiconLabels, int numSentiments, int numTopics,
                          int numIters, int updateStep, double alpha, double beta, double gamma) {
  const auto pack = [](modeljstrev& m) {
    const int D = m.numDocs, S = m.numSentiments, T = m.numTopics, V = m.vocabSize;
    std::vector<double*> pi, theta, phi, scores;
    // Here topics are the outer level, so leaves no longer follow the packed cells: with S = 2 and
    // T = 3, topic 1 under label 0 is phi leaf 2 but cell 1. The compute methods do the
    // reordering.
    Rcpp::List result =
        new_result({T, D, S, &pi}, {T, kNoInner, D, &theta}, {T, S, V, &phi}, {T, S, V, &scores});
    m.compute_pi_zdl(pi.data());
    m.compute_theta_zd(theta.data());
    m.compute_phi_zlw(phi.data());
    // Compares a word across the labels of one topic, whereas the joint model compares it across
    // all cells.
    m.termScores(phi.data(), scores.data());
    return result;
  };
  return fit<modeljstrev>(dtm, lexiconWords, lexiconLabels, numSentiments, numTopics, numIters,
                          updateStep, alpha, beta, gamma, true, pack,
                          "label prior (gamma, one row per topic)", "topic");
}

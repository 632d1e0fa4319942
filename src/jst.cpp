#include "jst.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "numeric.h"

// ---- Shared intake ---------------------------------------------------------

namespace {

std::string format_value(double x) {
  std::ostringstream out;
  out.precision(17);
  out << x;
  return out.str();
}

std::string format_int(int x) { return x == NA_INTEGER ? std::string("NA") : std::to_string(x); }

[[noreturn]] void reject(const std::string& message) { throw std::invalid_argument(message); }

// The first number in a file such as /sys/fs/cgroup/memory.max; false when
// the file is missing or holds no number ("max").
bool read_number(const char* path, double& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

// The value of one "Name:   123 kB" line of /proc/meminfo or /proc/self/status, in bytes.
bool read_kb_field(const char* path, const std::string& name, double& bytes) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size(), name) != 0) continue;
    std::istringstream fields(line.substr(name.size()));
    double kb;
    if (!(fields >> kb)) return false;
    bytes = kb * 1024.0;
    return true;
  }
  return false;
}

// The cgroup (v2) that this process belongs to, as a directory under /sys/fs/cgroup.
std::string cgroup2_dir() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 3, "0::") == 0) return "/sys/fs/cgroup" + line.substr(3);
  return "/sys/fs/cgroup";
}

// Memory this process can still obtain: the least of what the kernel reports
// as available (MemAvailable, which counts reclaimable caches, unlike free
// memory), the room left under a cgroup limit (v2 or v1), and the room left
// under an address-space or data-size limit (ulimit -v, ulimit -d). Physical
// memory alone says nothing about what other processes already hold.
double available_memory_bytes(std::string& source) {
  double have = 0.0;
  source = "of memory available";
  if (!read_kb_field("/proc/meminfo", "MemAvailable:", have)) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0.0;
    have = static_cast<double>(pages) * static_cast<double>(page_size);
  }
  const auto cap = [&](double room, const char* what) {
    if (room < have) {
      have = room > 0.0 ? room : 1.0;
      source = what;
    }
  };
  double limit, used;
  for (const std::string dir : {cgroup2_dir(), std::string("/sys/fs/cgroup")}) {
    if (read_number((dir + "/memory.max").c_str(), limit) &&
        read_number((dir + "/memory.current").c_str(), used))
      cap(limit - used, "left under this process's memory limit (cgroup)");
  }
  if (read_number("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
      read_number("/sys/fs/cgroup/memory/memory.usage_in_bytes", used))
    cap(limit - used, "left under this process's memory limit (cgroup)");
  struct rlimit rl;
  double size;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      read_kb_field("/proc/self/status", "VmSize:", size))
    cap(static_cast<double>(rl.rlim_cur) - size, "left under this process's address-space limit");
  if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      read_kb_field("/proc/self/status", "VmData:", size))
    cap(static_cast<double>(rl.rlim_cur) - size, "left under this process's data-size limit");
  return have;
}

// Upper estimate of what one fit allocates for its tables and its result;
// nested vectors cost about 40 bytes of bookkeeping per row.
double fit_memory_bytes(double D, double S, double T, double V, double tokens) {
  const double row = 40.0;
  const double per_word_cell = 4 + 8 + 8 + 8 + 8 + 8;  // counts, prior, phi, scores, R copies
  const double per_doc_cell = 4 + 8 + 8;                // ndlz, estimate, R copy
  return per_word_cell * S * T * V + row * S * T * 4 + per_doc_cell * D * S * T +
         D * (row * (S + 8) + (S + T) * 40.0) + 8.0 * tokens + 64.0 * S * T;
}

}  // namespace

void check_fit_input(const DocTermMatrix& dtm, const IntegerVec& lexiconWords,
                     const IntegerVec& lexiconLabels, int numSentiments, int numTopics) {
  if (numSentiments < 1)
    reject("`numSentiments` (argument 4) must be at least 1, not " + format_int(numSentiments) +
           ".");
  if (numTopics < 1)
    reject("`numTopics` (argument 5) must be at least 1, not " + format_int(numTopics) + ".");
  const long long ST = static_cast<long long>(numSentiments) * numTopics;
  if (ST > INT_MAX)
    reject("`numSentiments` times `numTopics` must fit a 32-bit integer; " +
           std::to_string(numSentiments) + " x " + std::to_string(numTopics) + " = " +
           std::to_string(ST) + " does not.");

  if (dtm.n_rows > static_cast<arma::uword>(INT_MAX) ||
      dtm.n_cols > static_cast<arma::uword>(INT_MAX))
    reject("the document-term matrix (argument 1) has " + std::to_string(dtm.n_rows) + " rows and " +
           std::to_string(dtm.n_cols) + " columns; each must fit a 32-bit integer.");
  const int D = static_cast<int>(dtm.n_rows);
  const int V = static_cast<int>(dtm.n_cols);

  const arma::uword* colPtr = dtm.col_ptrs;
  const arma::uword* rowIdx = dtm.row_indices;
  const double* values = dtm.values;
  bool pointers_ok = colPtr[0] == 0 && colPtr[V] == dtm.n_nonzero;
  for (int w = 0; pointers_ok && w < V; ++w) pointers_ok = colPtr[w] <= colPtr[w + 1];
  if (!pointers_ok)
    reject("the document-term matrix (argument 1) has inconsistent column pointers.");
  std::vector<double> rowSum(D, 0.0);
  for (int w = 0; w < V; ++w) {
    for (arma::uword i = colPtr[w]; i < colPtr[w + 1]; ++i) {
      const double x = values[i];
      if (rowIdx[i] >= dtm.n_rows)
        reject("the document-term matrix (argument 1) has a row index outside its rows.");
      if (!std::isfinite(x) || x < 0.0)
        reject("the document-term matrix (argument 1) must hold finite counts of at least 0; "
               "row " + std::to_string(rowIdx[i] + 1) + ", column " + std::to_string(w + 1) +
               " holds " + (std::isnan(x) ? std::string("NaN") : format_value(x)) + ".");
      rowSum[rowIdx[i]] += x;
    }
  }
  long long tokens = 0;
  for (int d = 0; d < D; ++d) {
    if (rowSum[d] >= 2147483648.0)
      reject("document " + std::to_string(d + 1) + " of the document-term matrix (argument 1) has " +
             format_value(rowSum[d]) + " tokens; at most 2147483647 fit the 32-bit counts.");
    tokens += static_cast<long long>(rowSum[d]);
  }
  if (tokens > INT_MAX)
    reject("the document-term matrix (argument 1) holds " + std::to_string(tokens) +
           " tokens; at most 2147483647 fit the 32-bit counts.");

  const R_xlen_t nWords = lexiconWords.size();
  if (lexiconLabels.size() < nWords)
    reject("`lexiconLabels` (argument 3) has " + std::to_string(lexiconLabels.size()) +
           " elements, fewer than the " + std::to_string(nWords) + " of `lexiconWords` (argument 2).");
  for (R_xlen_t k = 0; k < nWords; ++k) {
    const int w = lexiconWords[k];
    if (w == NA_INTEGER || w < 0 || w >= V)
      reject("`lexiconWords` (argument 2) must hold column indices from 0 to " +
             std::to_string(V - 1) + "; element " + std::to_string(k + 1) + " is " + format_int(w) +
             ".");
    const int l = lexiconLabels[k];
    if (l == NA_INTEGER || l < 0 || l >= numSentiments)
      reject("`lexiconLabels` (argument 3) must hold labels from 0 to " +
             std::to_string(numSentiments - 1) + "; element " + std::to_string(k + 1) + " is " +
             format_int(l) + ".");
  }

  const double need = fit_memory_bytes(D, numSentiments, numTopics, V, static_cast<double>(tokens));
  std::string source;
  const double have = available_memory_bytes(source);
  if (have > 0.0 && need > have) {
    std::ostringstream msg;
    msg.precision(3);
    msg << "a fit with " << D << " documents, " << V << " words, " << tokens << " tokens, "
        << numSentiments << " sentiment labels and " << numTopics << " topics needs about "
        << need / 1e9 << " GB for its tables, more than the " << have / 1e9 << " GB " << source
        << ".";
    throw std::length_error(msg.str());
  }
}

void read_corpus(const DocTermMatrix& dtm, int& numDocs, int& vocabSize, Int1& docLength,
                 double& aveDocLength) {
  numDocs = static_cast<int>(dtm.n_rows);
  vocabSize = static_cast<int>(dtm.n_cols);
  // Row sums in storage order, truncated once per row.
  std::vector<double> rowSum(numDocs, 0.0);
  const arma::uword* colPtr = dtm.col_ptrs;
  const arma::uword* rowIdx = dtm.row_indices;
  for (int w = 0; w < vocabSize; ++w)
    for (arma::uword i = colPtr[w]; i < colPtr[w + 1]; ++i) rowSum[rowIdx[i]] += dtm.values[i];
  docLength.assign(numDocs, 0);
  int total = 0;
  for (int d = 0; d < numDocs; ++d) {
    docLength[d] = static_cast<int>(rowSum[d]);
    total += docLength[d];
  }
  aveDocLength = static_cast<double>(total) / numDocs;
}

void read_lexicon(const IntegerVec& lexiconWords, const IntegerVec& lexiconLabels,
                  std::map<int, int>& wordLabel) {
  const R_xlen_t n = lexiconWords.size();
  for (R_xlen_t k = 0; k < n; ++k) wordLabel.insert(std::make_pair(lexiconWords[k], lexiconLabels[k]));
}

void set_word_prior(double& beta, int numSentiments, int numTopics, int vocabSize,
                    const std::map<int, int>& wordLabel, Dbl3& beta_lzw, Dbl2& betaSum_lz) {
  const int S = numSentiments, T = numTopics, V = vocabSize;
  if (beta <= 0) beta = 0.01;
  beta_lzw.assign(S, Dbl2());
  betaSum_lz.assign(S, Dbl1());
  Dbl2 lexWeight_lw(S);  // share of prior mass of word w under label l
  for (int l = 0; l < S; ++l) {
    beta_lzw[l].assign(T, Dbl1());
    lexWeight_lw[l].assign(V, 1.0);
    betaSum_lz[l].assign(T, 0.0);
    for (int z = 0; z < T; ++z) beta_lzw[l][z].assign(V, beta);
  }
  for (const auto& entry : wordLabel) {
    for (int l = 0; l < S; ++l)
      lexWeight_lw[l][entry.first] = (l == entry.second) ? 0.9 : 0.1 / (S - 1);
  }
  for (int l = 0; l < S; ++l) {
    for (int z = 0; z < T; ++z) {
      double* b = beta_lzw[l][z].data();
      const double* weight = lexWeight_lw[l].data();
      double sum = 0.0;
      for (int w = 0; w < V; ++w) {
        b[w] = b[w] * weight[w];
        sum += b[w];
      }
      betaSum_lz[l][z] = sum;
    }
  }
}

void fill_prior(int rows, int cols, double value, Dbl2& prior, Dbl1& sums) {
  prior.assign(rows, Dbl1());
  sums.assign(rows, 0.0);
  for (int r = 0; r < rows; ++r) {
    prior[r].assign(cols, value);
    double sum = 0.0;
    for (int c = 0; c < cols; ++c) sum += value;
    sums[r] = sum;
  }
}

bool refit_prior_row(Int2& counts, Dbl1& prior, double& sum) {
  std::vector<int*> rows(counts.size());
  for (std::size_t k = 0; k < counts.size(); ++k) rows[k] = counts[k].data();
  const int K = static_cast<int>(prior.size());
  const int D = counts.empty() ? 0 : static_cast<int>(counts[0].size());
  const Dbl1 before = prior;
  polya_fit_simple(rows.data(), prior.data(), K, D);
  double fitted = 0.0;
  bool finite = true;
  for (int k = 0; k < K; ++k) {
    fitted += prior[k];
    finite = finite && std::isfinite(prior[k]);
  }
  if (!finite || !std::isfinite(fitted)) {
    prior = before;
    return true;
  }
  sum = fitted;
  return false;
}

namespace {

SEXP raise_prior_warning(void* message) {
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
  Rf_eval(call, R_BaseEnv);
  UNPROTECT(4);
  return R_NilValue;
}

}  // namespace

void warn_kept_prior_rows(long long kept, const char* prior, const char* row) {
  if (kept == 0) return;
  const std::string message =
      std::to_string(kept) + (kept == 1 ? " re-estimation of a row" : " re-estimations of rows") +
      " of the " + prior + " gave values that are not finite (a " + row +
      " without tokens, or too few documents, does that); " + (kept == 1 ? "that row" : "those rows") +
      " kept " + (kept == 1 ? "its" : "their") + " previous values.";
  Rcpp::unwindProtect(&raise_prior_warning, const_cast<char*>(message.c_str()));
}

SEXP r_numeric(const Dbl1& x) {
  SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(x.size()));
  if (!x.empty()) std::copy(x.begin(), x.end(), REAL(out));
  return out;
}

template <class Table>
static SEXP r_list_of(const Table& x) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(x.size())));
  for (std::size_t i = 0; i < x.size(); ++i) SET_VECTOR_ELT(out, i, r_numeric(x[i]));
  UNPROTECT(1);
  return out;
}

SEXP r_numeric(const Dbl2& x) { return r_list_of(x); }
SEXP r_numeric(const Dbl3& x) { return r_list_of(x); }

SEXP r_result_list() {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  const char* labels[] = {"pi", "theta", "phi", "phi.termScores"};
  for (int i = 0; i < 4; ++i) SET_STRING_ELT(names, i, Rf_mkChar(labels[i]));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

void size_assignments(const Int1& docLength, Int2& z_dn, Int2& l_dn) {
  const std::size_t D = docLength.size();
  z_dn.assign(D, Int1());
  l_dn.assign(D, Int1());
  for (std::size_t d = 0; d < D; ++d) {
    z_dn[d].assign(docLength[d], 0);
    l_dn[d].assign(docLength[d], 0);
  }
}

// ---- modeljst --------------------------------------------------------------

void modeljst::init(const IntegerVec& lexiconWords, const IntegerVec& lexiconLabels) {
  read_corpus(*dtm, numDocs, vocabSize, docLength, aveDocLength);
  read_lexicon(lexiconWords, lexiconLabels, wordLabel);
  init_parameters();
  init_estimate();
}

void modeljst::init_parameters() {
  const int D = numDocs, S = numSentiments, T = numTopics, V = vocabSize;
  size_assignments(docLength, z_dn, l_dn);
  nd.assign(D, 0);
  ndl.assign(D, Int1(S, 0));
  ndlz.assign(D, Int2(S, Int1(T, 0)));
  nlz.assign(S, Int1(T, 0));
  nlzw.assign(S, Int2(T, Int1(V, 0)));
  p_lz.assign(S, Dbl1(T, 0.0));
  set_alpha();
  set_beta();
  set_gamma();
  pi_dl.assign(D, Dbl1(S, 0.0));
  phi_lzw.assign(S, Dbl2(T, Dbl1(V, 0.0)));
  theta_lzd.assign(S, Dbl2(T, Dbl1(D, 0.0)));
}

void modeljst::set_alpha() {
  if (alpha <= 0) alpha = (aveDocLength * 0.05) / (numSentiments * numTopics);
  fill_prior(numSentiments, numTopics, alpha, alpha_lz, alphaSum_l);
}

void modeljst::set_beta() {
  set_word_prior(beta, numSentiments, numTopics, vocabSize, wordLabel, beta_lzw, betaSum_lz);
}

void modeljst::set_gamma() {
  if (gamma <= 0) gamma = (aveDocLength * 0.05) / numSentiments;
  fill_prior(numDocs, numSentiments, gamma, gamma_dl, gammaSum_d);
}

// Adds delta to every count that records a token of word w in document d
// with label l and topic z (used by assign_initial and run_sweeps).
static inline void count_token(modeljst& m, int d, int l, int z, int w, int delta) {
  m.nd[d] += delta;
  m.ndl[d][l] += delta;
  m.ndlz[d][l][z] += delta;
  m.nlzw[l][z][w] += delta;
  m.nlz[l][z] += delta;
}

void modeljst::init_estimate() { assign_initial(*this); }

int modeljst::estimate() {
  // numIters - 1 sweeps: the initial assignment counts as the first iteration.
  const int status = run_sweeps(*this, static_cast<long long>(numIters) - 1);
  if (status == 0) {
    compute_pi_dl();
    compute_theta_lzd();
    compute_phi_lzw();
  }
  return status;
}

void modeljst::drawsample(int d, int w, int& z, int& l) {
  const int S = numSentiments, T = numTopics;
  const double ndd = nd[d] + gammaSum_d[d];
  for (int ll = 0; ll < S; ++ll) {
    const double nld = ndl[d][ll];
    const double aSum = nld + alphaSum_l[ll];
    const double g = nld + gamma_dl[d][ll];
    double* p = p_lz[ll].data();
    const Int2& nw = nlzw[ll];
    const Dbl2& bw = beta_lzw[ll];
    const int* nz = nlz[ll].data();
    const double* bs = betaSum_lz[ll].data();
    const int* cnt = ndlz[d][ll].data();
    const double* al = alpha_lz[ll].data();
    int zz = 0;
    for (; zz + 1 < T; zz += 2) {
      const Dbl2x A = {nw[zz][w] + bw[zz][w], nw[zz + 1][w] + bw[zz + 1][w]};
      const Dbl2x B = {nz[zz] + bs[zz], nz[zz + 1] + bs[zz + 1]};
      const Dbl2x C = {cnt[zz] + al[zz], cnt[zz + 1] + al[zz + 1]};
      const Dbl2x r = A / B * C / aSum * g / ndd;
      p[zz] = r[0];
      p[zz + 1] = r[1];
    }
    for (; zz < T; ++zz)
      p[zz] = (nw[zz][w] + bw[zz][w]) / (nz[zz] + bs[zz]) * (cnt[zz] + al[zz]) / aSum * g / ndd;
  }
  draw_cell(p_lz, S, T, l, z);
}

void modeljst::compute_pi_dl() {
  for (int d = 0; d < numDocs; ++d)
    for (int l = 0; l < numSentiments; ++l)
      pi_dl[d][l] = (ndl[d][l] + gamma_dl[d][l]) / (nd[d] + gammaSum_d[d]);
}

void modeljst::compute_theta_lzd() {
  for (int d = 0; d < numDocs; ++d)
    for (int l = 0; l < numSentiments; ++l)
      for (int z = 0; z < numTopics; ++z)
        theta_lzd[l][z][d] = (ndlz[d][l][z] + alpha_lz[l][z]) / (ndl[d][l] + alphaSum_l[l]);
}

void modeljst::compute_phi_lzw() {
  for (int l = 0; l < numSentiments; ++l)
    for (int z = 0; z < numTopics; ++z)
      for (int w = 0; w < vocabSize; ++w)
        phi_lzw[l][z][w] = (nlzw[l][z][w] + beta_lzw[l][z][w]) / (nlz[l][z] + betaSum_lz[l][z]);
}

Dbl3 modeljst::termScores() {
  const int S = numSentiments, T = numTopics, V = vocabSize;
  Dbl1 geoMean_w(V, 1.0);
  for (int l = 0; l < S; ++l)
    for (int z = 0; z < T; ++z)
      for (int w = 0; w < V; ++w) geoMean_w[w] = geoMean_w[w] * phi_lzw[l][z][w];
  const double e = 1.0 / (S * T);
  for (int w = 0; w < V; ++w) {
    if (geoMean_w[w] >= DBL_MIN) {
      geoMean_w[w] = std::pow(geoMean_w[w], e);
    } else {
      // The product underflowed: the mean of the logs, over the same cells in
      // the same order, does not.
      double s = 0.0;
      for (int l = 0; l < S; ++l)
        for (int z = 0; z < T; ++z) s += std::log(phi_lzw[l][z][w]);
      geoMean_w[w] = std::exp(s / (S * T));
    }
  }
  Dbl3 termScore_lzw(S, Dbl2(T, Dbl1(V, 0.0)));
  for (int l = 0; l < S; ++l)
    for (int z = 0; z < T; ++z)
      for (int w = 0; w < V; ++w)
        termScore_lzw[l][z][w] = phi_lzw[l][z][w] * std::log(phi_lzw[l][z][w] / geoMean_w[w]);
  return termScore_lzw;
}

void modeljst::update_Parameters() {
  const int S = numSentiments, T = numTopics, D = numDocs;
  Int2 counts(T, Int1(D, 0));  // counts[z][d]: tokens of d with topic z under the current label
  for (int l = 0; l < S; ++l) {
    for (int z = 0; z < T; ++z)
      for (int d = 0; d < D; ++d) counts[z][d] = ndlz[d][l][z];
    if (refit_prior_row(counts, alpha_lz[l], alphaSum_l[l])) ++keptPriorRows;
  }
}

// ---- Driver ----------------------------------------------------------------

Rcpp::List jstcpp(arma::SpMat<double>& dtm, Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconWords,
                  Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconLabels, int numSentiments,
                  int numTopics, int numIters, int updateStep, double alpha, double beta,
                  double gamma) {
  Rcpp::List result;
  long long kept = 0;
  {
    modeljst model;
    if (!run_fit(model, dtm, lexiconWords, lexiconLabels, numSentiments, numTopics, numIters,
                 updateStep, alpha, beta, gamma))
      return Rcpp::List();
    const Dbl3 termScore_lzw = model.termScores();
    result = make_result(model.pi_dl, model.theta_lzd, model.phi_lzw, termScore_lzw);
    kept = model.keptPriorRows;
  }
  warn_kept_prior_rows(kept, "topic prior (alpha, one row per sentiment label)", "label");
  return result;
}

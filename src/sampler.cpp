/*
 * Vets the input of a fit and then turns it into the starting state of the sampler.
 * check_fit_input throws on the first problem it meets, and the other functions rely on what it
 * proved: they index and narrow to int without testing again. read_corpus and read_lexicon derive
 * document lengths and word labels, and set_word_prior needs those labels to shape the word prior.
 * During sampling, WordSide caches one word's factors for the current word, while settle_prior_row
 * decides after a prior re-fit whether the new row is kept.
 */
#include "sampler.h"

#include <climits>
#include <sstream>
#include <stdexcept>

#include "memory.h"
#include "numeric.h"

namespace {

const int kMissing = INT_MIN;  // R's NA for integers

// 17 significant digits tell any two doubles apart, so a rejected value is not shown rounded to an
// acceptable one.
std::string format_value(double x) {
  std::ostringstream out;
  out.precision(17);
  out << x;
  return out.str();
}

std::string format_int(int x) { return x == kMissing ? std::string("NA") : std::to_string(x); }

[[noreturn]] void reject(const std::string& message) { throw std::invalid_argument(message); }

// Upper estimate of what one fit allocates: its count tables, the word
// prior, one packed cell per token, the R result and the term-score scratch.
double fit_memory_bytes(double D, double S, double T, double V, double tokens,
                        double docRecordInts, bool reversed) {
  // The sizes arrive as doubles, so these products cannot overflow an integer. With S = 3, T = 5
  // and the model not reversed, K is 15 and per_word is 60 + 24 + 240 + 8 = 332 bytes.
  const double K = S * T;
  const double vector_header = 64.0;  // an R vector's header, rounded up
  const double per_word = 4 * K + 8 * S + 2 * 8 * K + (reversed ? 8 * T : 8);
  // reversed: pi is one vector of S per topic and document, theta T values
  const double per_doc_result = reversed ? T * (vector_header + 8 * S + 8) + 8 * T
                                         : 8 * S + vector_header + 8 * K;
  const double per_doc = 4 * docRecordInts + 4 + 8 + per_doc_result;
  return per_word * V + per_doc * D + 4 * tokens + 2 * vector_header * K + 64.0 * K + 65536.0;
}

// S, T and their product, and the matrix's extents, within the 32-bit counts.
void check_sizes(const DocTermMatrix& dtm, int numSentiments, int numTopics) {
  // An NA is INT_MIN, so this test catches it too, and format_int prints it as NA.
  if (numSentiments < 1)
    reject("`numSentiments` (argument 4) must be at least 1, not " + format_int(numSentiments) +
           ".");
  if (numTopics < 1)
    reject("`numTopics` (argument 5) must be at least 1, not " + format_int(numTopics) + ".");
  // Widened before multiplying: 50000 x 50000 is 2500000000, which would overflow an int before it
  // could be compared.
  const long long ST = static_cast<long long>(numSentiments) * numTopics;
  if (ST > INT_MAX)
    reject("`numSentiments` times `numTopics` must fit a 32-bit integer; " +
           std::to_string(numSentiments) + " x " + std::to_string(numTopics) + " = " +
           std::to_string(ST) + " does not.");

  if (dtm.rows > INT_MAX || dtm.cols > INT_MAX)
    reject("the document-term matrix (argument 1) has " + std::to_string(dtm.rows) + " rows and " +
           std::to_string(dtm.cols) + " columns; each must fit a 32-bit integer.");
}

// The matrix's structure and values; returns its tokens (the truncated row
// sums added up), each row's and their total within the 32-bit counts.
long long check_matrix(const DocTermMatrix& dtm) {
  // Narrowing loses nothing here because check_sizes has already bounded both extents.
  const int D = static_cast<int>(dtm.rows);
  const int V = static_cast<int>(dtm.cols);
  const int* colPtr = dtm.colPtr;
  const int* rowIdx = dtm.rowIdx;
  const double* values = dtm.values;
  // Starting at 0, ending at nnz and never decreasing together keep every i of the loops below
  // within the stored entries. Pointers 0, 3, 2, 4 have valid ends but fail at w = 1.
  bool pointers_ok = colPtr[0] == 0 && colPtr[V] == dtm.nnz;
  for (int w = 0; pointers_ok && w < V; ++w) pointers_ok = colPtr[w] <= colPtr[w + 1];
  if (!pointers_ok)
    reject("the document-term matrix (argument 1) has inconsistent column pointers.");
  std::vector<double> rowSum(D, 0.0);
  for (int w = 0; w < V; ++w) {
    for (int i = colPtr[w]; i < colPtr[w + 1]; ++i) {
      const double x = values[i];
      // Must come before rowSum is indexed with this row.
      if (rowIdx[i] < 0 || rowIdx[i] >= D)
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
    // Tested on the double, before the cast, since converting an out-of-range double to an integer
    // type is undefined. A sum of 2147483647.5 passes and truncates to 2147483647.
    if (rowSum[d] >= 2147483648.0)
      reject("document " + std::to_string(d + 1) + " of the document-term matrix (argument 1) has " +
             format_value(rowSum[d]) + " tokens; at most 2147483647 fit the 32-bit counts.");
    // At most INT_MAX rows of at most INT_MAX tokens each stay below 2^62, so this total cannot
    // overflow before it is tested.
    tokens += static_cast<long long>(rowSum[d]);
  }
  if (tokens > INT_MAX)
    reject("the document-term matrix (argument 1) holds " + std::to_string(tokens) +
           " tokens; at most 2147483647 fit the 32-bit counts.");
  return tokens;
}

// Every lexicon pair: a column index of the matrix and a label of the model.
void check_lexicon(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
                   std::size_t nLabels, int V, int numSentiments) {
  // Surplus labels are accepted and never read; the pairs are counted by nWords.
  if (nLabels < nWords)
    reject("`lexiconLabels` (argument 3) has " + std::to_string(nLabels) +
           " elements, fewer than the " + std::to_string(nWords) + " of `lexiconWords` (argument 2).");
  for (std::size_t k = 0; k < nWords; ++k) {
    const int w = lexiconWords[k];
    if (w == kMissing || w < 0 || w >= V)
      reject("`lexiconWords` (argument 2) must hold column indices from 0 to " +
             std::to_string(V - 1) + "; element " + std::to_string(k + 1) + " is " + format_int(w) +
             ".");
    const int l = lexiconLabels[k];
    if (l == kMissing || l < 0 || l >= numSentiments)
      reject("`lexiconLabels` (argument 3) must hold labels from 0 to " +
             std::to_string(numSentiments - 1) + "; element " + std::to_string(k + 1) + " is " +
             format_int(l) + ".");
  }
}

// A fit whose tables need more memory than the process can still get.
void check_memory(int D, int V, long long tokens, int numSentiments, int numTopics,
                  int docRecordInts, bool reversed) {
  const double need = fit_memory_bytes(D, numSentiments, numTopics, V, static_cast<double>(tokens),
                                       docRecordInts, reversed);
  std::string source;
  const double have = available_memory_bytes(source);
  // An estimate of zero or less in `have` turns the comparison off, and the fit goes ahead.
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

}  // namespace

void check_fit_input(const DocTermMatrix& dtm, const int* lexiconWords, std::size_t nWords,
                     const int* lexiconLabels, std::size_t nLabels, int numSentiments,
                     int numTopics, int docRecordInts, bool reversed) {
  // The order matters: check_matrix and the casts below need the extents bounded, and check_memory
  // needs the token count that check_matrix returns.
  check_sizes(dtm, numSentiments, numTopics);
  const long long tokens = check_matrix(dtm);
  check_lexicon(lexiconWords, nWords, lexiconLabels, nLabels, static_cast<int>(dtm.cols),
                numSentiments);
  check_memory(static_cast<int>(dtm.rows), static_cast<int>(dtm.cols), tokens, numSentiments,
               numTopics, docRecordInts, reversed);
}

void read_corpus(const DocTermMatrix& dtm, std::vector<int>& docLength, double& aveDocLength,
                 std::size_t& numTokens) {
  const int D = static_cast<int>(dtm.rows), V = static_cast<int>(dtm.cols);
  // Row sums in storage order, truncated once per row.
  std::vector<double> rowSum(D, 0.0);
  numTokens = 0;
  for (int w = 0; w < V; ++w)
    for (int i = dtm.colPtr[w]; i < dtm.colPtr[w + 1]; ++i) {
      rowSum[dtm.rowIdx[i]] += dtm.values[i];
      // Truncated per entry, as walk_corpus does, whereas docLength truncates the row's sum.
      // Entries 1.6 and 1.7 in one row add 2 to numTokens but give a length of 3.
      numTokens += static_cast<std::size_t>(static_cast<int>(dtm.values[i]));
    }
  docLength.assign(D, 0);
  // An int is wide enough because check_matrix limits the sum of these same truncated lengths to
  // INT_MAX.
  int total = 0;
  for (int d = 0; d < D; ++d) {
    docLength[d] = static_cast<int>(rowSum[d]);
    total += docLength[d];
  }
  aveDocLength = static_cast<double>(total) / D;
}

void read_lexicon(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
                  int vocabSize, std::vector<int>& wordLabel) {
  // Valid labels start at 0, so a negative value can mark a word as still unlabelled, which is how
  // the loop below lets the first pair win.
  wordLabel.assign(vocabSize, -1);
  for (std::size_t k = 0; k < nWords; ++k)
    if (wordLabel[lexiconWords[k]] < 0) wordLabel[lexiconWords[k]] = lexiconLabels[k];
}

void set_word_prior(double& beta, int numSentiments, int vocabSize,
                    const std::vector<int>& wordLabel, std::vector<double>& beta_wl,
                    std::vector<double>& betaSum_l) {
  const int S = numSentiments, V = vocabSize;
  // beta is a reference, so the caller sees the replacement value as well.
  if (beta <= 0) beta = 0.01;
  // a word outside the lexicon has all of its prior mass under every label; a
  // lexicon word 90% under its own label and the rest shared by the others
  beta_wl.assign(static_cast<std::size_t>(V) * S, 0.0);
  for (int w = 0; w < V; ++w)
    for (int l = 0; l < S; ++l) {
      // With S = 3 and beta = 0.01, a lexicon word gets 0.009 under its own label and 0.0005 under
      // each of the other two. With S = 1 the sole label is the word's own, so the division by S -
      // 1 is not evaluated.
      const double weight =
          wordLabel[w] < 0 ? 1.0 : (l == wordLabel[w] ? 0.9 : 0.1 / (S - 1));
      beta_wl[static_cast<std::size_t>(w) * S + l] = beta * weight;
    }
  betaSum_l.assign(S, 0.0);
  for (int l = 0; l < S; ++l) {
    double sum = 0.0;
    for (int w = 0; w < V; ++w) sum += beta_wl[static_cast<std::size_t>(w) * S + l];
    betaSum_l[l] = sum;
  }
}

// Allocates and zeroes the counts but leaves beta_wl and betaSum_lz alone; both must be filled
// before begin_word. The padding of factor follows from the groups of four: with T = 5 and K = 15
// the last group starts at cell 14 and reaches cell 17, which is K + 2.
void WordSide::size(int numSentiments, int numTopics, int vocabSize) {
  S = numSentiments;
  T = numTopics;
  K = S * T;
  V = vocabSize;
  nlzw.reset(static_cast<std::size_t>(V) * K);
  nlz.assign(K, 0);
  // three past the end for the last group of four of the weight loops
  factor.reset(static_cast<std::size_t>(K) + 3);
  beta_c.reset(K);
  word = -1;
}

// Recomputes every cell, because nlz has moved on while other words were current. Afterwards a
// change to the counts of cell c makes factor[c] stale until refresh(c) is called.
void WordSide::begin_word(int w) {
  word = w;
  const double* beta_w = beta_wl.data() + static_cast<std::size_t>(w) * S;
  for (int c = 0; c < K; ++c) {
    // Set before refresh, which reads it. c / T recovers the label from the packed cell: with T =
    // 5, cell 7 is label 1, topic 2.
    beta_c[c] = beta_w[c / T];
    refresh(c);
  }
}

bool settle_prior_row(double* prior, const double* before, int K, double& sum) {
  double fitted = 0.0;
  bool finite = true;
  for (int k = 0; k < K; ++k) {
    fitted += prior[k];
    finite = finite && std::isfinite(prior[k]);
  }
  // The sum needs its own test: two finite values of 1e308 already add up to infinity.
  if (!finite || !std::isfinite(fitted)) {
    // `sum` is left untouched on this path, so it still belongs to the restored values.
    std::copy(before, before + K, prior);
    return true;
  }
  sum = fitted;
  return false;
}

#include "jst.h"

void modeljst::init(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
                    const SamplerHost& host) {
  numDocs = static_cast<int>(dtm->rows);
  vocabSize = static_cast<int>(dtm->cols);
  read_corpus(*dtm, docLength, aveDocLength, numTokens);
  read_lexicon(lexiconWords, nWords, lexiconLabels, vocabSize, wordLabel);
  init_parameters();
  init_estimate(host);
}

void modeljst::init_parameters() {
  numCells = numSentiments * numTopics;
  cell.reset(numTokens);
  const int T = numTopics;
  docs.size(numDocs, numCells, numSentiments, [T](int c) { return c / T; });
  words.size(numSentiments, T, vocabSize);
  p_lz.reset(numCells);
  labelSum.reset(numSentiments);
  labelPrior.reset(numSentiments);
  set_alpha();
  set_beta();
  set_gamma();
}

void modeljst::set_alpha() {
  if (alpha <= 0) alpha = (aveDocLength * 0.05) / (numSentiments * numTopics);
  alpha_lz.assign(static_cast<std::size_t>(numCells) + 3, alpha);
  alphaSum_l.assign(numSentiments, repeated_sum(alpha, numTopics));
}

void modeljst::set_beta() {
  std::vector<double> betaSum_l;
  set_word_prior(beta, numSentiments, vocabSize, wordLabel, words.beta_wl, betaSum_l);
  words.betaSum_lz.resize(numCells);
  for (int c = 0; c < numCells; ++c) words.betaSum_lz[c] = betaSum_l[c / numTopics];
}

void modeljst::set_gamma() {
  if (gamma <= 0) gamma = (aveDocLength * 0.05) / numSentiments;
  gammaSum = repeated_sum(gamma, numSentiments);
}

void modeljst::init_estimate(const SamplerHost& host) { assign_initial(*this, *dtm, host); }

long long modeljst::estimate(const SamplerHost& host) {
  // numIters - 1 sweeps: the initial assignment counts as the first iteration.
  return run_sweeps(*this, *dtm, host, static_cast<long long>(numIters) - 1);
}

// Weight of cell (l, z), with the token's own counts taken out:
// P(w | l, z) * P(z | d, l) * P(l | d), formed strictly left to right as
// ((((nlzw + beta) / (nlz + betaSum) * (ndlz + alpha)) / (ndl + alphaSum)) * (ndl + gamma)) / (nd + gammaSum),
// the first quotient being the word's cached factor.
VELMORA_WEIGHT_LOOP int modeljst::draw(int d, double u) {
  const int S = numSentiments;
  const int* ndlz = docs.record(d);
  const int* ndl = ndlz + numCells + 1;
  const double F = ndlz[numCells] + gammaSum;
  double* Dl = labelSum.data();
  double* El = labelPrior.data();
  for (int l = 0; l < S; ++l) {
    Dl[l] = ndl[l] + alphaSum_l[l];
    El[l] = ndl[l] + gamma;
  }
  const double* f = words.factor.data();
  const double* al = alpha_lz.data();
  const auto weight = [&](Dbl4& w, int l, int, int c) VELMORA_INLINE_LAMBDA {
    Dbl4 fw, n, a;
    load4(fw, f + c);
    load_counts4(n, ndlz + c);
    load4(a, al + c);
    w = fw * (n + a) / Dl[l] * El[l] / F;
  };
  return draw_cells(S, numTopics, p_lz.data(), u, weight);
}

void modeljst::compute_pi_dl(double* const* pi) const {
  for (int d = 0; d < numDocs; ++d) {
    const int* r = docs.record(d);
    const int* ndl = r + numCells + 1;
    for (int l = 0; l < numSentiments; ++l) pi[d][l] = (ndl[l] + gamma) / (r[numCells] + gammaSum);
  }
}

void modeljst::compute_theta_lzd(double* const* theta) const {
  for (int d = 0; d < numDocs; ++d) {
    const int* ndlz = docs.record(d);
    const int* ndl = ndlz + numCells + 1;
    for (int c = 0; c < numCells; ++c)
      theta[c][d] = (ndlz[c] + alpha_lz[c]) / (ndl[c / numTopics] + alphaSum_l[c / numTopics]);
  }
}

void modeljst::compute_phi_lzw(double* const* phi) const {
  const int T = numTopics;
  words.compute_phi(phi, [T](int l, int z) { return l * T + z; });
}

void modeljst::termScores(double* const* phi, double* const* termScore) const {
  const int K = numCells, V = vocabSize;
  // geoMean_w[w]: geometric mean of word w's probability over all cells
  std::vector<double> geoMean_w(V, 1.0);
  for (int c = 0; c < K; ++c)
    for (int w = 0; w < V; ++w) geoMean_w[w] = geoMean_w[w] * phi[c][w];
  for (int w = 0; w < V; ++w)
    geoMean_w[w] = geometric_mean(geoMean_w[w], K, [&]() {
      double s = 0.0;
      for (int c = 0; c < K; ++c) s += std::log(phi[c][w]);
      return s;
    });
  for (int c = 0; c < K; ++c)
    for (int w = 0; w < V; ++w) termScore[c][w] = phi[c][w] * std::log(phi[c][w] / geoMean_w[w]);
}

void modeljst::update_Parameters() {
  const int S = numSentiments, T = numTopics;
  // row l, category z: the tokens of each document with topic z under label l
  keptPriorRows += refit_prior_rows(docs, S, T, alpha_lz.data(), alphaSum_l.data(),
                                    [T](int l, int z) { return l * T + z; });
}

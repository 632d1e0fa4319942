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
  docs.size(numDocs, numCells, numSentiments);
  words.size(numSentiments, numTopics, vocabSize);
  p_lz.reset(numCells);
  set_alpha();
  set_beta();
  set_gamma();
}

void modeljst::set_alpha() {
  if (alpha <= 0) alpha = (aveDocLength * 0.05) / (numSentiments * numTopics);
  alpha_lz.assign(numCells, alpha);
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
  const int S = numSentiments, T = numTopics;
  const int* ndlz = docs.record(d);
  const int* ndl = ndlz + numCells + 1;
  const double F = ndlz[numCells] + gammaSum;
  const double* f = words.factor.data();
  const double* al = alpha_lz.data();
  double* p = p_lz.data();
  RunningSum sum;  // running sums in cell order, formed as the weights come
  for (int l = 0; l < S; ++l) {
    const double Dl = ndl[l] + alphaSum_l[l];
    const double E = ndl[l] + gamma;
    const int base = l * T;
    int z = 0;
    for (; z + 4 <= T; z += 4) {
      const int c = base + z;
      const Dbl4 fw = {f[c], f[c + 1], f[c + 2], f[c + 3]};
      const Dbl4 C = {ndlz[c] + al[c], ndlz[c + 1] + al[c + 1], ndlz[c + 2] + al[c + 2],
                      ndlz[c + 3] + al[c + 3]};
      sum.add(p + c, fw * C / Dl * E / F);
    }
    for (; z < T; ++z) {
      const int c = base + z;
      sum.add(p + c, f[c] * (ndlz[c] + al[c]) / Dl * E / F);
    }
  }
  return search_cell(p, numCells, u * sum.total);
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

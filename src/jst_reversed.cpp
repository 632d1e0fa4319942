#include "jst_reversed.h"

void modeljstrev::init(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
                       const SamplerHost& host) {
  numDocs = static_cast<int>(dtm->rows);
  vocabSize = static_cast<int>(dtm->cols);
  read_corpus(*dtm, docLength, aveDocLength, numTokens);
  read_lexicon(lexiconWords, nWords, lexiconLabels, vocabSize, wordLabel);
  init_parameters();
  init_estimate(host);
}

void modeljstrev::init_parameters() {
  numCells = numSentiments * numTopics;
  cell.reset(numTokens);
  docs.size(numDocs, numCells, numTopics);
  words.size(numSentiments, numTopics, vocabSize);
  p_lz.reset(numCells);
  topicSum.reset(numTopics);
  topicPrior.reset(numTopics);
  set_alpha();
  set_beta();
  set_gamma();
}

void modeljstrev::set_alpha() {
  if (alpha <= 0) alpha = (aveDocLength * 0.05) / numTopics;
  alphaSum = repeated_sum(alpha, numTopics);
}

void modeljstrev::set_beta() {
  std::vector<double> betaSum_l;
  set_word_prior(beta, numSentiments, vocabSize, wordLabel, words.beta_wl, betaSum_l);
  words.betaSum_lz.resize(numCells);
  for (int c = 0; c < numCells; ++c) words.betaSum_lz[c] = betaSum_l[c / numTopics];
}

void modeljstrev::set_gamma() {
  const int S = numSentiments, T = numTopics;
  if (gamma <= 0) gamma = (aveDocLength * 0.05) / (T * S);
  gamma_zl.assign(static_cast<std::size_t>(T) * S, gamma);
  gammaSum_z.assign(T, repeated_sum(gamma, S));
  gamma_lz.assign(numCells, gamma);
}

// The label is drawn before the topic here too, although the model draws the
// topic first.
void modeljstrev::init_estimate(const SamplerHost& host) { assign_initial(*this, *dtm, host); }

long long modeljstrev::estimate(const SamplerHost& host) {
  // numIters sweeps after the initial assignment.
  return run_sweeps(*this, *dtm, host, numIters);
}

// Weight of cell (l, z), with the token's own counts taken out:
// P(w | l, z) * P(l | d, z) * P(z | d), formed strictly left to right as
// ((((nlzw + beta) / (nlz + betaSum) * (ndlz + gamma_zl)) / (ndz + gammaSum_z)) * (ndz + alpha)) / (nd + alphaSum),
// the first quotient being the word's cached factor; the two sums over the
// document's topic counts do not depend on the label and are formed once.
VELMORA_WEIGHT_LOOP int modeljstrev::draw(int d, double u) {
  const int S = numSentiments, T = numTopics;
  const int* ndlz = docs.record(d);
  const int* ndz = ndlz + numCells + 1;
  const double F = ndlz[numCells] + alphaSum;
  double* Dz = topicSum.data();
  double* Ez = topicPrior.data();
  for (int z = 0; z < T; ++z) {
    Dz[z] = ndz[z] + gammaSum_z[z];
    Ez[z] = ndz[z] + alpha;
  }
  const double* f = words.factor.data();
  const double* g = gamma_lz.data();
  double* p = p_lz.data();
  RunningSum sum;  // running sums in cell order, formed as the weights come
  for (int l = 0; l < S; ++l) {
    const int base = l * T;
    int z = 0;
    for (; z + 4 <= T; z += 4) {
      const int c = base + z;
      const Dbl4 fw = {f[c], f[c + 1], f[c + 2], f[c + 3]};
      const Dbl4 C = {ndlz[c] + g[c], ndlz[c + 1] + g[c + 1], ndlz[c + 2] + g[c + 2],
                      ndlz[c + 3] + g[c + 3]};
      const Dbl4 Dv = {Dz[z], Dz[z + 1], Dz[z + 2], Dz[z + 3]};
      const Dbl4 Ev = {Ez[z], Ez[z + 1], Ez[z + 2], Ez[z + 3]};
      sum.add(p + c, fw * C / Dv * Ev / F);
    }
    for (; z < T; ++z) {
      const int c = base + z;
      sum.add(p + c, f[c] * (ndlz[c] + g[c]) / Dz[z] * Ez[z] / F);
    }
  }
  return search_cell(p, numCells, u * sum.total);
}

void modeljstrev::compute_pi_zdl(double* const* pi) const {
  const int S = numSentiments, T = numTopics;
  for (int d = 0; d < numDocs; ++d) {
    const int* ndlz = docs.record(d);
    const int* ndz = ndlz + numCells + 1;
    for (int l = 0; l < S; ++l)
      for (int z = 0; z < T; ++z)
        pi[z][static_cast<std::size_t>(d) * S + l] =
            (ndlz[l * T + z] + gamma_zl[z * S + l]) / (ndz[z] + gammaSum_z[z]);
  }
}

void modeljstrev::compute_theta_zd(double* const* theta) const {
  for (int d = 0; d < numDocs; ++d) {
    const int* r = docs.record(d);
    const int* ndz = r + numCells + 1;
    for (int z = 0; z < numTopics; ++z) theta[z][d] = (ndz[z] + alpha) / (r[numCells] + alphaSum);
  }
}

void modeljstrev::compute_phi_zlw(double* const* phi) const {
  const int S = numSentiments;
  words.compute_phi(phi, [S](int l, int z) { return z * S + l; });
}

void modeljstrev::termScores(double* const* phi, double* const* termScore) const {
  const int S = numSentiments, T = numTopics, V = vocabSize;
  // geoMean[w]: geometric mean of word w's probability over the labels of the topic
  std::vector<double> geoMean(V);
  for (int z = 0; z < T; ++z) {
    double* const* row = phi + static_cast<std::size_t>(z) * S;
    for (int w = 0; w < V; ++w) {
      double product = 1.0;
      for (int l = 0; l < S; ++l) product *= row[l][w];
      geoMean[w] = geometric_mean(product, S, [&]() {
        double s = 0.0;
        for (int l = 0; l < S; ++l) s += std::log(row[l][w]);
        return s;
      });
    }
    for (int l = 0; l < S; ++l) {
      const double* ph = row[l];
      double* out = termScore[z * S + l];
      for (int w = 0; w < V; ++w) out[w] = ph[w] * std::log(ph[w] / geoMean[w]);
    }
  }
}

void modeljstrev::update_Parameters() {
  const int S = numSentiments, T = numTopics;
  // row z, category l: the tokens of each document with label l under topic z
  keptPriorRows += refit_prior_rows(docs, T, S, gamma_zl.data(), gammaSum_z.data(),
                                    [T](int z, int l) { return l * T + z; });
  for (int z = 0; z < T; ++z)
    for (int l = 0; l < S; ++l) gamma_lz[l * T + z] = gamma_zl[static_cast<std::size_t>(z) * S + l];
}

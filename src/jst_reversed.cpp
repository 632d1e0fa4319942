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
  const int T = numTopics;
  docs.size(numDocs, numCells, T, [T](int c) { return c % T; });
  words.size(numSentiments, T, vocabSize);
  p_lz.reset(numCells);
  topicSum.reset((T + 3) / 4 * 4);
  topicPrior.reset((T + 3) / 4 * 4);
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
  gammaSum_z.resize((T + 3) / 4 * 4, 1.0);
  gamma_lz.assign(static_cast<std::size_t>(numCells) + 3, gamma);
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
  const int T = numTopics;
  const int* ndlz = docs.record(d);
  const int* ndz = ndlz + numCells + 1;
  const double F = ndlz[numCells] + alphaSum;
  double* Dz = topicSum.data();
  double* Ez = topicPrior.data();
  const double* gs = gammaSum_z.data();
  // in whole groups of four, so that the loads below meet stores of their own size
  for (int z = 0; z < T; z += 4) {
    Dbl4 n, sum;
    load_counts4(n, ndz + z);
    load4(sum, gs + z);
    store4(Dz + z, n + sum);
    store4(Ez + z, n + alpha);
  }
  const double* f = words.factor.data();
  const double* g = gamma_lz.data();
  const auto weight = [&](Dbl4& w, int, int z, int c) VELMORA_INLINE_LAMBDA {
    Dbl4 fw, n, gl, Dv, Ev;
    load4(fw, f + c);
    load_counts4(n, ndlz + c);
    load4(gl, g + c);
    load4(Dv, Dz + z);
    load4(Ev, Ez + z);
    w = fw * (n + gl) / Dv * Ev / F;
  };
  return draw_cells(numSentiments, T, p_lz.data(), u, weight);
}

void modeljstrev::compute_pi_zdl(double* const* pi) const {
  const int S = numSentiments, T = numTopics, D = numDocs;
  for (int d = 0; d < D; ++d) {
    const int* ndlz = docs.record(d);
    const int* ndz = ndlz + numCells + 1;
    for (int l = 0; l < S; ++l)
      for (int z = 0; z < T; ++z)
        pi[static_cast<std::size_t>(z) * D + d][l] =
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

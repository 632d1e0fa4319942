#include "jst_reversed.h"

#include <cfloat>
#include <cmath>

void modeljstrev::init(const IntegerVec& lexiconWords, const IntegerVec& lexiconLabels) {
  read_corpus(*dtm, numDocs, vocabSize, docLength, aveDocLength);
  read_lexicon(lexiconWords, lexiconLabels, wordLabel);
  init_parameters();
  init_estimate();
}

void modeljstrev::init_parameters() {
  const int D = numDocs, S = numSentiments, T = numTopics, V = vocabSize;
  size_assignments(docLength, z_dn, l_dn);
  nd.assign(D, 0);
  ndz.assign(D, Int1(T, 0));
  ndlz.assign(D, Int2(S, Int1(T, 0)));
  nlz.assign(S, Int1(T, 0));
  nlzw.assign(S, Int2(T, Int1(V, 0)));
  p_lz.assign(S, Dbl1(T, 0.0));
  set_alpha();
  set_beta();
  set_gamma();
  pi_zdl.assign(T, Dbl2(D, Dbl1(S, 0.0)));
  theta_zd.assign(T, Dbl1(D, 0.0));
  phi_zlw.assign(T, Dbl2(S, Dbl1(V, 0.0)));
}

void modeljstrev::set_alpha() {
  if (alpha <= 0) alpha = (aveDocLength * 0.05) / numTopics;
  fill_prior(numDocs, numTopics, alpha, alpha_dz, alphaSum_d);
}

void modeljstrev::set_beta() {
  set_word_prior(beta, numSentiments, numTopics, vocabSize, wordLabel, beta_lzw, betaSum_lz);
}

void modeljstrev::set_gamma() {
  if (gamma <= 0) gamma = (aveDocLength * 0.05) / (numTopics * numSentiments);
  fill_prior(numTopics, numSentiments, gamma, gamma_zl, gammaSum_z);
}

// Adds delta to every count that records a token of word w in document d
// with label l and topic z (used by assign_initial and run_sweeps).
static inline void count_token(modeljstrev& m, int d, int l, int z, int w, int delta) {
  m.nd[d] += delta;
  m.ndz[d][z] += delta;
  m.ndlz[d][l][z] += delta;
  m.nlzw[l][z][w] += delta;
  m.nlz[l][z] += delta;
}

// The label is drawn before the topic here too, although the model draws the
// topic first.
void modeljstrev::init_estimate() { assign_initial(*this); }

int modeljstrev::estimate() {
  // numIters sweeps after the initial assignment.
  const int status = run_sweeps(*this, numIters);
  if (status == 0) {
    compute_pi_zdl();
    compute_theta_zd();
    compute_phi_zlw();
  }
  return status;
}

void modeljstrev::drawsample(int d, int w, int& z, int& l) {
  const int S = numSentiments, T = numTopics;
  const double ndd = nd[d] + alphaSum_d[d];
  const int* ndzd = ndz[d].data();
  const double* ad = alpha_dz[d].data();
  const double* gs = gammaSum_z.data();
  for (int ll = 0; ll < S; ++ll) {
    double* p = p_lz[ll].data();
    const Int2& nw = nlzw[ll];
    const Dbl2& bw = beta_lzw[ll];
    const int* nz = nlz[ll].data();
    const double* bs = betaSum_lz[ll].data();
    const int* cnt = ndlz[d][ll].data();
    int zz = 0;
    for (; zz + 1 < T; zz += 2) {
      const Dbl2x A = {nw[zz][w] + bw[zz][w], nw[zz + 1][w] + bw[zz + 1][w]};
      const Dbl2x B = {nz[zz] + bs[zz], nz[zz + 1] + bs[zz + 1]};
      const Dbl2x C = {cnt[zz] + gamma_zl[zz][ll], cnt[zz + 1] + gamma_zl[zz + 1][ll]};
      const Dbl2x Dz = {ndzd[zz] + gs[zz], ndzd[zz + 1] + gs[zz + 1]};
      const Dbl2x E = {ndzd[zz] + ad[zz], ndzd[zz + 1] + ad[zz + 1]};
      const Dbl2x r = A / B * C / Dz * E / ndd;
      p[zz] = r[0];
      p[zz + 1] = r[1];
    }
    for (; zz < T; ++zz)
      p[zz] = (nw[zz][w] + bw[zz][w]) / (nz[zz] + bs[zz]) * (cnt[zz] + gamma_zl[zz][ll]) /
              (ndzd[zz] + gs[zz]) * (ndzd[zz] + ad[zz]) / ndd;
  }
  draw_cell(p_lz, S, T, l, z);
}

void modeljstrev::compute_pi_zdl() {
  for (int d = 0; d < numDocs; ++d)
    for (int l = 0; l < numSentiments; ++l)
      for (int z = 0; z < numTopics; ++z)
        pi_zdl[z][d][l] = (ndlz[d][l][z] + gamma_zl[z][l]) / (ndz[d][z] + gammaSum_z[z]);
}

void modeljstrev::compute_theta_zd() {
  for (int d = 0; d < numDocs; ++d)
    for (int z = 0; z < numTopics; ++z)
      theta_zd[z][d] = (ndz[d][z] + alpha_dz[d][z]) / (nd[d] + alphaSum_d[d]);
}

void modeljstrev::compute_phi_zlw() {
  for (int l = 0; l < numSentiments; ++l)
    for (int z = 0; z < numTopics; ++z)
      for (int w = 0; w < vocabSize; ++w)
        phi_zlw[z][l][w] = (nlzw[l][z][w] + beta_lzw[l][z][w]) / (nlz[l][z] + betaSum_lz[l][z]);
}

Dbl3 modeljstrev::termScores() {
  const int S = numSentiments, T = numTopics, V = vocabSize;
  // geoMean_wz[w][z]: geometric mean of word w over the labels of topic z
  Dbl2 geoMean_wz(V, Dbl1(T, 1.0));
  const double e = 1.0 / S;
  for (int w = 0; w < V; ++w)
    for (int z = 0; z < T; ++z) {
      double product = 1.0;
      for (int l = 0; l < S; ++l) product *= phi_zlw[z][l][w];
      if (product >= DBL_MIN) {
        geoMean_wz[w][z] = std::pow(product, e);
      } else {
        // The product underflowed: the mean of the logs does not.
        double s = 0.0;
        for (int l = 0; l < S; ++l) s += std::log(phi_zlw[z][l][w]);
        geoMean_wz[w][z] = std::exp(s / S);
      }
    }
  Dbl3 termScore_zlw(T, Dbl2(S, Dbl1(V, 0.0)));
  for (int z = 0; z < T; ++z)
    for (int l = 0; l < S; ++l)
      for (int w = 0; w < V; ++w)
        termScore_zlw[z][l][w] = phi_zlw[z][l][w] * std::log(phi_zlw[z][l][w] / geoMean_wz[w][z]);
  return termScore_zlw;
}

void modeljstrev::update_Parameters() {
  const int S = numSentiments, T = numTopics, D = numDocs;
  Int2 counts(S, Int1(D, 0));  // counts[l][d]: tokens of d with label l under the current topic
  for (int z = 0; z < T; ++z) {
    for (int l = 0; l < S; ++l)
      for (int d = 0; d < D; ++d) counts[l][d] = ndlz[d][l][z];
    if (refit_prior_row(counts, gamma_zl[z], gammaSum_z[z])) ++keptPriorRows;
  }
}

Rcpp::List jstcppreversed(arma::SpMat<double>& dtm,
                          Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconWords,
                          Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconLabels,
                          int numSentiments, int numTopics, int numIters, int updateStep,
                          double alpha, double beta, double gamma) {
  Rcpp::List result;
  long long kept = 0;
  {
    modeljstrev model;
    if (!run_fit(model, dtm, lexiconWords, lexiconLabels, numSentiments, numTopics, numIters,
                 updateStep, alpha, beta, gamma))
      return Rcpp::List();
    const Dbl3 termScore_zlw = model.termScores();
    result = make_result(model.pi_zdl, model.theta_zd, model.phi_zlw, termScore_zlw);
    kept = model.keptPriorRows;
  }
  warn_kept_prior_rows(kept, "label prior (gamma, one row per topic)", "topic");
  return result;
}

// The reversed joint sentiment-topic model (topic, then label given topic,
// then word). Intake, the word prior and the sampling machinery come from jst.h.
#ifndef VELMORA_JST_REVERSED_H
#define VELMORA_JST_REVERSED_H

#include "jst.h"

class modeljstrev {
 public:
  int numIters;
  int numTopics;       // T
  int numSentiments;   // S
  int numDocs;         // D
  int vocabSize;       // V
  int updateStep;      // sweeps between re-estimations of gamma_zl; <= 0 never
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
  Int2 ndz;    // ndz[d][z]: tokens of d with topic z, D x T
  Int3 ndlz;   // ndlz[d][l][z]: tokens of d with label l and topic z, D x S x T
  Int3 nlzw;   // nlzw[l][z][w]: occurrences of w with label l and topic z, S x T x V
  Int2 nlz;    // nlz[l][z]: tokens with label l and topic z, S x T
  Dbl2 p_lz;   // sampler scratch: weights, then running sums, S x T

  Dbl2 alpha_dz;    // topic prior per document, D x T
  Dbl1 alphaSum_d;  // row sums of alpha_dz, size D
  Dbl3 beta_lzw;    // word prior per label and topic, S x T x V
  Dbl2 betaSum_lz;  // row sums of beta_lzw, S x T
  Dbl2 gamma_zl;    // label prior per topic, T x S
  Dbl1 gammaSum_z;  // row sums of gamma_zl, size T

  Dbl3 pi_zdl;    // label distribution per topic and document, T x D x S
  Dbl2 theta_zd;  // topic distribution of each document, T x D
  Dbl3 phi_zlw;   // word distribution per topic and label, T x S x V

  long long keptPriorRows;  // re-fitted rows of gamma_zl that kept their old values

  modeljstrev()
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
  void compute_pi_zdl();
  void compute_theta_zd();
  void compute_phi_zlw();
  Dbl3 termScores();
  void update_Parameters();
};

Rcpp::List jstcppreversed(arma::SpMat<double>& dtm,
                          Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconWords,
                          Rcpp::Vector<13, Rcpp::PreserveStorage>& lexiconLabels,
                          int numSentiments, int numTopics, int numIters, int updateStep,
                          double alpha, double beta, double gamma);

#endif

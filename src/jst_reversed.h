// The reversed joint sentiment-topic model: a token draws a topic from its
// document, then a label given the topic, then the word given both. The
// corpus intake, the word side and the sampling machinery are shared with the
// JST model (sampler.h).
#ifndef VELMORA_JST_REVERSED_H
#define VELMORA_JST_REVERSED_H

#include "sampler.h"

class modeljstrev {
 public:
  int numIters = 0;
  int numTopics = 0;      // T
  int numSentiments = 0;  // S
  int numDocs = 0;        // D
  int vocabSize = 0;      // V
  int updateStep = 0;     // sweeps between re-estimations of gamma_zl; <= 0 never
  double aveDocLength = 0.0;
  double alpha = 0.0;
  double beta = 0.0;
  double gamma = 0.0;
  const DocTermMatrix* dtm = nullptr;

  std::vector<int> docLength;  // docLength[d]: truncated row sum of d, D
  std::vector<int> wordLabel;  // wordLabel[w]: lexicon label of w, -1 for none, V
  std::size_t numTokens = 0;   // tokens the walk meets
  int numCells = 0;            // K = S * T

  Flat<int> cell;         // cell[t]: packed cell l * T + z of token t in walk order, numTokens
  DocRecords docs;        // per document: ndlz[K], nd, ndz[T] (tokens per topic), D records
  WordSide words;         // nlzw [V][K], nlz [K], the word prior and the word's factors
  Flat<double> p_lz;        // draw scratch: running sums, K
  Flat<double> topicSum;    // draw scratch: ndz + gammaSum_z per topic of the document, T up to 4s
  Flat<double> topicPrior;  // draw scratch: ndz + alpha per topic of the document, T up to 4s

  double alphaSum = 0.0;           // the topic prior is alpha in every cell; this is its row sum
  std::vector<double> gamma_zl;    // gamma_zl[z * S + l]: label prior of topic z, T x S
  std::vector<double> gammaSum_z;  // gammaSum_z[z]: row sums of gamma_zl, T (then 1.0 up to 4s)
  std::vector<double> gamma_lz;    // gamma_lz[c]: gamma_zl read label first, K (then 3 of gamma)

  long long keptPriorRows = 0;  // re-fitted rows of gamma_zl that kept their old values

  void init(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
            const SamplerHost& host);
  void init_parameters();
  void set_alpha();
  void set_beta();
  void set_gamma();
  void init_estimate(const SamplerHost& host);
  // 0 when every sweep ran, else the number of the sweep a user interrupt stopped
  long long estimate(const SamplerHost& host);
  // Estimates, written where the caller says: pi[z * D + d][l], theta[z][d],
  // phi[z * S + l][w], and termScore[z * S + l][w] from phi.
  void compute_pi_zdl(double* const* pi) const;
  void compute_theta_zd(double* const* theta) const;
  void compute_phi_zlw(double* const* phi) const;
  void termScores(double* const* phi, double* const* termScore) const;
  void update_Parameters();

  // The sampler's view of one token (see run_sweeps).
  void count(int d, int w, int c, int delta) {
    docs.count(d, c, delta);
    words.count(w, c, delta);
  }
  void begin_word(int w) { words.begin_word(w); }
  void prefetch(int d) const { docs.prefetch(d); }
  void remove(int d, int w, int c) {
    count(d, w, c, -1);
    words.refresh(c);
  }
  void add(int d, int w, int c) {
    count(d, w, c, 1);
    words.refresh(c);
  }
  int draw(int d, double u);
};

#endif

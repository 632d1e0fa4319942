// The joint sentiment-topic model: a token draws a label from its document,
// then a topic given the label, then the word given both.
#ifndef VELMORA_JST_H
#define VELMORA_JST_H

#include "sampler.h"

class modeljst {
 public:
  int numIters = 0;
  int numTopics = 0;      // T
  int numSentiments = 0;  // S
  int numDocs = 0;        // D
  int vocabSize = 0;      // V
  int updateStep = 0;     // sweeps between re-estimations of alpha_lz; <= 0 never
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
  DocRecords docs;        // per document: ndlz[K], nd, ndl[S] (tokens per label), D records
  WordSide words;         // nlzw [V][K], nlz [K], the word prior and the word's factors
  Flat<double> p_lz;      // draw scratch: running sums, K
  Flat<double> labelSum;    // draw scratch: ndl + alphaSum_l per label of the document, S
  Flat<double> labelPrior;  // draw scratch: ndl + gamma per label of the document, S

  std::vector<double> alpha_lz;    // alpha_lz[c]: topic prior of cell c, K (then 3 of alpha)
  std::vector<double> alphaSum_l;  // alphaSum_l[l]: row sums of alpha_lz, S
  double gammaSum = 0.0;           // the label prior is gamma in every cell; this is its row sum

  long long keptPriorRows = 0;  // re-fitted rows of alpha_lz that kept their old values

  void init(const int* lexiconWords, std::size_t nWords, const int* lexiconLabels,
            const SamplerHost& host);
  void init_parameters();
  void set_alpha();
  void set_beta();
  void set_gamma();
  void init_estimate(const SamplerHost& host);
  // 0 when every sweep ran, else the number of the sweep a user interrupt stopped
  long long estimate(const SamplerHost& host);
  // Estimates, written where the caller says: pi[d][l], theta[l * T + z][d],
  // phi[l * T + z][w], and termScore[l * T + z][w] from phi.
  void compute_pi_dl(double* const* pi) const;
  void compute_theta_lzd(double* const* theta) const;
  void compute_phi_lzw(double* const* phi) const;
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

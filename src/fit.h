// The R side of a fit, shared by both models: the corpus argument read in
// place, R's generator and progress bar as the sampler's host, the result
// list allocated under unwind protection, and the drivers.
#ifndef VELMORA_FIT_H
#define VELMORA_FIT_H

#include <RcppArmadillo.h>

#include "sampler.h"

typedef Rcpp::Vector<13, Rcpp::PreserveStorage> IntegerVec;

// The document-term matrix argument, converted as the sparse-matrix importer
// converts it (same classes, same order of tests, same messages). A
// dgCMatrix, which is what the package's R functions pass, is read where it
// lies; any other class is imported into a compressed-column copy.
class CorpusInput {
 public:
  explicit CorpusInput(SEXP x);
  const DocTermMatrix& matrix() const { return view_; }

 private:
  DocTermMatrix view_;
  Rcpp::IntegerVector i_, p_;    // the dgCMatrix slots, kept alive
  Rcpp::NumericVector x_;
  arma::SpMat<double> copy_;     // any other class
  std::vector<int> rows_, cols_;
};

Rcpp::List jstcpp(const DocTermMatrix& dtm, IntegerVec& lexiconWords, IntegerVec& lexiconLabels,
                  int numSentiments, int numTopics, int numIters, int updateStep, double alpha,
                  double beta, double gamma);

Rcpp::List jstcppreversed(const DocTermMatrix& dtm, IntegerVec& lexiconWords,
                          IntegerVec& lexiconLabels, int numSentiments, int numTopics,
                          int numIters, int updateStep, double alpha, double beta, double gamma);

#endif

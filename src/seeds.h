// Seed-word selection: positions of the largest word scores.
#ifndef VELMORA_SEEDS_H
#define VELMORA_SEEDS_H

#include <Rcpp.h>

// 1-based positions of the N largest values of x, largest first; ties go to
// the later position.
Rcpp::NumericVector topNwordSeeds(Rcpp::NumericVector& x, int N);

#endif

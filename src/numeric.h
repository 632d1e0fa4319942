// Numerical routines: the Dirichlet-multinomial (Polya) prior fit, digamma,
// and a small library of special functions with reference tables.
// Nothing here depends on R, so the native unit tests link this unit alone.
#ifndef VELMORA_NUMERIC_H
#define VELMORA_NUMERIC_H

#include <memory>
#include <vector>

// Maximum-likelihood Dirichlet parameters by Minka's fixed-point iteration.
// data: K row pointers (categories), each to N counts (samples); alpha: K
// starting values, overwritten with the fit. Always returns 0.
int polya_fit_simple(int** data, double* alpha, int K, int N);

// The same fit for several independent rows of K categories over the same N
// samples. Each row gets exactly what polya_fit_simple gives it, with its own
// iterations and stopping rule; their sums share passes over the samples, so
// that many chains of additions overlap.
class PolyaFit {
 public:
  PolyaFit(int K, int N);
  ~PolyaFit();
  PolyaFit(const PolyaFit&) = delete;
  PolyaFit& operator=(const PolyaFit&) = delete;
  // Reads a row's counts now (K pointers to N counts, not kept) and keeps
  // alpha (K starting values), which run() overwrites with the fit.
  void add(int** data, double* alpha);
  // Fits every row added since the last run.
  void run();
  // Rows of K categories over N samples worth fitting together; more only
  // add memory.
  static int rows_per_pass(int K, int N);

  struct Row;
  struct Quad;

 private:
  int K_, N_;
  std::vector<std::unique_ptr<Row>> rows_;
};

// Digamma by AS 103. ifault is set to 1 (and 0 returned) when x <= 0.
double digama(double x, int* ifault);

// Special functions from the Applied Statistics series. Each one with an
// ifault argument always sets it, and returns 0 whenever it sets it non-zero.

// ln Gamma(x) by AS 245. ifault: 1 when x <= 0, 2 when x >= 1e30.
double alngam(double x, int* ifault);

// Regularised lower incomplete gamma integral P(p, x) (shape p, upper limit x)
// by AS 32. ifault: 1 when p <= 0, 2 when x < 0, 3 on underflow of the
// leading factor, 4 when ln Gamma(p) cannot be formed. x == 0 gives 0, flag 0.
double gamain(double x, double p, int* ifault);

// Trigamma by AS 121. ifault: 1 when x <= 0.
double trigam(double x, int* ifault);

double r8_abs(double x);

// Formats the current local time into a buffer of its own; prints nothing.
void timestamp();

// Reference tables, read one entry per call. *n_data is the counter: a
// negative value counts as 0; below the table size the call returns entry
// *n_data and advances it; past the end it resets *n_data to 0 and returns
// zeros. Start from 0 and stop when the counter comes back to 0.
void psi_values(int* n_data, double* x, double* fx);
void trigamma_values(int* n_data, double* x, double* fx);
void gamma_inc_values(int* n_data, double* a, double* x, double* fx);

#endif

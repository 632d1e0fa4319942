// The only door between R and the library: routine registration and the
// three .Call wrappers. The wrappers follow the shape of Rcpp's generated
// glue (random-number scope, conversion, one call, exception translation),
// but are written by hand because the scalar arguments must be converted
// from the last to the first, which generated glue does not do.
#include <RcppArmadillo.h>
#include <R_ext/Parse.h>
#include <R_ext/Rdynload.h>

#include "fit.h"
#include "seeds.h"

typedef Rcpp::Vector<13, Rcpp::PreserveStorage> IntVec;

namespace {

// The .Call expression that invoked the routine. R gives foreign calls a
// context of their own, which sys.calls() skips but the traceback keeps, so
// the innermost .Call frame is read back from there. Any failure gives NULL.
SEXP dotcall_expression() {
  static SEXP finder = R_NilValue;
  if (finder == R_NilValue) {
    // Evaluated directly rather than through R_tryEval, whose new top-level
    // context would hide the frames; the handlers keep it from jumping.
    const char* code =
        "(function() tryCatch({"
        "  for (frame in .traceback(0L, max.lines = -1L))"
        "    if (startsWith(frame[1L], '.Call('))"
        "      return(str2lang(paste(frame, collapse = '\\n')));"
        "  NULL"
        "}, error = function(e) NULL, interrupt = function(e) NULL))()";
    ParseStatus status;
    SEXP text = PROTECT(Rf_mkString(code));
    SEXP parsed = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
    if (status != PARSE_OK || Rf_length(parsed) != 1) {
      UNPROTECT(2);
      return R_NilValue;
    }
    finder = VECTOR_ELT(parsed, 0);
    R_PreserveObject(finder);
    UNPROTECT(2);
  }
  return Rf_eval(finder, R_BaseEnv);
}

// Rcpp's conditions look their call up through sys.calls(), which cannot see
// the .Call frame; the routine's own expression is the call users need.
SEXP with_dotcall(SEXP condition, bool include_call) {
  PROTECT(condition);
  if (include_call && TYPEOF(condition) == VECSXP && Rf_length(condition) >= 2)
    SET_VECTOR_ELT(condition, 1, dotcall_expression());
  UNPROTECT(1);
  return condition;
}

// The sparse-matrix importer copies the slots of a Matrix object as they are,
// so an object whose slots disagree (edited by hand, say) is refused first.
void check_matrix_slots(SEXP x) {
  static SEXP validity = R_NilValue;
  if (!Rf_isS4(x) || !R_has_slot(x, Rf_install("Dim"))) return;
  if (validity == R_NilValue) {
    ParseStatus status;
    SEXP text = PROTECT(Rf_mkString("function(x) methods::validObject(x, test = TRUE)"));
    SEXP parsed = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
    validity = Rf_eval(VECTOR_ELT(parsed, 0), R_BaseEnv);
    R_PreserveObject(validity);
    UNPROTECT(2);
  }
  SEXP call = PROTECT(Rf_lang2(validity, x));
  int failed = 0;
  SEXP result = R_tryEvalSilent(call, R_GlobalEnv, &failed);
  if (!failed && TYPEOF(result) == STRSXP && Rf_length(result) > 0) {
    std::string message = CHAR(STRING_ELT(result, 0));
    UNPROTECT(1);
    throw std::invalid_argument("the document-term matrix (argument 1) is not a valid sparse matrix: " +
                                message);
  }
  UNPROTECT(1);
}

}  // namespace

// Rcpp's epilogue (interrupts, R longjumps, C++ exceptions turned into R
// conditions raised through stop()), with the .Call expression as the call.
#define VELMORA_END_RCPP                                                                  \
  }                                                                                       \
  catch (Rcpp::internal::InterruptedException&) {                                         \
    rcpp_output_type = 1;                                                                 \
  }                                                                                       \
  catch (Rcpp::LongjumpException & ex) {                                                  \
    rcpp_output_type = 3;                                                                 \
    rcpp_output_condition = ex.token;                                                     \
  }                                                                                       \
  catch (Rcpp::exception & ex) {                                                          \
    rcpp_output_type = 2;                                                                 \
    rcpp_output_condition =                                                               \
        PROTECT(with_dotcall(rcpp_exception_to_r_condition(ex), ex.include_call()));      \
    ++nprot;                                                                              \
  }                                                                                       \
  catch (std::exception & ex) {                                                           \
    rcpp_output_type = 2;                                                                 \
    rcpp_output_condition = PROTECT(with_dotcall(exception_to_r_condition(ex), true));    \
    ++nprot;                                                                              \
  }                                                                                       \
  catch (...) {                                                                           \
    rcpp_output_type = 2;                                                                 \
    rcpp_output_condition = PROTECT(string_to_try_error("c++ exception (unknown reason)")); \
    ++nprot;                                                                              \
  }                                                                                       \
  if (rcpp_output_type == 1) Rf_onintr();                                                 \
  if (rcpp_output_type == 2) {                                                            \
    SEXP stop_call = PROTECT(Rf_lang2(stop_sym, rcpp_output_condition));                  \
    ++nprot;                                                                              \
    Rf_eval(stop_call, R_BaseEnv);                                                        \
  }                                                                                       \
  if (rcpp_output_type == 3) Rcpp::internal::resumeJump(rcpp_output_condition);           \
  UNPROTECT(nprot);                                                                       \
  return R_NilValue;

typedef Rcpp::List (*FitDriver)(const DocTermMatrix&, IntVec&, IntVec&, int, int, int, int,
                                 double, double, double);

// Both fitting routines take the same ten arguments and convert them the
// same way; they differ only in the driver they call.
static SEXP call_fit_driver(FitDriver driver, SEXP dtmSEXP, SEXP lexiconWordsSEXP,
                            SEXP lexiconLabelsSEXP, SEXP numSentimentsSEXP, SEXP numTopicsSEXP,
                            SEXP numItersSEXP, SEXP updateStepSEXP, SEXP alphaSEXP,
                            SEXP betaSEXP, SEXP gammaSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  check_matrix_slots(dtmSEXP);
  CorpusInput dtm(dtmSEXP);
  Rcpp::traits::input_parameter<IntVec&>::type lexiconWords(lexiconWordsSEXP);
  Rcpp::traits::input_parameter<IntVec&>::type lexiconLabels(lexiconLabelsSEXP);
  Rcpp::traits::input_parameter<double>::type gamma(gammaSEXP);
  Rcpp::traits::input_parameter<double>::type beta(betaSEXP);
  Rcpp::traits::input_parameter<double>::type alpha(alphaSEXP);
  Rcpp::traits::input_parameter<int>::type updateStep(updateStepSEXP);
  Rcpp::traits::input_parameter<int>::type numIters(numItersSEXP);
  Rcpp::traits::input_parameter<int>::type numTopics(numTopicsSEXP);
  Rcpp::traits::input_parameter<int>::type numSentiments(numSentimentsSEXP);
  rcpp_result_gen = Rcpp::wrap(driver(dtm.matrix(), lexiconWords, lexiconLabels, numSentiments, numTopics,
                                      numIters, updateStep, alpha, beta, gamma));
  return rcpp_result_gen;
  VELMORA_END_RCPP
}

extern "C" SEXP _velmora_jstcpp(SEXP dtmSEXP, SEXP lexiconWordsSEXP, SEXP lexiconLabelsSEXP,
                                SEXP numSentimentsSEXP, SEXP numTopicsSEXP, SEXP numItersSEXP,
                                SEXP updateStepSEXP, SEXP alphaSEXP, SEXP betaSEXP,
                                SEXP gammaSEXP) {
  return call_fit_driver(jstcpp, dtmSEXP, lexiconWordsSEXP, lexiconLabelsSEXP, numSentimentsSEXP,
                         numTopicsSEXP, numItersSEXP, updateStepSEXP, alphaSEXP, betaSEXP,
                         gammaSEXP);
}

extern "C" SEXP _velmora_jstcppreversed(SEXP dtmSEXP, SEXP lexiconWordsSEXP,
                                        SEXP lexiconLabelsSEXP, SEXP numSentimentsSEXP,
                                        SEXP numTopicsSEXP, SEXP numItersSEXP,
                                        SEXP updateStepSEXP, SEXP alphaSEXP, SEXP betaSEXP,
                                        SEXP gammaSEXP) {
  return call_fit_driver(jstcppreversed, dtmSEXP, lexiconWordsSEXP, lexiconLabelsSEXP,
                         numSentimentsSEXP, numTopicsSEXP, numItersSEXP, updateStepSEXP,
                         alphaSEXP, betaSEXP, gammaSEXP);
}

extern "C" SEXP _velmora_topNwordSeeds(SEXP xSEXP, SEXP NSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::traits::input_parameter<Rcpp::Vector<14, Rcpp::PreserveStorage>&>::type x(xSEXP);
  Rcpp::traits::input_parameter<int>::type N(NSEXP);
  rcpp_result_gen = Rcpp::wrap(topNwordSeeds(x, N));
  return rcpp_result_gen;
  VELMORA_END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"_velmora_jstcpp", (DL_FUNC)&_velmora_jstcpp, 10},
    {"_velmora_jstcppreversed", (DL_FUNC)&_velmora_jstcppreversed, 10},
    {"_velmora_topNwordSeeds", (DL_FUNC)&_velmora_topNwordSeeds, 2},
    {NULL, NULL, 0}};

extern "C" void R_init_velmora(DllInfo* dll) {
  R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}

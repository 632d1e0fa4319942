#' velmora: joint sentiment-topic models
#'
#' velmora fits two sentiment-topic models to a document-term matrix, guided by
#' a sentiment lexicon, by collapsed Gibbs sampling in C++: the joint
#' sentiment-topic model (JST; Lin and He 2009), in which each token draws a
#' sentiment label, then a topic given the label, then the word; and the
#' reversed model (Lin, He, Everson and Rüger 2012), in which it draws the
#' topic first and then the label given the topic.
#'
#' Start with `vignette("getting-started", package = "velmora")`.
#'
#' @section Fitting:
#' - [jst()] and [jst_reversed()] fit the models to any common document-term
#'   matrix (Matrix, quanteda, tm, slam, base matrices).
#' - [polarity_lexicon()] turns scored word lists (AFINN style) into a lexicon;
#'   [sentiment_lexicon] is a ready one.
#'
#' @section Reading a fit:
#' - `print()`, `summary()` and [terms()][terms.velmora_fit] for the console.
#' - [top_words()], [doc_sentiment()] and [doc_topics()]: tidy data frames of
#'   the word distributions and the document mixtures;
#'   [as.data.frame()][as.data.frame.velmora_fit] for any estimate.
#' - [tidy()][tidy.velmora_fit], [augment()][tidy.velmora_fit] and
#'   [glance()][tidy.velmora_fit] for the broom and tidytext workflow.
#' - [sentiment_by()]: label shares and topic sentiment by group (source,
#'   month, ...), with intervals, as a tidy data frame and a plot.
#' - [predict()][predict.velmora_fit] for new documents;
#'   [logLik()][logLik.velmora_fit], [perplexity()] (also on held-out
#'   documents) and [coherence()] for fit statistics.
#' - [plot()][plot.velmora_fit] and, with ggplot2,
#'   [autoplot()][autoplot.velmora_fit].
#' - [seed_words()] picks top-scoring words, for example to grow a lexicon.
#'
#' @section Example data:
#' [reviews], [reviews_dtm] and [sentiment_lexicon].
#'
#' @references
#' Lin, C. and He, Y. (2009). Joint sentiment/topic model for sentiment
#' analysis. In *Proceedings of the 18th ACM Conference on Information and
#' Knowledge Management (CIKM '09)*, 375--384. \doi{10.1145/1645953.1646003}
#'
#' Lin, C., He, Y., Everson, R. and Rüger, S. (2012). Weakly supervised joint
#' sentiment-topic detection from text. *IEEE Transactions on Knowledge and
#' Data Engineering*, 24(6), 1134--1145. \doi{10.1109/TKDE.2011.48}
#'
#' @keywords internal
#' @useDynLib velmora, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom methods as is new
#' @importFrom stats logLik nobs predict
#' @importClassesFrom Matrix dgCMatrix
"_PACKAGE"

# The data pronoun of ggplot2's aes(), used by the autoplot() methods.
utils::globalVariables(".data")

# Registers the methods for topicmodels' S4 generics, now if topicmodels is
# loaded, else when it is (see register_peer_methods(), R/peers.R).
.onLoad <- function(libname, pkgname) {
  register_peer_methods()
  setHook(packageEvent("topicmodels", "onLoad"), function(...) {
    if (isNamespaceLoaded("velmora")) asNamespace("velmora")$register_peer_methods()
  })
}

# Where S3 methods live. The methods of a result class are in the file of the
# verb that makes it: velmora_effect in effects.R, velmora_by in
# sentiment_by.R, velmora_settings in compare_settings.R, velmora_stability in
# chain_stability.R, velmora_sentiment in doc_sentiment.R, velmora_pipeline in
# text.R, velmora_trace in trace.R, velmora_validation in validation.R,
# velmora_text_files in scoring.R. The drawing methods are the one exception:
# plot() and autoplot() of the fit, of velmora_by and of velmora_settings are
# in plot.R and autoplot.R, beside the drawing helpers they share (the other
# classes draw with their own, in their files). The fit's other methods are
# in the file of their generic's verb: print.R (print, summary, str),
# predict.R, likelihood.R (logLik, nobs, AIC, BIC, perplexity), tidy.R (tidy,
# augment, glance, as.data.frame), top_words.R (terms) and topics.R (topics).

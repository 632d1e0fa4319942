#' Pick seed words from word scores
#'
#' Returns the `n` words with the largest scores, largest first, for instance
#' to build or extend a lexicon from the term scores of a fit. Of equal
#' scores, the word that comes later in `scores` ranks first.
#'
#' @param scores A named numeric vector of word scores, such as one column of
#'   the `term_scores` of a fit.
#' @param n Number of words; at most `length(scores)`.
#' @return A named numeric vector: the top scores, named by their words.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' seed_words(fit$term_scores[, "topic1", "positive"], n = 5)
#' seed_words(c(good = 2, fine = 0.5, great = 3), n = 2)
#' @export
seed_words <- function(scores, n = 10) {
  call <- sys.call()
  if (!is.numeric(scores) || !is.null(dim(scores)) && length(dim(scores)) > 1L) {
    abort_input(sprintf(
      "`scores` must be a named numeric vector, not %s.", describe_value(scores)
    ), call)
  }
  words <- names(scores)
  if (is.null(words) || anyNA(words)) {
    abort_input("`scores` must have the words as names.", call)
  }
  if (anyNA(scores)) {
    abort_input("`scores` can't contain missing values.", call)
  }
  n <- check_count(n, "n", min = 1, call = call)
  n <- min(n, length(scores))
  top <- .Call(`_velmora_topNwordSeeds`, as.double(scores), n)
  stats::setNames(as.double(scores)[top], words[top])
}

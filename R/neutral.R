# The neutral call of the self-trained classifier: a text with no polar
# evidence is called by the label that the lexicon gives no terms (the
# default "neutral").
#
# Why this shape:
# - The classifier learns only the labels the lexicon gives terms to, so it
#   has no model of a neutral text; what it can see is whether a text says
#   anything polar at all. A text holding no polar lexicon term (negated
#   forms included) gets half its probability on the neutral label and the
#   other half split as the polar call splits it, so that neutral is its most
#   likely label while the polar leaning stays readable. Texts with polar
#   terms keep the polar call as it is, so the order of the polar labels of
#   every text, and its polar accuracy, are those of the two-label call.
# - A fit of texts drops the terms in fewer than `min_docfreq` documents, and
#   lexicon words are among them. A text whose only polar words are such rare
#   ones would otherwise be called neutral, and the call could not read its
#   side. So the fit keeps, for every document, how many terms of each label
#   it holds among the dropped ones (`outside_lexicon`); they count as polar
#   evidence for the texts with no polar term in the vocabulary, and join
#   their lexicon evidence. Texts with polar terms of their own are left
#   alone: adding the rare terms there moved long reviews the wrong way.
# - Learned alternatives were measured and set aside (bench/call-protocol.md):
#   a learned "no polar evidence" class, with an even or an EM-estimated
#   prior, called polar texts neutral, or neutral ones polar, by as much as
#   the share of neutral texts moved from corpus to corpus.
# - The neutral mass goes to the one label without lexicon terms. With none
#   (two labels such as "positive" and "negative"), or several (which of
#   them would a text without evidence be?), there is none to give, and the
#   call is among the polar labels as before.

# The label (index into `sentiments`) that a text without polar evidence is
# called, NA for none: the only label outside `polar`.
neutral_label <- function(sentiments, polar) {
  rest <- setdiff(seq_along(sentiments), polar)
  if (length(rest) == 1L) rest else NA_integer_
}

# D x S matrix: how many terms of each label of `sentiments` each document of
# `dropped` (a documents x terms matrix of the terms that the vocabulary left
# out) holds, counting each term once, as `entries` (the lexicon, matched as
# the fit matched it) give them labels. NULL without such terms.
outside_lexicon_counts <- function(dropped, entries, sentiments, glob, ignore_case) {
  if (is.null(dropped) || ncol(dropped) == 0L || is.null(entries) || nrow(entries) == 0L) {
    return(NULL)
  }
  lex <- match_lexicon(entries, colnames(dropped), sentiments, glob, ignore_case)
  if (nrow(lex$terms) == 0L) return(NULL)
  label <- match(lex$terms$sentiment, sentiments)
  marks <- Matrix::sparseMatrix(
    i = match(lex$terms$term, colnames(dropped)), j = label, x = 1,
    dims = c(ncol(dropped), length(sentiments))
  )
  counts <- as.matrix(presence(dropped) %*% marks)
  dimnames(counts) <- list(rownames(dropped), sentiments)
  if (!any(counts > 0)) return(NULL)
  counts
}

# The fit's lexicon as entries to match again (the given entries; their
# negated forms are added by the matcher).
fit_lexicon_entries <- function(fit) {
  lex <- fit$lexicon
  if (!is.data.frame(lex) || !all(c("word", "sentiment") %in% names(lex))) return(NULL)
  lexicon_frame(as.character(lex$word), as.character(lex$sentiment))
}

# The polar evidence outside the vocabulary of the fit's own documents, or
# NULL (a fit of a matrix, or an older fit, has none). check_fit() has
# checked it.
fit_outside_lexicon <- function(fit) {
  counts <- fit[["outside_lexicon"]]
  if (!is.matrix(counts)) return(NULL)
  counts
}

# A fit's `outside_lexicon`, if it has one: documents x labels counts.
check_fit_outside <- function(x, damaged) {
  counts <- x[["outside_lexicon"]]
  if (is.null(counts)) return(invisible())
  ok <- is.matrix(counts) && is.numeric(counts) && nrow(counts) == length(x$documents) &&
    ncol(counts) == length(x$sentiments) && !anyNA(counts) && all(is.finite(counts)) && all(counts >= 0)
  if (!ok) {
    damaged(sprintf(paste(
      "its `outside_lexicon` must be a matrix of counts, one row per document and one column per",
      "label (%s x %s), not %s"
    ), format_count(length(x$documents)), format_count(length(x$sentiments)), describe_value(counts)))
  }
  invisible()
}

# Probabilities of the polar labels `probs` (D x S, 0 for the other labels)
# with the neutral mass: half for every document in `none`.
with_neutral <- function(probs, none, neutral) {
  if (is.na(neutral) || !any(none)) return(probs)
  probs[none, ] <- probs[none, , drop = FALSE] / 2
  probs[none, neutral] <- 1 / 2
  probs
}

# Prevalence (as prevalence() gives it) of a call with a neutral mass: the
# neutral label's share from the call as it is, and the polar labels' split
# from the polar call alone (each document's polar probabilities summing to
# one), every polar share being the split times one minus the neutral share.
# Read at the document level, a text without polar evidence would count half
# in the polar split; on polar texts that moved the groups' differences
# towards the groups' shares of such texts. Both estimates resample the same
# documents, so that their draws pair up.
prevalence_with_neutral <- function(calls, group, G, anchor, labels, estimator, n_boot, neutral) {
  if (is.na(neutral) || !(neutral %in% labels) || length(labels) < 3L) {
    return(prevalence(calls, group, G, anchor, labels, estimator, n_boot))
  }
  k <- match(neutral, labels)
  j <- seq_along(labels)[-k]
  conditional <- lapply(calls, function(p) {
    p[, neutral] <- 0
    p / rowSums(p)
  })
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1)
  seed <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  whole <- prevalence(calls, group, G, anchor, labels, estimator, n_boot)
  assign(".Random.seed", seed, envir = globalenv())
  split <- prevalence(conditional, group, G, anchor, labels[j], estimator, n_boot)
  combine <- function(w, s) {
    out <- w
    out[, j] <- (1 - w[, k]) * s
    out
  }
  out <- whole
  out$estimate <- combine(whole$estimate, split$estimate)
  out$overall[j] <- (1 - whole$overall[k]) * split$overall
  out$difference <- sweep(out$estimate, 2L, out$overall, "-")
  if (!is.null(whole$draws)) {
    for (b in seq_len(dim(whole$draws)[1L])) {
      w <- matrix(whole$draws[b, , ], G)
      s <- matrix(split$draws[b, , ], G)
      # each resample's share over all documents, from its draws and differences
      w_all <- w[1L, ] - whole$difference_draws[b, 1L, ]
      s_all <- s[1L, ] - split$difference_draws[b, 1L, ]
      all <- w_all
      all[j] <- (1 - w_all[k]) * s_all
      both <- combine(w, s)
      out$draws[b, , ] <- both
      out$difference_draws[b, , ] <- sweep(both, 2L, all, "-")
    }
  }
  out
}

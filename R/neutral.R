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
# NULL (a fit of a matrix, or an older fit, has none).
fit_outside_lexicon <- function(fit) {
  counts <- fit[["outside_lexicon"]]
  if (!is.matrix(counts) || nrow(counts) != length(fit$documents) ||
    ncol(counts) != length(fit$sentiments)) {
    return(NULL)
  }
  counts
}

# Probabilities of the polar labels `probs` (D x S, 0 for the other labels)
# with the neutral mass: half for every document in `none`.
with_neutral <- function(probs, none, neutral) {
  if (is.na(neutral) || !any(none)) return(probs)
  probs[none, ] <- probs[none, , drop = FALSE] / 2
  probs[none, neutral] <- 1 / 2
  probs
}

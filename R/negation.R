# Negation in the lexicon: a term the text pipeline marked as negated
# ("not_good") counts for the opposite polar label of its word. The extension
# is made where the lexicon meets a vocabulary, so that a fit of a matrix
# built with text_dtm() gets it as a fit of the texts does.

# The entries for the negated forms of `entries`, to be matched after them (so
# that an entry the lexicon gives for "not_good" itself wins): each word
# prefixed with "not_", under the other polar label when the lexicon has two
# labels besides "neutral" (whatever their names), under "neutral" for a
# neutral word. With one polar label, or more than two (emotions), a negated
# word says nothing about which other label holds, and gets none. Scores
# (AFINN style) became labels by their sign, so their negated forms take the
# opposite sign. No entries when the vocabulary has no negated term.
negated_entries <- function(entries, vocabulary) {
  none <- entries[0L, , drop = FALSE]
  if (nrow(entries) == 0L || !any(startsWith(tolower(vocabulary), negation_prefix))) {
    return(none)
  }
  labels <- unique(entries$sentiment)
  neutral <- labels[tolower(labels) == "neutral"]
  polar <- setdiff(labels, neutral)
  opposite <- stats::setNames(rep(NA_character_, length(labels)), labels)
  if (length(polar) == 2L) opposite[polar] <- rev(polar)
  opposite[neutral] <- neutral
  flipped <- unname(opposite[entries$sentiment])
  keep <- !is.na(flipped) & !startsWith(tolower(entries$word), negation_prefix)
  if (!any(keep)) return(none)
  lexicon_frame(paste0(negation_prefix, entries$word[keep]), flipped[keep])
}

# Fits JST to the bundled labelled review sentences with the bundled opinion
# lexicon, prints the top words of each sentiment-topic pair, and scores the
# documents' most likely label against the human labels.
library(velmora)

set.seed(1)
fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 5, n_iter = 100)
print(fit)

cat("\nTop words of each sentiment-topic pair (by term score):\n")
top <- top_words(fit, n = 8, by = "term_score")
for (pair in split(top, list(top$topic, top$sentiment), drop = TRUE)) {
  cat(sprintf("  %-8s %-7s %s\n", pair$sentiment[1], pair$topic[1],
              paste(pair$word, collapse = " ")))
}

# The corpus is labelled positive or negative only, so a document is called
# by whichever of those two labels it leans to more.
ds <- doc_sentiment(fit)
predicted <- ifelse(ds$positive > ds$negative, "positive", "negative")
truth <- as.character(reviews$sentiment[match(ds$document, reviews$doc_id)])
cat(sprintf("\nDocument sentiment accuracy against the labels: %.3f (%d documents)\n",
            mean(predicted == truth), length(truth)))
print(table(predicted = predicted, label = truth))

# For comparison: counting lexicon words (positive minus negative), ties by coin.
lex_pos <- colnames(reviews_dtm) %in% sentiment_lexicon$word[sentiment_lexicon$sentiment == "positive"]
lex_neg <- colnames(reviews_dtm) %in% sentiment_lexicon$word[sentiment_lexicon$sentiment == "negative"]
score <- as.vector(reviews_dtm %*% (lex_pos - lex_neg))
counted <- ifelse(score > 0, "positive", ifelse(score < 0, "negative", NA))
ties <- is.na(counted)
counted[ties] <- sample(c("positive", "negative"), sum(ties), replace = TRUE)
cat(sprintf("Lexicon word count baseline: %.3f\n", mean(counted == as.character(reviews$sentiment))))

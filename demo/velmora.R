# Fits JST with its defaults to the bundled labelled review sentences with the
# bundled opinion lexicon, prints the top words of some sentiment-topic pairs,
# and scores the documents' sentiment calls against the human labels.
library(velmora)

set.seed(1)
fit <- jst(reviews_dtm, sentiment_lexicon)
print(fit)

cat("\nTop words of the first three topics of each label (by term score):\n")
top <- top_words(fit, n = 8, by = "term_score")
top <- top[top$topic %in% fit$topics[1:3], ]
for (pair in split(top, list(top$topic, top$sentiment), drop = TRUE)) {
  cat(sprintf("  %-8s %-7s %s\n", pair$sentiment[1], pair$topic[1],
              paste(pair$word, collapse = " ")))
}

# The corpus is labelled positive or negative only, so a document is called by
# whichever of those two labels it leans to more; a tie counts half.
truth <- as.character(reviews$sentiment[match(fit$documents, reviews$doc_id)])
accuracy <- function(pos, neg) {
  mean(ifelse(pos > neg, truth == "positive", ifelse(pos < neg, truth == "negative", 0.5)))
}
ds <- doc_sentiment(fit)
mixture <- doc_sentiment(fit, method = "mixture")
words_of <- function(label) sentiment_lexicon$word[sentiment_lexicon$sentiment == label]
polarity <- (colnames(reviews_dtm) %in% words_of("positive")) -
  (colnames(reviews_dtm) %in% words_of("negative"))
counted <- as.vector(reviews_dtm %*% polarity)

cat(sprintf("\nDocument sentiment against the human labels (%s documents):\n",
            format(length(truth), big.mark = ",")))
cat(sprintf("  doc_sentiment(fit), the self-trained call: %.3f\n", accuracy(ds$positive, ds$negative)))
cat(sprintf("  doc_sentiment(fit, method = \"mixture\"):    %.3f\n",
            accuracy(mixture$positive, mixture$negative)))
cat(sprintf("  counting lexicon words:                    %.3f\n", accuracy(counted, 0)))
called <- ifelse(ds$positive > ds$negative, "positive", "negative")
print(table(called = called, label = truth))

# The same, straight from the raw sentences: the text pipeline marks negated
# terms ("not good"), which then count for the opposite label.
set.seed(1)
fit_text <- jst(reviews, sentiment_lexicon, verbose = FALSE)
from_text <- doc_sentiment(fit_text)
truth_text <- as.character(reviews$sentiment[match(from_text$document, reviews$doc_id)])
cat(sprintf("\nFrom the raw text, jst(reviews, sentiment_lexicon) then doc_sentiment(): %.3f\n",
            mean(ifelse(from_text$positive > from_text$negative, truth_text == "positive",
                        ifelse(from_text$positive < from_text$negative, truth_text == "negative", 0.5)))))

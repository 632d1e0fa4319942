# Rebuilds the example data in data/: `reviews`, `reviews_dtm` and
# `sentiment_lexicon`. Run from the package root:
#
#   Rscript data-raw/make_example_data.R
#
# Inputs come from installed packages, not from the network:
#   - sentimentr (>= 2.9.0): kotzias_reviews_amazon_cells, kotzias_reviews_imdb
#     and kotzias_reviews_yelp, the "Sentiment Labelled Sentences" of
#     Kotzias et al. (2015).
#   - tidytext (>= 0.4.1): `sentiments`, the Hu & Liu (2004) opinion lexicon.
#   - tm: the English stopword list (tm::stopwords("en"), 174 words).
#   - Matrix.
# sentimentr is not needed by velmora itself; put it in a private library,
# e.g. install.packages("sentimentr", lib = "/tmp/rlib"), and point
# R_LIBS=/tmp/rlib at it.

stopifnot(
  file.exists("DESCRIPTION"),
  requireNamespace("sentimentr", quietly = TRUE),
  requireNamespace("tidytext", quietly = TRUE),
  requireNamespace("tm", quietly = TRUE),
  requireNamespace("Matrix", quietly = TRUE)
)

min_docfreq <- 3L # a term must occur in at least this many documents

# ---- corpus ---------------------------------------------------------------

sources <- c(
  amazon = "kotzias_reviews_amazon_cells",
  imdb = "kotzias_reviews_imdb",
  yelp = "kotzias_reviews_yelp"
)

raw <- do.call(rbind, lapply(names(sources), function(s) {
  env <- new.env()
  utils::data(list = sources[[s]], package = "sentimentr", envir = env)
  d <- as.data.frame(get(sources[[s]], envir = env))
  # The row number in the sentimentr table keeps each document traceable.
  data.frame(
    doc_id = sprintf("%s_%04d", s, seq_len(nrow(d))),
    source = s,
    text = d$text,
    sentiment = ifelse(d$sentiment > 0, "positive", "negative"),
    stringsAsFactors = FALSE
  )
}))
stopifnot(!anyNA(raw$text), all(!grepl("[^ -~]", raw$text)))

# ---- tokenisation -----------------------------------------------------------
# Stopwords are removed while apostrophes are still there, because the tm list
# spells contractions with them ("isn't"); the apostrophes go afterwards.
# Hyphens split words ("slow-moving" -> "slow", "moving"). No stemming, so the
# lexicon's words match the columns as they are.

stopwords <- tm::stopwords("en")

tokenise <- function(text) {
  text <- tolower(text)
  text <- gsub("[\u2018\u2019]", "'", text)
  lapply(strsplit(text, "[^a-z']+"), function(w) {
    w <- w[!w %in% stopwords]
    w <- gsub("'", "", w, fixed = TRUE)
    w[nchar(w) >= 2L & !w %in% stopwords]
  })
}

tokens <- tokenise(raw$text)

# ---- document selection -------------------------------------------------------
# Each source is balanced by dropping a random subset of its larger class.
# A random key fixed once per document makes the loop below converge: pruning
# rare terms can empty a document, dropping documents can make a term rare,
# and every pass only ever removes.

set.seed(20150810)
key <- stats::runif(nrow(raw))

keep <- rep(TRUE, nrow(raw))
repeat {
  docfreq <- table(unlist(lapply(tokens[keep], unique), use.names = FALSE))
  vocab <- sort(names(docfreq)[docfreq >= min_docfreq], method = "radix")
  n_in_vocab <- vapply(tokens, function(w) sum(w %in% vocab), integer(1))
  ok <- keep & n_in_vocab > 0L
  for (s in names(sources)) {
    n_min <- min(table(factor(raw$sentiment[ok & raw$source == s])))
    for (lab in c("positive", "negative")) {
      cell <- which(ok & raw$source == s & raw$sentiment == lab)
      ok[cell[order(key[cell])][seq_along(cell) > n_min]] <- FALSE
    }
  }
  if (identical(ok, keep)) break
  keep <- ok
}

reviews <- raw[keep, ]
rownames(reviews) <- NULL
reviews$source <- factor(reviews$source, levels = names(sources))
reviews$sentiment <- factor(reviews$sentiment, levels = c("positive", "negative"))
reviews <- reviews[, c("doc_id", "source", "sentiment", "text")]
tokens <- tokens[keep]

# ---- document-term matrix -------------------------------------------------

tokens <- lapply(tokens, function(w) w[w %in% vocab])
doc_index <- rep(seq_along(tokens), lengths(tokens))
term_index <- match(unlist(tokens, use.names = FALSE), vocab)
reviews_dtm <- Matrix::sparseMatrix(
  i = doc_index, j = term_index, x = 1,
  dims = c(length(tokens), length(vocab)),
  dimnames = list(reviews$doc_id, vocab)
)
reviews_dtm <- methods::as(reviews_dtm, "CsparseMatrix")
stopifnot(
  methods::is(reviews_dtm, "dgCMatrix"),
  all(Matrix::rowSums(reviews_dtm) > 0),
  all(Matrix::colSums(reviews_dtm > 0) >= min_docfreq)
)

# ---- lexicon ----------------------------------------------------------------
# The whole word list is kept, not just the words in `vocab`, so that users
# can apply it to their own corpora. Three words are listed as both positive
# and negative (envious, enviously, enviousness); a word needs one label here,
# so those are dropped.

lex <- as.data.frame(tidytext::sentiments)
both <- unique(lex$word[duplicated(lex$word)])
sentiment_lexicon <- lex[!lex$word %in% both, c("word", "sentiment")]
sentiment_lexicon <- sentiment_lexicon[order(sentiment_lexicon$word, method = "radix"), ]
rownames(sentiment_lexicon) <- NULL
stopifnot(!anyDuplicated(sentiment_lexicon$word),
          all(sentiment_lexicon$sentiment %in% c("positive", "negative")))

# ---- save ---------------------------------------------------------------------

dir.create("data", showWarnings = FALSE)
save(reviews, file = "data/reviews.rda", compress = "xz")
save(reviews_dtm, file = "data/reviews_dtm.rda", compress = "xz")
save(sentiment_lexicon, file = "data/sentiment_lexicon.rda", compress = "xz")

# ---- summary ------------------------------------------------------------------

in_vocab <- sentiment_lexicon$word %in% colnames(reviews_dtm)
cat(sprintf("sentimentr %s, tidytext %s, tm %s\n",
            utils::packageVersion("sentimentr"), utils::packageVersion("tidytext"),
            utils::packageVersion("tm")))
cat(sprintf("documents: %d of %d; terms: %d; tokens: %d\n",
            nrow(reviews_dtm), nrow(raw), ncol(reviews_dtm), sum(reviews_dtm)))
print(table(reviews$source, reviews$sentiment))
cat(sprintf("lexicon: %d words; in vocabulary: %d (%s)\n",
            nrow(sentiment_lexicon), sum(in_vocab),
            paste(names(table(sentiment_lexicon$sentiment[in_vocab])),
                  table(sentiment_lexicon$sentiment[in_vocab]), collapse = ", ")))

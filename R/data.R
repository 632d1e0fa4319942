#' Labelled review sentences from three websites
#'
#' 3,088 review sentences (Kotzias et al., 2015), each labelled positive or
#' negative, from reviews of mobile phones and accessories (amazon.com), of
#' films (imdb.com) and of restaurants (yelp.com). Each of the three sources
#' is balanced: it has as many positive sentences as negative ones. The
#' documents are short (4.4 terms on average in [reviews_dtm]). The sources
#' differ in vocabulary (phones, films, food), which gives a topic model
#' something to find besides polarity.
#'
#' `reviews` holds the raw text. You can tokenise it again in your own way;
#' [reviews_dtm] is the version the examples use.
#'
#' @format A data frame with 3,088 rows, one for each document, in the same
#'   order as the rows of [reviews_dtm]:
#' \describe{
#'   \item{doc_id}{Character. The source and the row number of the sentence in
#'     the sentimentr table it came from, e.g. `"imdb_0042"`.}
#'   \item{source}{Factor with levels `amazon`, `imdb`, `yelp`.}
#'   \item{sentiment}{Factor with levels `positive`, `negative`: the
#'     human-assigned label.}
#'   \item{text}{Character. The sentence as sentimentr ships it (ASCII only).}
#' }
#'
#' @details
#' Kotzias et al. picked 500 positive and 500 negative sentences at random from
#' larger review collections on each site, keeping only those with a clear
#' polarity. The sentimentr package ships them split one sentence per row,
#' which gives a few more rows than the original 3,000. To build this data we
#' took the sentimentr version (3,148 rows), tokenised it (see [reviews_dtm]),
#' dropped the 46 sentences that had no term left, and balanced each source by
#' dropping 14 more sentences at random from its larger class. The script is
#' `data-raw/make_example_data.R` in the package sources.
#'
#' @source The "Sentiment Labelled Sentences" data set by Dimitrios Kotzias,
#'   in the UCI Machine Learning Repository,
#'   <https://archive.ics.uci.edu/ml/datasets/Sentiment+Labelled+Sentences>,
#'   taken here from the sentimentr package, version 2.9.0 (data sets
#'   `kotzias_reviews_amazon_cells`, `kotzias_reviews_imdb` and
#'   `kotzias_reviews_yelp`).
#'
#'   Licence: the UCI Machine Learning Repository distributes this data set
#'   under the Creative Commons Attribution 4.0 International licence
#'   (CC BY 4.0, <https://creativecommons.org/licenses/by/4.0/>). The
#'   sentences were written by users of amazon.com, imdb.com and yelp.com. The
#'   tokenisation, selection and relabelling described above are changes to the
#'   original. Cite:
#'
#'   Kotzias, D., Denil, M., de Freitas, N. and Smyth, P. (2015). From group to
#'   individual labels using deep features. *Proceedings of the 21th ACM SIGKDD
#'   International Conference on Knowledge Discovery and Data Mining*,
#'   597--606. \doi{10.1145/2783258.2783380}
#'
#' @seealso [reviews_dtm], [sentiment_lexicon]
#' @md
#' @examples
#' table(reviews$source, reviews$sentiment)
#' reviews$text[reviews$source == "yelp"][1:3]
"reviews"

#' Document-term matrix of the example reviews
#'
#' Term counts for the documents in [reviews], as a sparse matrix with one row
#' for each document and one column for each term.
#'
#' @format A `dgCMatrix` (package Matrix) of 3,088 rows and 1,298 columns,
#'   holding 13,614 tokens. The row names are `reviews$doc_id`, in the same
#'   order as the rows of [reviews]; the column names are the terms, sorted.
#'   Every row has at least one term.
#'
#' @details
#' The text was lower-cased and split at every character that is not a
#' letter or an apostrophe, so numbers and punctuation are gone and hyphenated
#' words are split. The 174 English stopwords of `tm::stopwords("en")` were
#' removed, then the apostrophes, then tokens of a single letter. Terms that
#' occur in fewer than 3 documents were dropped. Words are not stemmed, so the
#' words of [sentiment_lexicon] match the columns: 283 of them are columns
#' (149 positive and 134 negative).
#'
#' As a reference point, labelling each document by the sign of (positive minus
#' negative lexicon words) classifies 73.5% of them correctly, if the 948 ties
#' (mostly documents with no lexicon word) are counted as a coin flip.
#'
#' @source Built from [reviews]; see there for the source, the licence and the
#'   citation. The script is `data-raw/make_example_data.R` in the package
#'   sources.
#'
#' @seealso [reviews], [sentiment_lexicon]
#' @md
#' @examples
#' dim(reviews_dtm)
#' identical(rownames(reviews_dtm), reviews$doc_id)
#'
#' # the most frequent terms
#' head(sort(Matrix::colSums(reviews_dtm), decreasing = TRUE), 10)
#'
#' # the lexicon baseline described above
#' lex <- sentiment_lexicon[sentiment_lexicon$word %in% colnames(reviews_dtm), ]
#' weight <- ifelse(lex$sentiment == "positive", 1, -1)
#' score <- as.vector(reviews_dtm[, lex$word] %*% weight)
#' table(sign(score), reviews$sentiment)
"reviews_dtm"

#' Opinion lexicon of Hu and Liu
#'
#' English words labelled positive or negative, compiled by Minqing Hu and Bing
#' Liu, for use as the `lexicon` of a fit.
#'
#' @format A data frame with 6,780 rows (2,002 positive and 4,778 negative
#'   words), sorted by word:
#' \describe{
#'   \item{word}{Character. An English word, lower case; a few contain hyphens
#'     or other symbols (e.g. `"well-known"`).}
#'   \item{sentiment}{Character, `"positive"` or `"negative"`.}
#' }
#'
#' @details
#' This is the `sentiments` data set of the tidytext package (version 0.4.1),
#' from which tidytext had removed the words with non-ASCII characters. Three
#' words listed there as both positive and negative (envious, enviously,
#' enviousness) have been dropped, so each word has one label. The words are
#' not stemmed.
#'
#' @source <https://www.cs.uic.edu/~liub/FBS/sentiment-analysis.html>, taken
#'   here from the tidytext package, version 0.4.1.
#'
#'   Licence: the tidytext documentation states that the lexicon "is included
#'   in this package with permission of the creators, and may be used in
#'   research, commercial, etc. contexts with attribution, using either the
#'   paper or URL". Cite:
#'
#'   Hu, M. and Liu, B. (2004). Mining and summarizing customer reviews.
#'   *Proceedings of the ACM SIGKDD International Conference on Knowledge
#'   Discovery and Data Mining (KDD-2004)*, Seattle, Washington, USA, 168--177.
#'   \doi{10.1145/1014052.1014073}
#'
#' @seealso [reviews], [reviews_dtm]
#' @md
#' @examples
#' table(sentiment_lexicon$sentiment)
#' # the lexicon words that occur in the example corpus
#' in_corpus <- sentiment_lexicon$word %in% colnames(reviews_dtm)
#' table(sentiment_lexicon$sentiment[in_corpus])
"sentiment_lexicon"

#' Sentiment and topic mixtures of the documents
#'
#' `doc_sentiment()` gives each document's probability of every sentiment label
#' and its most likely label; `doc_topics()` does the same for topics.
#'
#' @section One call in every verb:
#' The self-trained call is the default of every verb that shows document
#' sentiment: `doc_sentiment()`, [predict()][predict.velmora_fit] (which
#' applies the classifier learned on the fit's documents to new ones),
#' [augment()][tidy.velmora_fit], [sentiment_by()], `plot(fit, type =
#' "sentiment")`, `autoplot(fit, type = "sentiment")` and the mean label
#' share of [summary()][summary.velmora_fit]. Each takes `method` to show
#' another call, and says which it shows: the data frames here carry it in
#' their attribute `"method"` and print it above their rows.
#'
#' @section How document sentiment is called:
#' `method = "self_trained"` (the default) calls each document with a naive
#' Bayes classifier that teaches itself from the fit's lexicon matches. A
#' document's first call is the label whose lexicon terms it contains most of
#' (counting each term once). Then, three times, the classifier learns a weight
#' for every term of the vocabulary from the more confident calls (of each
#' label's documents, the 70% with the clearest margin, those tied at the cut
#' sharing its place so that the order of the documents does not matter;
#' documents tied between labels take no part), and calls every document again
#' from its lexicon terms and the learned weights together, each standardised
#' by its spread over documents. So it learns the corpus's own opinion words,
#' which the lexicon does not list. In every round each lexicon term is also
#' weighed by how far the confident calls bear out its label: a term whose
#' learned weight points clearly the other way (such as "pretty" or "funny" in
#' film reviews) fades out of the lexicon evidence, in proportion to the
#' two-sided p-value of its naive Bayes log-ratio; terms the calls agree with,
#' or know too little about, keep their whole weight. The learned weights come
#' with a prior, as in any naive Bayes classifier. It starts from the labels'
#' shares of the corpus tokens under the fit (of the chains combined, or of
#' `chain`); these hardly follow a corpus's class balance, so after the first
#' round the prior moves 30% of the way, in log-odds, to the balance that the
#' classifier's own posteriors imply (estimated by the EM of Saerens, Latinne
#' and Decaestecker, 2002), and keeps that for the later rounds. Only part of
#' the way, because those posteriors are compressed and tilted by the
#' lexicon. The prior tips documents with little evidence of their own.
#'
#' The call reads the fit's documents, its lexicon matches and these label
#' shares, and it draws no random numbers. It depends on the topics, the
#' sweeps and the seed only through the shares, so hardly at all: from seed to
#' seed the calls move by a few tenths of an accuracy point on labelled
#' corpora. Topics are there for reading (see [top_words()]); the call does
#' not get worse when there are more of them. A fit whose lexicon gives terms to fewer than two labels (or
#' a fit without a lexicon) has nothing to teach the classifier:
#' `doc_sentiment()` then says so and gives the mixture. The probabilities
#' rank documents and give the call; they are not calibrated.
#'
#' @section Neutral:
#' Nothing teaches the classifier what a label without lexicon terms (the
#' default "neutral") looks like, but it can see whether a text says anything
#' polar at all. When exactly one of the fit's labels has no lexicon terms, a
#' text that holds no polar lexicon term (negated forms included) gets half
#' its probability on that label and the other half split between the polar
#' labels as the classifier splits it: it is called neutral, and its polar
#' leaning stays readable. A text with polar terms keeps the polar call, so
#' which polar label is the more likely, and the accuracy on polar texts, are
#' as with two labels. With only the lexicon's labels (`sentiments =
#' c("positive", "negative")`) every text takes a side; with several labels
#' without terms none of them gets probability.
#'
#' A fit of texts drops the terms in fewer than `min_docfreq` documents (see
#' [text_dtm()]), and rare lexicon words with them. It keeps, for every
#' document, how many of the dropped terms are lexicon words of each label;
#' for a text with no polar term in the vocabulary they are its lexicon
#' evidence, so that "the crew was superb" is not called neutral because
#' "superb" is rare. [predict()][predict.velmora_fit] reads the lexicon words
#' of new texts that the fit does not know in the same way. A fit of a matrix
#' has no dropped terms to read.
#'
#' On the three-label tweets and course evaluations of the package's
#' benchmarks (see [velmora_benchmarks]) this gives a
#' macro-F1 over the three labels at or above sentimentr's with the same
#' lexicon on airline, weather and self-driving-car tweets, course
#' evaluations and newspaper sentences, and 0.003 to 0.005 below it on
#' deflategate and product tweets; the two-label call had been 0.03 to 0.26
#' below. Learned alternatives (a class taught by the texts without polar
#' terms, with an even or an estimated prior) did better where few texts are
#' neutral and much worse where most are.
#'
#' `method = "mixture"` gives the model's label mixture: for the JST model
#' `pi` itself, for the reversed model `pi` averaged over the topics with
#' weights `theta` (see below). It is the share of a document's tokens that
#' the model puts under each label, most of which are not opinion words, and on
#' real reviews it calls polarity no better than counting lexicon words. With `topic` the
#' probabilities are conditional on that topic.
#'
#' `method = "words"` scores the labels by the fit's word distributions: a
#' document's label probabilities are proportional to
#' \eqn{P(l) \prod_w P(w \mid l)^{n_{dw}}}{P(l) prod_w P(w | l)^n_dw}, where
#' \eqn{P(w \mid l) = \sum_z P(z \mid l)\, \phi_{lzw}}{P(w | l) = sum_z P(z |
#' l) phi_lzw} is the label's word distribution, \eqn{P(z \mid l)}{P(z | l)}
#' and \eqn{P(l)}{P(l)} the topics' and the label's shares of the corpus
#' tokens under the fit, and \eqn{n_{dw}}{n_dw} the document's count of word
#' \eqn{w}. It is a naive Bayes classifier built from the fit. Unlike the
#' mixture shares, which carry the sampler's last random assignment of each
#' token, it is deterministic given the word distributions. With a
#' `topic`, the word distributions are that topic's, \eqn{\phi_{l,topic}}, and
#' \eqn{P(l)} becomes P(label | topic). Its probabilities are sharper than the
#' mixture shares, since every token counts as evidence: they are normalised
#' over the labels, but they treat the words as independent given the label,
#' so a document of a few dozen tokens already gets values such as 1 and
#' 1e-150. Read them as scores that rank and call the labels, not as
#' calibrated probabilities (the most likely label is the same either way). Like the mixture, it
#' calls polarity on real reviews no better than counting lexicon words when
#' there are several topics, because the label-level word distributions carry
#' genre as well as opinion.
#'
#' On the benchmark of [velmora_benchmarks] (labelled reviews,
#' sentences and tweets of fourteen sources), the default call of a fit of the
#' raw texts (`jst(texts, lexicon)`, negation marked, see [text_dtm()]) is
#' better than counting the lexicon's words by 3.2 to 17.9 accuracy points on
#' eleven corpora and at least as good as sentimentr with the same lexicon on
#' eleven; it is below counting on newspaper sentences, on opinion sentences
#' most of which are copies of a few, and on tweets where counting itself is
#' below chance. On average it closes 63% of the gap from counting to naive
#' Bayes trained on the labels. Where
#' the lexicon's words mean little in a corpus, learning from its calls cannot
#' help. (Those figures are from before texts whose only polar words are rare
#' ones were called by them, see "Neutral": at seeds 1–3 that added 4.1
#' points on newspaper sentences, which puts the call above counting there,
#' 2.7 on the bundled sentences, above sentimentr now, 1.7 on the
#' self-driving-car tweets and 1.6 on product sentences, 0.8 on average,
#' and took at most 0.02 points from any corpus.)
#'
#' **What the fit adds to this call: next to nothing.** The call reads the fit
#' only through the labels' shares, the start of its prior. On the same
#' fourteen corpora the same classifier started from the lexicon's counts
#' alone, with no fit at all, is within 0.8 accuracy points of the default
#' call on every corpus and 0.1 points from it on average. For document
#' sentiment alone, the fit does not earn its time; it is there for the
#' topics, the label-topic word lists and the sentiment per topic. The
#' topics do serve one check of the call: [sentiment_by()] and
#' [estimate_effect()] teach it again with its labels balanced within each
#' topic and warn when the groups' differences move (see "Vocabulary" in
#' [sentiment_by()]). Calls learned within the topics were measured as the
#' default and not taken: they moved groups' differences a little towards
#' the truth at a cost of up to 0.75 accuracy points on corpora of one
#' domain (see [velmora_benchmarks]).
#'
#' @section Topics and the reversed model:
#' In the reversed model every label shares the same topics: the topic
#' probabilities are `theta`, and the label probabilities are `pi` averaged
#' over the topics with weights `theta`. In the JST model each label has its
#' own topics: "topic1" under "positive" and "topic1" under "negative" are
#' unrelated word distributions that only share a number. So for a JST fit
#' `doc_topics()` gives one column per label-topic pair, P(label, topic |
#' document), named like `"positive_topic1"` (as in [terms()][terms.velmora_fit]);
#' `doc_topics(fit, sentiment = "positive")` gives the topics of one label,
#' P(topic | document, label). The label probabilities of a JST fit are `pi`.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param topic,sentiment Optionally one topic (name such as `"topic2"` or
#'   number) or one sentiment label: the probabilities are then conditional on
#'   it, P(label | document, topic) or P(topic | document, label). A `topic`
#'   makes `method = "mixture"` the default.
#' @param method How document sentiment is called: `"self_trained"`,
#'   `"mixture"` or `"words"` (see the sections above).
#' @param chain For a fit of several chains (see `chains` in [jst()]), the
#'   chain to read. By default the mixture averages each document's label
#'   probabilities over the chains (labels mean the same in every chain);
#'   `doc_topics()` and `doc_sentiment()` with a `topic` read the chains'
#'   estimates averaged, their topics matched to chain 1's (see
#'   [topic_alignment()]). The self-trained call takes its prior from the
#'   chains combined, or from `chain`.
#' @param newdata,chunk_size New documents to call, read and scored as
#'   [predict()][predict.velmora_fit] does (`newdata` may be texts, a
#'   document-term matrix, a connection or [text_files()]; `chunk_size`
#'   documents at a time on the current future plan). The fit's own
#'   documents when `NULL`.
#' @return A data frame (of class `velmora_sentiment`, whose print says the
#'   method) with one row per document: `document`, one column of
#'   probabilities per label (or topic, or label-topic pair), and `sentiment`
#'   (or `topic`), the most likely one as a factor; ties go to the first. A document
#'   without tokens keeps its probabilities (the prior's) but its most likely
#'   label and topic are `NA`; the fit warns about such documents.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' head(doc_sentiment(fit))
#' head(doc_sentiment(fit, method = "mixture"))
#' head(doc_sentiment(fit, method = "words"))
#' head(doc_topics(fit))
#' head(doc_topics(fit, sentiment = "positive"))
#' @export
doc_sentiment <- function(fit, topic = NULL, chain = NULL,
                          method = c("self_trained", "mixture", "words"),
                          newdata = NULL, chunk_size = NULL) {
  call <- sys.call()
  reading <- read_fit(fit, call = call, chain = chain)
  chosen <- !missing(method)
  if (!is.null(newdata) || !is.null(chunk_size)) {
    return(doc_sentiment_new(choose_call(reading, method, chosen), topic, newdata, chunk_size, call))
  }
  topic <- pick_level(topic, fit$topics, "topic", call)
  reading <- choose_call(reading, method, chosen, needed = is.null(topic), conditional = !is.null(topic))
  sentiment_of(reading, topic)
}

# The data frame of doc_sentiment() under the reading's call.
sentiment_of <- function(reading, topic = NULL) {
  fit <- reading$fit
  if (reading$method == "self_trained" && !is.null(topic)) {
    abort_input(paste(
      "`topic` needs `method = \"mixture\"` or `\"words\"`;",
      "the self-trained call is not made per topic."
    ), reading$call)
  }
  probs <- call_probabilities(reading, topic = topic)
  sentiment_frame(mixture_frame(fit$documents, probs, fit$sentiments, "sentiment", empty_documents(fit)),
    reading$method)
}

# A data frame of document sentiment that says which call made it.
sentiment_frame <- function(out, method) {
  attr(out, "method") <- method
  class(out) <- c("velmora_sentiment", "data.frame")
  out
}

#' @export
print.velmora_sentiment <- function(x, ...) {
  method <- attr(x, "method")
  if (!is.null(method)) cat(sprintf("# document sentiment: method = \"%s\"\n", method))
  passing_dots(print(structure(x, class = "data.frame", method = NULL), ...), list(...), "print()",
    sys.call())
  invisible(x)
}

#' @rdname doc_sentiment
#' @export
doc_topics <- function(fit, sentiment = NULL, chain = NULL) {
  call <- sys.call()
  reading <- read_fit(fit, call = call, chain = chain)
  sentiment <- pick_level(sentiment, fit$sentiments, "sentiment", call)
  topics_of(reading, sentiment)
}

# The data frame of doc_topics(): the topics of the reading's chain, or of
# the chains combined.
topics_of <- function(reading, sentiment = NULL) {
  fit <- reading$fit
  probs <- topic_columns(read_topics(reading), sentiment)
  mixture_frame(fit$documents, probs, colnames(probs), "topic", empty_documents(fit))
}

# The topic probabilities that doc_topics() shows: label-topic pairs for a
# model whose topics are per label, unless a label is given.
topic_columns <- function(fit, sentiment = NULL) {
  if (is.null(sentiment) && topics_per_label(fit)) {
    return(pair_probabilities(fit))
  }
  probs <- topic_probabilities(fit, sentiment)
  colnames(probs) <- fit$topics
  probs
}

# D x (S T) matrix of P(label, topic | document), labels varying slowest, with
# columns named "label_topic".
pair_probabilities <- function(fit) {
  joint <- joint_probabilities(fit)
  matrix(joint, nrow = length(fit$documents), dimnames = list(fit$documents, pair_names(fit)))
}

pair_names <- function(fit) {
  paste(rep(fit$sentiments, each = length(fit$topics)), fit$topics, sep = "_")
}

# A document without tokens keeps its (prior) probabilities but has no most
# likely label or topic.
mixture_frame <- function(documents, probs, levels, name, empty) {
  out <- data.frame(document = documents, stringsAsFactors = FALSE)
  out <- cbind(out, as.data.frame(unname(probs), stringsAsFactors = FALSE))
  names(out) <- c("document", levels)
  best <- levels[max.col(probs, ties.method = "first")]
  best[empty] <- NA
  out[[name]] <- factor(best, levels = levels)
  rownames(out) <- NULL
  out
}

empty_documents <- function(fit) unname(fit$doc_length == 0L)

# P(label | document) from the words alone: each document's log-likelihood of
# its tokens under every label's word distribution P(w | l), plus the log of
# the label's weight, normalised over the labels (a naive Bayes classifier
# over the fit's label-level word distributions). Without `topic` the word
# distributions are P(w | l) = sum over z of P(z | l) phi[, z, l] and the
# weights the labels' shares of the corpus tokens; with `topic` they are
# phi[, topic, l] and P(l | topic). `tokens` holds the documents' counts over
# the fit's vocabulary.
word_label_probabilities <- function(fit, tokens, documents, topic = NULL) {
  if (is.null(topic)) {
    return(word_scores(word_given_label(fit),
      label_weights(label_probabilities(fit), fit$doc_length), tokens, documents))
  }
  words <- matrix(fit$phi[, topic, ], ncol = length(fit$sentiments),
    dimnames = list(fit$vocabulary, fit$sentiments))
  word_scores(words, pair_tokens(fit)[topic, ], tokens, documents)
}

# Tokens per label: the documents' label probabilities weighted by length.
label_weights <- function(probs, doc_length) {
  colSums(as.vector(doc_length) * probs)
}

# Label probabilities proportional to weight[l] times prod_w words[w, l]^n_dw.
word_scores <- function(words, weights, tokens, documents) {
  scores <- as.matrix(tokens %*% log(words))
  scores <- sweep(scores, 2L, log(weights / sum(weights)), "+")
  scores <- exp(scores - apply(scores, 1L, max))
  named_matrix(scores / rowSums(scores), documents, colnames(words))
}

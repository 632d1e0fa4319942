# The text pipeline: tokens, negation scope, stop words and the input types.

terms_of <- function(text, pipeline = text_pipeline()) {
  m <- text_dtm(c(d = text), pipeline = pipeline)
  colnames(m)[as.vector(m[1, ]) > 0]
}

test_that("a negator marks the terms of its scope, up to a clause boundary or the window", {
  cases <- list(
    list("not good", c("not", "not_good")),
    # a clause mark ends the scope, and so does a contrast word
    list("not good, bad", c("not", "not_good", "bad")),
    list("not good but bad", c("not", "not_good", "but", "bad")),
    list("never. good", c("never", "good")),
    list("no, good", c("no", "good")),
    list("not good; bad! great? fine: ok", c("not", "not_good", "bad", "great", "fine", "ok")),
    # n't forms: joined, split off by a tokeniser, without the apostrophe, curly
    list("I don't like it", c("don't", "not_like")),
    list("it does n't work", c("n't", "not_work")),
    list("dont like", c("dont", "not_like")),
    list("isn\u2019t great", c("isn't", "not_great")),
    # stop words are neither marked nor counted in the window of 3
    list("not the best", c("not", "not_best")),
    list("not really the good nice movie plot", c("not", "not_really", "not_good", "not_nice", "movie", "plot")),
    # a negator inside a scope starts its own: a term is marked once
    list("not without merit", c("not", "without", "not_merit")),
    # numbers, URLs and symbols go; a number breaks no clause
    list("not 3.5 stars \u2764 see http://x.co/good", c("not", "not_stars", "not_see")),
    list("not good :) fun", c("not", "not_good", "fun")),
    list("#fail @united 1,000 times", c("#fail", "@united", "times")),
    # the scope ends with the document
    list("great movie not", c("great", "movie", "not"))
  )
  for (case in cases) {
    expect_setequal(terms_of(case[[1]]), case[[2]])
  }
  # no marking without negation; no word limit; words that open a clause
  expect_setequal(terms_of("not good", text_pipeline(negation = FALSE)), c("not", "good"))
  expect_setequal(
    terms_of("not really the good nice movie plot", text_pipeline(window = Inf)),
    c("not", "not_really", "not_good", "not_nice", "not_movie", "not_plot")
  )
  expect_setequal(terms_of("you never know who is right"), c("never", "not_know", "not_right"))
  expect_setequal(
    terms_of("you never know who is right", text_pipeline(clause_words = clause_openers)),
    c("never", "not_know", "right")
  )
})

test_that("@mentions and bare negators can be kept out of the terms, after the marking", {
  mentions <- text_pipeline(drop_mentions = TRUE)
  negators_out <- text_pipeline(drop_negators = TRUE)
  both <- text_pipeline(drop_mentions = TRUE, drop_negators = TRUE)
  cases <- list(
    list("@united not good, but @jetblue is great", mentions, c("not", "not_good", "but", "great")),
    list("@united not good, but @jetblue is great", negators_out, c("@united", "not_good", "@jetblue", "great")),
    list("@united not good, but @jetblue is great", both, c("not_good", "great")),
    # A dropped mention takes no place in the window, as a stop word.
    list("not @united good bad worse", mentions, c("not", "not_good", "not_bad", "not_worse")),
    list("not @united good bad worse", text_pipeline(), c("not", "not_@united", "not_good", "not_bad", "worse")),
    # Every negator form goes, the scopes stay marked.
    list("I don't like it; it does n't work. #fail", negators_out, c("not_like", "not_work", "#fail"))
  )
  for (case in cases) {
    expect_setequal(terms_of(case[[1]], case[[2]]), case[[3]])
  }
  # predict() reads new texts with the fit's options.
  set.seed(1)
  m <- text_dtm(c(a = "@united good service", b = "not bad @delta", c = "bad, but good"), pipeline = both)
  fit <- jst(m, toy_lexicon(), n_topics = 1, n_iter = 2, verbose = FALSE)
  expect_false(any(startsWith(fit$vocabulary, "@") | fit$vocabulary %in% c("not", "but")))
  expect_output(print(fit$pipeline), "also dropped: @mentions, bare negators and contrast words", fixed = TRUE)
  new <- predict(fit, c(x = "@delta not good but great service"))
  expect_identical(new$document, "x")
  # A pipeline saved before the options keeps every term.
  old <- text_pipeline()
  old$drop_mentions <- old$drop_negators <- NULL
  expect_identical(as.matrix(text_dtm(c(d = "@united not good"), pipeline = old)),
    as.matrix(text_dtm(c(d = "@united not good"))))
  expect_error(text_pipeline(drop_mentions = NA), "`drop_mentions` must be `TRUE` or `FALSE`",
    class = "velmora_error_input")
})

test_that("the tokens are the matches of the token expression over the text, batch by batch", {
  # The expression matched directly, in UTF-8 mode (slow on long texts, but
  # the definition of a token).
  direct <- function(texts) {
    texts <- tolower(gsub("[\u2018\u2019\u02bc]", "'", texts, perl = TRUE))
    texts <- gsub("(?:https?://|www\\.)\\S+", " ", texts, perl = TRUE)
    pattern <- paste0(
      "\\p{N}+(?:[.,:/]\\p{N}+)+", "|[#@]?[\\p{L}\\p{M}\\p{N}_]+(?:['\\-][\\p{L}\\p{M}\\p{N}_]+)*",
      "|[.,;:!?\u2026]+"
    )
    m <- gregexpr(pattern, texts, perl = TRUE)
    starts <- unlist(m)
    lens <- unlist(lapply(m, attr, "match.length"))
    found <- starts > 0L
    tokens <- substring(rep.int(texts, lengths(m))[found], starts[found], starts[found] + lens[found] - 1L)
    doc <- rep.int(seq_along(texts), lengths(m))[found]
    number <- grepl("^\\p{N}+(?:[.,:/]\\p{N}+)*$", tokens, perl = TRUE)
    list(tokens = tokens[!number], doc = doc[!number])
  }
  # Letters and marks of several scripts, digits of other scripts, Unicode
  # spaces, curly apostrophes, clause marks, symbols, emoji, URLs.
  pieces <- c(letters[1:6], "A", "Z", 0:3, " ", " ", "\t", "\n", ".", ",", ";", ":", "!", "?", "/",
    "'", "-", "#", "@", "_", "(", "\"", "*", "\u2026", "\u2018", "\u2019", "\u02bc", "\u00e9", "\u00c9",
    "\u00df", "\u4e2d", "\u0663", "\u00bd", "\u00b2", "\u0301", "\u00a0", "\u3000", "\U0001F600",
    "\u2014", "\u20ac", "\u0130", "\u03a3", "\u0085", "\u2028", "\u200b", "http://", "https://",
    "www.", "HTTP://", "n't", "1,000", "4.5", "3/4")
  set.seed(3)
  soup <- vapply(1:400, function(i) paste(sample(pieces, sample(0:80, 1), TRUE), collapse = ""), "")
  # a long text without white space, and ASCII-only texts
  soup <- c(soup, paste(rep(c("1.1a", "\u00e9.", "x-y", "\u2026"), 300), collapse = ""),
            "plain ascii, text: don't 4.5 www.x.org end", "")
  want <- direct(soup)
  for (batch_chars in list(2^22, 97, 5)) {
    expect_identical(velmora:::tokenise(soup, batch_chars), want, label = format(batch_chars))
  }
})

test_that("the scope does not run from one document into the next", {
  m <- text_dtm(c(a = "good film not", b = "good film"))
  expect_identical(colnames(m), c("good", "film", "not"))
  expect_identical(as.vector(m["b", ]), c(1, 1, 0))
})

test_that("counts, ids and the minimum document frequency follow the written rule", {
  m <- text_dtm(c(x = "Good good GOOD film", y = "film"))
  expect_s4_class(m, "dgCMatrix")
  expect_identical(dimnames(m), list(c("x", "y"), c("good", "film")))
  expect_identical(as.vector(m["x", ]), c(3, 1))
  expect_identical(rownames(text_dtm(c("a", "b"))), c("doc1", "doc2"))
  expect_identical(
    velmora:::default_min_docfreq(c(1, 1000, 1001, 2000, 2500, 4001, 1e6)),
    c(1L, 1L, 2L, 2L, 3L, 5L, 5L)
  )
  # 1,500 documents: min_docfreq 2, so the term in one document goes
  texts <- c(rep("film", 1499), "film unique")
  m <- text_dtm(texts)
  expect_identical(colnames(m), "film")
  p <- attr(m, "pipeline")
  expect_s3_class(p, "velmora_pipeline")
  expect_identical(p$min_docfreq, 2L)
  expect_identical(p$vocabulary, "film")
  expect_identical(colnames(text_dtm(texts, pipeline = text_pipeline(min_docfreq = 1))), c("film", "unique"))
  # a pipeline with a vocabulary gives exactly its columns
  again <- text_dtm(c(n = "unique film film new"), pipeline = p)
  expect_identical(colnames(again), "film")
  expect_identical(as.vector(again), 2)
})

test_that("every input type gives the same matrix", {
  texts <- c(r1 = "I don't like it, but the ending is great.", r2 = "Not bad at all!",
             r3 = "Worst film; never again.")
  reference <- text_dtm(texts)
  frame <- data.frame(id = names(texts), body = unname(texts), stringsAsFactors = FALSE)
  inputs <- list(
    frame = text_dtm(frame, text = "body", doc_id = "id"),
    default_columns = text_dtm(data.frame(doc_id = names(texts), text = unname(texts)))
  )
  if (requireNamespace("quanteda", quietly = TRUE)) {
    corp <- quanteda::corpus(texts)
    inputs$corpus <- text_dtm(corp)
    inputs$tokens <- text_dtm(quanteda::tokens(corp))
  }
  if (requireNamespace("tm", quietly = TRUE)) {
    inputs$vcorpus <- text_dtm(tm::VCorpus(tm::DataframeSource(
      data.frame(doc_id = names(texts), text = unname(texts))
    )))
    inputs$simple_corpus <- text_dtm(tm::SimpleCorpus(tm::VectorSource(texts)))
  }
  if (requireNamespace("tibble", quietly = TRUE)) {
    inputs$tibble <- text_dtm(tibble::tibble(doc_id = names(texts), text = unname(texts)))
  }
  for (name in names(inputs)) {
    expect_identical(dimnames(inputs[[name]]), dimnames(reference), label = name)
    expect_identical(as.matrix(inputs[[name]]), as.matrix(reference), label = name)
  }
})

test_that("texts that can't be read get a classed error naming the argument", {
  frame <- data.frame(doc_id = c("a", "b"), text = c("good", "bad"), stringsAsFactors = FALSE)
  cases <- list(
    list(quote(text_dtm(frame, text = "body")), "no text column \"body\""),
    list(quote(text_dtm(frame, doc_id = "id")), "no document id column \"id\""),
    list(quote(text_dtm(frame, text = 1)), "`text` must be a column name"),
    list(quote(text_dtm(data.frame(doc_id = "a", text = 3))), "must be character"),
    list(quote(text_dtm(data.frame(doc_id = "a", text = "x", stringsAsFactors = TRUE))), "as.character"),
    list(quote(text_dtm(factor(c("good", "bad")))), "not a factor"),
    list(quote(text_dtm(c("good", NA))), "missing texts; document 2"),
    list(quote(text_dtm(c(a = "good", a = "bad"))), "distinct document ids; \"a\""),
    list(quote(text_dtm(data.frame(doc_id = c("a", "a"), text = c("x", "y")))), "distinct document ids"),
    list(quote(text_dtm(stats::setNames(c("good", "bad"), c("a", NA)))), "missing or empty document ids"),
    # ids are read, printed and matched as text, as texts and terms are
    list(quote(text_dtm(stats::setNames(c("good", "bad"), c("a\xffb", "c")))),
      "`x` has document ids that are not valid in their encoding (\"a<ff>b\")"),
    list(quote(jst(`rownames<-`(toy_dtm(), c("a\xffb", 2:6)), toy_lexicon(), n_topics = 2, n_iter = 2)),
      "`x` has document names that are not valid in their encoding"),
    # a tm document of NA lines is a missing text, not the word "na"
    list(quote(text_dtm(structure(list(content = list(
      structure(list(content = "good", meta = list(id = "a")), class = c("PlainTextDocument", "TextDocument")),
      structure(list(content = NA_character_, meta = list(id = "b")), class = c("PlainTextDocument", "TextDocument"))
    )), class = c("VCorpus", "Corpus")))), "missing texts; document 2"),
    list(quote(text_dtm(character())), "at least one document"),
    list(quote(text_dtm(1:3)), "`x` must be texts"),
    list(quote(text_dtm(list("good"))), "`x` must be texts"),
    list(quote(text_dtm("good", pipeline = list())), "`pipeline` must come from"),
    list(quote(text_pipeline(window = 0)), "`window` must be a positive whole number"),
    list(quote(text_pipeline(window = -Inf)), "`window` must be a positive whole number"),
    list(quote(text_pipeline(clause_words = NA)), "`clause_words` must be a character vector"),
    list(quote(text_pipeline(negation = NA)), "`negation` must be"),
    list(quote(text_pipeline(stopwords = 1)), "`stopwords` must be"),
    list(quote(text_dtm("good", pipeline = edit(stopwords = 1:3))), "its part `stopwords` must be strings"),
    list(quote(text_dtm("good", pipeline = edit(negation = NA))), "its part `negation` must be `TRUE`"),
    list(quote(text_dtm("good", pipeline = edit(window = 0))), "its part `window` must be a positive"),
    list(quote(text_dtm("good", pipeline = edit(min_docfreq = -1))), "its part `min_docfreq`"),
    list(quote(print(edit(vocabulary = NA))), "`x` is not a complete result of text_pipeline()"),
    list(quote(print(structure(1:3, class = "velmora_pipeline"))), "`x` must come from `text_pipeline()`")
  )
  # A pipeline is plain data that may have been edited.
  edit <- function(...) {
    p <- text_pipeline()
    p[names(list(...))] <- list(...)
    p
  }
  for (case in cases) {
    expect_error(capture.output(eval(case[[1]])), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
})

test_that("a lexicon's negated entries take the opposite polar label", {
  negated <- function(words, labels, vocabulary = "not_x") {
    velmora:::negated_entries(
      data.frame(word = words, sentiment = labels, stringsAsFactors = FALSE), vocabulary
    )
  }
  out <- negated(c("good", "bad", "meh"), c("positive", "negative", "neutral"))
  expect_identical(out$word, c("not_good", "not_bad", "not_meh"))
  expect_identical(out$sentiment, c("negative", "positive", "neutral"))
  # any two labels are polar; neutral is known by name
  expect_identical(negated(c("a", "b"), c("pro", "con"))$sentiment, c("con", "pro"))
  expect_identical(negated(c("a", "b"), c("Neutral", "pro"))$sentiment, "Neutral")
  # with more than two polar labels, or one, a negated word gets none
  expect_identical(nrow(negated(c("a", "b", "c"), c("joy", "anger", "fear"))), 0L)
  expect_identical(nrow(negated("a", "joy")), 0L)
  # nothing without negated terms in the vocabulary, and an entry already negated stays as it is
  expect_identical(nrow(negated("good", "positive", vocabulary = "good")), 0L)
  expect_identical(negated(c("not_good", "good"), c("negative", "positive"))$word, "not_good")
})

polar_texts <- function() {
  c(
    stats::setNames(rep(c("good film, great cast", "bad film, awful plot"), 15), paste0("plain", 1:30)),
    stats::setNames(rep(c("not good film", "not bad film"), 15), paste0("negated", 1:30))
  )
}
polar_lexicon <- function() {
  data.frame(word = c("good", "great", "bad", "awful", "film"),
             sentiment = c("positive", "positive", "negative", "negative", "neutral"))
}

test_that("a fit of texts is the fit of their matrix, and keeps the pipeline and the texts", {
  texts <- polar_texts()
  fits <- list()
  for (fun in list(jst, jst_reversed)) {
    set.seed(3)
    from_text <- fun(texts, polar_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
    fits[[length(fits) + 1L]] <- from_text
    set.seed(3)
    from_matrix <- fun(text_dtm(texts), polar_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
    expect_identical(from_text$phi, from_matrix$phi)
    expect_identical(from_text$pi, from_matrix$pi)
    expect_identical(from_text$texts, texts)
    expect_null(from_matrix$texts)
    expect_identical(from_text$pipeline, from_matrix$pipeline)
    expect_identical(from_text$pipeline$vocabulary, from_text$vocabulary)
  }
  frame <- data.frame(id = names(texts), body = unname(texts))
  set.seed(3)
  from_frame <- jst(frame, polar_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE,
                    text = "body", doc_id = "id")
  # The same as jst() of the texts themselves.
  expect_identical(from_frame$phi, fits[[1L]]$phi)
  expect_error(jst(frame, polar_lexicon(), verbose = FALSE), "no text column \"text\"",
               class = "velmora_error_input")
})

test_that("a negated lexicon word counts for the opposite label, in the fit and the call", {
  set.seed(1)
  fit <- jst(polar_texts(), polar_lexicon(), n_topics = 2, n_iter = 10, verbose = FALSE)
  terms <- fit$lexicon_terms
  label_of <- function(term) terms$sentiment[terms$term == term]
  expect_identical(label_of("not_good"), "negative")
  expect_identical(label_of("not_bad"), "positive")
  expect_identical(label_of("not_film"), "neutral")
  expect_identical(label_of("good"), "positive")
  # the negated entries that matched follow the given ones in the fit's lexicon
  expect_identical(fit$lexicon$word, c(polar_lexicon()$word, "not_good", "not_bad", "not_film"))
  # the call, with polar words only (a neutral lexicon word would teach a third label)
  set.seed(1)
  fit <- jst(polar_texts(), polar_lexicon()[1:4, ], n_topics = 2, n_iter = 10, verbose = FALSE)
  ds <- doc_sentiment(fit)
  called <- stats::setNames(as.character(ds$sentiment), ds$document)
  expect_true(all(called[names(polar_texts())[polar_texts() == "not good film"]] == "negative"))
  expect_true(all(called[names(polar_texts())[polar_texts() == "not bad film"]] == "positive"))
  # a scored lexicon flips its sign; the verbose fit says how many terms are negated
  scored <- data.frame(word = c("good", "bad"), value = c(3, -2))
  set.seed(1)
  msgs <- character()
  fit2 <- withCallingHandlers(
    jst(polar_texts(), scored, n_topics = 2, n_iter = 2, verbose = TRUE),
    message = function(m) {
      msgs <<- c(msgs, conditionMessage(m))
      invokeRestart("muffleMessage")
    }
  )
  expect_identical(fit2$lexicon_terms$sentiment[fit2$lexicon_terms$term == "not_good"], "negative")
  expect_identical(fit2$lexicon_terms$sentiment[fit2$lexicon_terms$term == "not_bad"], "positive")
  # The fit's message and its print count the matches alike.
  matches <- paste("2 of 2 entries matched 2 terms; their negations (\"not_<word>\", under the",
    "opposite label) matched 2 more")
  expect_match(paste(msgs, collapse = ""), paste0("Lexicon: ", matches, "; 4 terms in all"), fixed = TRUE)
  expect_output(print(fit2), paste0("Lexicon: ", matches), fixed = TRUE)
  # an entry given for the negated form itself decides
  own <- rbind(polar_lexicon(), data.frame(word = "not_good", sentiment = "neutral"))
  set.seed(1)
  fit3 <- jst(polar_texts(), own, n_topics = 2, n_iter = 2, verbose = FALSE)
  expect_identical(fit3$lexicon_terms$sentiment[fit3$lexicon_terms$term == "not_good"], "neutral")
})

test_that("predict() reads new texts with the fit's pipeline", {
  set.seed(1)
  fit <- jst(polar_texts(), polar_lexicon()[1:4, ], n_topics = 2, n_iter = 10, verbose = FALSE)
  new <- c(n1 = "Not good, the film!", n2 = "great unseen words here", n3 = "zebra")
  expect_message(p <- predict(fit, new, method = "self_trained"), "of terms the fit does not know")
  same <- suppressMessages(predict(fit, text_dtm(new, pipeline = fit$pipeline), method = "self_trained"))
  expect_identical(p$positive, same$positive)
  expect_identical(p$document, names(new))
  expect_identical(attr(p, "tokens")$known, c(3L, 1L, 0L))
  # "here" is a stop word
  expect_identical(attr(p, "tokens")$unknown, c(0L, 2L, 1L))
  expect_identical(as.character(p$sentiment[1:2]), c("negative", "positive"))
  expect_true(is.na(p$sentiment[3]))
  # a data frame, by its columns
  frame <- data.frame(key = names(new), words = unname(new))
  q <- suppressMessages(predict(fit, frame, method = "self_trained", text = "words", doc_id = "key"))
  expect_identical(q$positive, p$positive)
  expect_error(predict(fit, c("good", NA)), "can't contain missing texts", class = "velmora_error_input")
})

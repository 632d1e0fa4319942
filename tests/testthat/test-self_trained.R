# A planted corpus: every document has one of `labels`; a third of them carry
# no lexicon word at all, only opinion words of the corpus's own (which the
# lexicon does not list) among neutral words. Counting lexicon words cannot
# call those documents; a classifier that learns the corpus's words can.
planted_corpus <- function(labels = c("positive", "negative"), n_docs = 150, seed = 7) {
  lexicon <- lapply(labels, function(l) paste0(l, "_lex", 1:3))
  own <- lapply(labels, function(l) paste0(l, "_own", 1:4))
  neutral <- paste0("word", 1:20)
  vocabulary <- c(unlist(lexicon), unlist(own), neutral)
  set.seed(seed)
  truth <- rep_len(seq_along(labels), n_docs)
  without_lexicon <- seq_len(n_docs) %% 3 == 0
  m <- t(vapply(seq_len(n_docs), function(d) {
    l <- truth[d]
    words <- c(sample(own[[l]], 3, replace = TRUE), sample(neutral, 5, replace = TRUE))
    if (!without_lexicon[d]) words <- c(words, sample(lexicon[[l]], 2, replace = TRUE))
    table(factor(words, levels = vocabulary))
  }, numeric(length(vocabulary))))
  dimnames(m) <- list(paste0("doc", seq_len(n_docs)), vocabulary)
  list(
    x = m, truth = labels[truth], without_lexicon = without_lexicon,
    lexicon = stats::setNames(lexicon, labels)
  )
}

test_that("the self-trained call finds planted labels that counting lexicon words misses", {
  for (labels in list(c("positive", "negative"), c("joy", "anger", "fear"))) {
    p <- planted_corpus(labels)
    without <- p$without_lexicon
    # with only the lexicon's labels, every document gets one of them
    fit <- fit_toy(x = p$x, lexicon = p$lexicon, sentiments = labels, n_topics = 2, n_iter = 20)
    called <- as.character(doc_sentiment(fit)$sentiment)
    expect_gt(mean(called[without] == p$truth[without]), 0.9)
    expect_gt(mean(called == p$truth), 0.95)
    # with a label the lexicon gives no terms, the documents without lexicon
    # evidence get it, and the polar labels keep the learned order
    fit <- fit_toy(x = p$x, lexicon = p$lexicon, sentiments = c("neutral", labels),
                   n_topics = 2, n_iter = 20)
    ds <- doc_sentiment(fit)
    called <- as.character(ds$sentiment)
    expect_true(all(called[without] == "neutral"))
    expect_gt(mean(called[!without] == p$truth[!without]), 0.95)
    probs <- as.matrix(ds[c("neutral", labels)])
    expect_equal(unname(rowSums(probs)), rep(1, nrow(probs)))
    expect_equal(unname(probs[without, "neutral"]), rep(0.5, sum(without)))
    expect_true(all(probs[!without, "neutral"] == 0))
    polar <- labels[max.col(probs[, labels, drop = FALSE], ties.method = "first")]
    expect_gt(mean(polar[without] == p$truth[without]), 0.9)
  }
})

# The planted corpus with a lexicon term that means the opposite here: "plot",
# listed as positive, is in most negative documents, whose lexicon words are
# cut to one, so that counting ties them.
misleading_corpus <- function(n_docs = 200) {
  p <- planted_corpus(n_docs = n_docs, seed = 3)
  negative <- p$truth == "negative"
  set.seed(5)
  plot <- as.numeric(ifelse(negative, stats::runif(n_docs) < 0.8, stats::runif(n_docs) < 0.1))
  x <- cbind(p$x, plot = plot)
  x[negative & !p$without_lexicon, "negative_lex1"] <- 1
  x[negative & !p$without_lexicon, c("negative_lex2", "negative_lex3")] <- 0
  lexicon <- p$lexicon
  lexicon$positive <- c(lexicon$positive, "plot")
  list(x = x, truth = p$truth, lexicon = lexicon, plot = plot == 1)
}

test_that("lexicon terms the corpus contradicts fade out of the lexicon evidence", {
  m <- misleading_corpus()
  fit <- fit_toy(x = m$x, lexicon = m$lexicon, n_topics = 1, n_iter = 5)
  model <- velmora:::fit_self_trained_model(fit)
  weight <- Matrix::rowSums(model$label_terms)
  names(weight) <- fit$vocabulary
  expect_lt(weight[["plot"]], 0.01)
  # the terms the documents bear out keep their whole weight
  expect_equal(unname(weight[grep("_lex", names(weight))]), rep(1, 6))
  called <- as.character(doc_sentiment(fit)$sentiment)
  # with "plot" at full weight, a third of its documents were miscalled
  expect_gt(mean(called[m$plot] == m$truth[m$plot]), 0.95)
})

test_that("the self-trained call does not depend on the order of the documents", {
  # the first calls count lexicon terms, so many margins tie at the cut of the
  # teaching share; one round makes the calls depend on which of them teach
  p <- planted_corpus(n_docs = 120)
  x <- Matrix::Matrix(p$x, sparse = TRUE)
  term_label <- match(sub("_.*", "", colnames(x)), c("neutral", "positive", "negative"))
  term_label[!grepl("_lex", colnames(x))] <- NA
  scores <- function(rows, rounds) {
    model <- velmora:::self_trained_model(x[rows, ], term_label, c("neutral", "positive", "negative"),
                                          shares = c(2, 3, 1), rounds = rounds)
    velmora:::self_trained_scores(model, x)
  }
  set.seed(11)
  for (rounds in c(1L, 3L)) {
    for (rows in list(rev(seq_len(120)), sample(120))) {
      expect_equal(scores(rows, rounds), scores(seq_len(120), rounds), tolerance = 1e-12)
    }
  }
})

test_that("the self-trained call is deterministic, draws no random numbers and hardly depends on the sampler", {
  p <- planted_corpus()
  jst_fit <- fit_toy(x = p$x, lexicon = p$lexicon, seed = 1, n_topics = 1, n_iter = 5)
  reversed_fit <- fit_toy(jst_reversed, x = p$x, lexicon = p$lexicon, seed = 2, n_topics = 4,
                          n_iter = 30)
  set.seed(3)
  state <- .Random.seed
  first <- doc_sentiment(jst_fit)
  expect_identical(.Random.seed, state)
  expect_identical(doc_sentiment(jst_fit), first)
  # only the fit's label shares enter, as the prior: the calls stay
  expect_identical(doc_sentiment(reversed_fit)$sentiment, first$sentiment)
  # the mixture, by contrast, is the sampler's
  expect_false(isTRUE(all.equal(
    doc_sentiment(jst_fit, method = "mixture"), doc_sentiment(reversed_fit, method = "mixture")
  )))
})

# Documents in mirrored pairs (every positive document has a negative twin with
# the other label's words), so that the learned weights are symmetric, plus
# documents of a word that carries no evidence: only the prior calls those.
mirrored_corpus <- function() {
  p <- planted_corpus(n_docs = 60)
  terms <- colnames(p$x)
  swapped <- ifelse(startsWith(terms, "positive_"), sub("^positive_", "negative_", terms),
                    sub("^negative_", "positive_", terms))
  twin <- p$x[, match(terms, swapped)]
  dimnames(twin) <- list(paste0("twin", seq_len(nrow(twin))), terms)
  x <- cbind(rbind(p$x, twin), blank = 0)
  x <- rbind(x, blank1 = c(rep(0, ncol(x) - 1), 1), blank2 = c(rep(0, ncol(x) - 1), 2))
  list(x = x, lexicon = p$lexicon)
}

test_that("the fit's label shares are the classifier's prior, which calls documents without evidence", {
  m <- mirrored_corpus()
  present <- velmora:::presence(Matrix::Matrix(m$x, sparse = TRUE))
  term_label <- match(sub("_.*", "", colnames(m$x)), c("neutral", "positive", "negative"))
  term_label[!grepl("_lex", colnames(m$x))] <- NA
  sentiments <- c("neutral", "positive", "negative")
  blank <- rownames(m$x) %in% c("blank1", "blank2")
  cases <- list(list(shares = NULL), list(shares = c(5, 2, 1), positive = 2 / 3),
                list(shares = c(5, 1, 2), positive = 1 / 3))
  for (case in cases) {
    model <- velmora:::self_trained_model(present, term_label, sentiments, shares = case$shares)
    probs <- velmora:::self_trained_scores(model, present)
    # without lexicon evidence, half goes to neutral and the prior splits the rest
    expect_equal(unname(probs[blank, 1]), c(0.5, 0.5))
    if (is.null(case$shares)) {
      expect_equal(unname(probs[blank, 2]), c(0.25, 0.25), tolerance = 1e-6)
    } else {
      expect_equal(sign(probs[blank, 2] - 0.25), rep(sign(case$positive - 0.5), 2))
    }
    expect_equal(rowSums(probs), rep(1, nrow(m$x)))
  }
  # doc_sentiment() takes the shares from the fit
  fit <- fit_toy(x = m$x, lexicon = m$lexicon, n_topics = 1, n_iter = 10)
  shares <- colSums(fit$pi * fit$doc_length)
  ds <- doc_sentiment(fit)
  expect_equal(sign(ds$positive[blank] - ds$negative[blank]),
               rep(sign(shares[["positive"]] - shares[["negative"]]), 2))
})

test_that("predict() applies the self-trained classifier to held-out documents", {
  p <- planted_corpus(n_docs = 210)
  train <- seq_len(150)
  fit <- fit_toy(x = p$x[train, ], lexicon = p$lexicon, n_iter = 5)
  held <- predict(fit, p$x[-train, ], method = "self_trained")
  without <- p$without_lexicon[-train]
  called <- as.character(held$sentiment)
  expect_gt(mean(called[!without] == p$truth[-train][!without]), 0.9)
  expect_true(all(called[without] == "neutral"))
  polar <- ifelse(held$positive >= held$negative, "positive", "negative")
  expect_gt(mean(polar[without] == p$truth[-train][without]), 0.9)
  # the fit's own documents get their call back
  expect_equal(predict(fit, method = "self_trained"), doc_sentiment(fit), ignore_attr = TRUE)
  expect_error(predict(fit, type = "topic", method = "self_trained"),
               "scores sentiment labels only", class = "velmora_error_input")
})

test_that("a fit of several chains takes the prior of its chains combined, or of one chain", {
  p <- planted_corpus()
  one <- fit_toy(x = p$x, lexicon = p$lexicon, n_iter = 5)
  several <- fit_toy(x = p$x, lexicon = p$lexicon, n_iter = 5, chains = 2)
  # each chain's own label shares enter, and the calls stay
  expect_false(isTRUE(all.equal(doc_sentiment(several, chain = 1), doc_sentiment(several, chain = 2))))
  expect_identical(doc_sentiment(several, chain = 2)$sentiment, doc_sentiment(one)$sentiment)
  expect_identical(doc_sentiment(several)$sentiment, doc_sentiment(one)$sentiment)
  combined <- velmora:::label_weights(several$combined$sentiment, several$doc_length)
  model <- velmora:::fit_self_trained_model(several)
  from_shares <- function(...) {
    velmora:::self_trained_model(velmora:::fit_tokens(several), velmora:::lexicon_term_labels(several),
                                 several$sentiments, shares = combined, ...)
  }
  expect_equal(model$log_prior, from_shares()$log_prior)
  expect_equal(from_shares(toward = 0)$log_prior, log(combined[2:3] / sum(combined[2:3])),
               ignore_attr = TRUE)
  expect_equal(predict(several, method = "self_trained", chain = 2),
               doc_sentiment(several, chain = 2), ignore_attr = TRUE)
  expect_error(doc_sentiment(several, chain = 3), "`chain` must be", class = "velmora_error_input")
  expect_error(predict(several, method = "self_trained", chain = 3), "`chain` must be",
               class = "velmora_error_input")
})

test_that("a document without tokens gets no label from the self-trained call", {
  x <- rbind(toy_counts(), empty = 0)
  fit <- suppressWarnings(fit_toy(x = x))
  ds <- doc_sentiment(fit)
  expect_true(is.na(ds$sentiment[ds$document == "empty"]))
  expect_false(anyNA(ds$sentiment[ds$document != "empty"]))
  expect_equal(unname(rowSums(ds[fit$sentiments])), rep(1, nrow(x)))
})

test_that("doc_sentiment() refuses what the self-trained call cannot do", {
  for (lexicon in list(list(positive = c("good", "great")), NULL)) {
    fit <- fit_toy(lexicon = lexicon)
    expect_error(doc_sentiment(fit, method = "self_trained"), "at least two labels",
                 class = "velmora_error_input")
    # by default it falls back to the mixture, and says so
    expect_message(ds <- doc_sentiment(fit), "showing the label mixture")
    expect_identical(ds, doc_sentiment(fit, method = "mixture"))
  }
  expect_error(doc_sentiment(fit_toy(), topic = 1, method = "self_trained"),
               "needs `method = \"mixture\"`", class = "velmora_error_input")
  # a topic asks for the mixture
  expect_identical(doc_sentiment(fit_toy(), topic = 1),
                   doc_sentiment(fit_toy(), topic = 1, method = "mixture"))
  expect_error(doc_sentiment(fit_toy(), method = "vote"), "`method` must be one of",
               class = "velmora_error_input")
})

test_that("the prior moves from the fit's shares towards the balance the documents imply", {
  # four in five documents are positive (or joy), and the fit's shares say even
  for (labels in list(c("positive", "negative"), c("joy", "anger", "fear"))) {
    p <- planted_corpus(labels, n_docs = 300)
    K <- length(labels)
    x <- Matrix::Matrix(p$x[c(which(p$truth == labels[1]), which(p$truth != labels[1])[seq_len(25 * (K - 1))]), ],
                        sparse = TRUE)
    term_label <- match(sub("_.*", "", colnames(x)), labels)
    term_label[!grepl("_lex", colnames(x))] <- NA
    model_at <- function(toward) {
      velmora:::self_trained_model(x, term_label, labels, shares = rep(1, K), toward = toward)
    }
    expect_equal(model_at(0)$log_prior, rep(log(1 / K), K))
    moved <- model_at(0.3)$log_prior
    expect_gt(moved[1], max(moved[-1]))
    expect_equal(sum(exp(moved)), 1)
    # a whole step lands on the EM's fixed point: the mean posterior of the
    # first round's classifier under that prior is the prior itself
    whole <- model_at(1)
    present <- velmora:::presence(x)
    teach <- velmora:::confident_calls(as.matrix(present %*% Matrix::sparseMatrix(
      i = which(!is.na(term_label)), j = term_label[!is.na(term_label)], x = 1, dims = c(ncol(x), K)
    )), 0.7)
    counts <- velmora:::naive_bayes_counts(present[teach$documents, ], teach$labels, teach$weights, K)
    weights <- log(sweep(counts, 2L, colSums(counts), "/"))
    posterior <- velmora:::softmax_rows(velmora:::learned_evidence(present, weights, whole$log_prior))
    expect_equal(colMeans(posterior), exp(whole$log_prior), tolerance = 1e-6)
    expect_equal(moved, 0.7 * log(1 / K) + 0.3 * whole$log_prior - log(sum(exp(0.7 * log(1 / K) + 0.3 * whole$log_prior))))
  }
})

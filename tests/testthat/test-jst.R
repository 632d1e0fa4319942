test_that("bad settings are refused with a message naming the argument", {
  cases <- list(
    list(list(n_topics = -2), "`n_topics` must be a positive whole number, not -2."),
    list(list(n_topics = 0), "`n_topics` must be a positive whole number, not 0."),
    list(list(n_topics = 2.5), "`n_topics` must be a positive whole number, not 2.5."),
    list(list(n_topics = "3"), "`n_topics` must be a positive whole number, not the string \"3\"."),
    list(list(n_topics = NA), "`n_topics` must be a positive whole number, not NA."),
    list(list(n_topics = c(2, 3)), "`n_topics` must be a positive whole number, not a double vector of length 2."),
    list(list(n_topics = NULL), "`n_topics` must be a positive whole number, not NULL."),
    list(list(n_topics = Inf), "`n_topics` must be a positive whole number, not Inf."),
    list(list(n_topics = 2^31), "`n_topics` must be a positive whole number"),
    list(list(n_topics = 2^30), "`n_topics` times the number of `sentiments` must not exceed"),
    list(list(n_iter = -1), "`n_iter` must be a whole number of 0 or more no larger than 2147483646, not -1."),
    list(list(n_iter = 1.5), "`n_iter` must be a whole number of 0 or more"),
    list(list(n_iter = .Machine$integer.max), "`n_iter` must be a whole number of 0 or more no larger than"),
    list(list(update_every = -5), "`update_every` must be a whole number of 0 or more, not -5."),
    list(list(update_every = TRUE), "`update_every` must be a whole number of 0 or more, not `TRUE`."),
    list(list(alpha = -1), "`alpha` must be NULL, 0 or a positive number, not -1."),
    list(list(alpha = "a"), "`alpha` must be NULL, 0 or a positive number, not the string \"a\"."),
    list(list(beta = NaN), "`beta` must be NULL, 0 or a positive number, not `NaN`."),
    list(list(beta = Inf), "`beta` must be NULL, 0 or a positive number, not Inf."),
    list(list(gamma = c(1, 2)), "`gamma` must be NULL, 0 or a positive number, not a double vector of length 2."),
    list(list(gamma = NA_real_), "`gamma` must be NULL, 0 or a positive number, not `NA`."),
    # The fit sums alpha over the 10 topics, gamma over the 3 labels and beta
    # over the 8 terms; a lexicon term's prior is 0.05 of beta (S = 3).
    list(list(alpha = 1e308), "`alpha` must lie between 2.23e-308 and 1.79e+307 for this fit, not 1e+308: the prior of each of the 10 topics"),
    list(list(gamma = 1e308), "`gamma` must lie between 2.23e-308 and 5.99e+307 for this fit, not 1e+308: the prior of each of the 3 labels"),
    list(list(alpha = 1e-320), "`alpha` must lie between 2.23e-308"),
    list(list(beta = 1e-320), "`beta` must lie between 4.46e-307 and 2.24e+307 for this fit, not 9.99989e-321"),
    list(list(beta = 1e-307), "(a lexicon term gets 0.05 of it)"),
    list(list(beta = 5e307), "`beta` must lie between"),
    list(list(chains = 1001), "`chains` must be a positive whole number no larger than 1000, not 1001."),
    list(list(sentiments = character()), "`sentiments` must be a character vector of labels"),
    list(list(sentiments = 1:3), "`sentiments` must be a character vector of labels, not an integer vector of length 3."),
    list(list(sentiments = factor(c("positive", "negative"))), "`sentiments` must be a character vector of labels, not a factor of length 2."),
    list(list(n_topics = factor(2)), "`n_topics` must be a positive whole number, not a factor of length 1."),
    list(list(sentiments = c("positive", "positive", "negative")), "`sentiments` must have distinct labels; \"positive\" is repeated."),
    list(list(sentiments = c("positive", NA)), "`sentiments` can't contain missing or empty labels."),
    list(list(sentiments = c("positive", "")), "`sentiments` can't contain missing or empty labels."),
    list(list(sentiments = c("document", "positive", "negative")), "`sentiments` can't use the reserved label \"document\"."),
    list(list(glob = NA), "`glob` must be `TRUE` or `FALSE`, not NA."),
    list(list(glob = "yes"), "`glob` must be `TRUE` or `FALSE`, not the string \"yes\"."),
    list(list(verbose = 1), "`verbose` must be `TRUE` or `FALSE`, not 1."),
    list(list(chains = 0), "`chains` must be a positive whole number no larger than 1000, not 0."),
    list(list(chains = 2.5), "`chains` must be a positive whole number no larger than 1000, not 2.5."),
    list(list(workers = NA), "`workers` must be a positive whole number, not NA."),
    list(list(workers = "2"), "`workers` must be a positive whole number, not the string \"2\".")
  )
  for (fun in models) {
    for (case in cases) {
      args <- utils::modifyList(
        list(x = toy_dtm(), lexicon = toy_lexicon(), n_iter = 2, verbose = FALSE),
        case[[1]]
      )
      if ("n_topics" %in% names(case[[1]]) && is.null(case[[1]]$n_topics)) {
        args["n_topics"] <- list(NULL)
      }
      expect_error(do.call(fun, args),
        regexp = case[[2]], fixed = TRUE, class = "velmora_error_input"
      )
    }
  }
})

test_that("priors at the bounds that a refusal names are accepted", {
  # The bounds depend on the row a prior is summed over and, for beta, on
  # whether there is a lexicon.
  for (fun in models) {
    for (lexicon in list(toy_lexicon(), NULL)) {
      for (arg in c("alpha", "beta", "gamma")) {
        too_big <- stats::setNames(list(1e308), arg)
        msg <- conditionMessage(expect_error(
          do.call(fit_toy, c(list(fun, lexicon = lexicon, n_iter = 1), too_big)),
          class = "velmora_error_input"
        ))
        bounds <- as.numeric(regmatches(msg, regexec("between (\\S+) and (\\S+) for", msg))[[1]][2:3])
        for (value in bounds) {
          fit <- suppressWarnings(do.call(
            fit_toy, c(list(fun, lexicon = lexicon, n_iter = 1), stats::setNames(list(value), arg))
          ))
          expect_identical(fit$priors[[arg]], value)
        }
      }
    }
  }
})

test_that("whole numbers given as doubles or integers give the same fit", {
  a <- fit_toy(n_topics = 2, n_iter = 3, update_every = 2)
  b <- fit_toy(n_topics = 2L, n_iter = 3L, update_every = 2L)
  expect_identical(estimates(a), estimates(b))
  expect_identical(a$settings, b$settings)
})

test_that("the derived priors follow the average document length", {
  m <- toy_counts()
  # A row sum is truncated as a whole: 2.5 + 1.5 + 3 counts as 7 (not as
  # 2 + 1 + 3), so the average is (7 + 4 + 6 + 5 + 5 + 5) / 6.
  m[1, 1:2] <- c(2.5, 1.5)
  L <- 32 / 6
  # jst_reversed() gives beta = 0.05 unless told otherwise; NULL or 0 asks
  # for the routine's own derived value, jst()'s default.
  fit <- suppressWarnings(fit_toy(x = m, n_topics = 4))
  expect_equal(fit$priors, list(alpha = 0.05 * L / 12, beta = 0.01, gamma = 0.05 * L / 3))
  fit <- suppressWarnings(fit_toy(jst_reversed, x = m, n_topics = 4))
  expect_equal(fit$priors, list(alpha = 0.05 * L / 4, beta = 0.05, gamma = 0.05 * L / 12))
  for (derived in list(NULL, 0)) {
    fit <- suppressWarnings(fit_toy(jst_reversed, x = m, n_topics = 4, beta = derived))
    expect_equal(fit$priors, list(alpha = 0.05 * L / 4, beta = 0.01, gamma = 0.05 * L / 12))
  }
  fit <- fit_toy(alpha = 0.3, beta = 0.02, gamma = 0)
  expect_equal(fit$priors$alpha, 0.3)
  expect_equal(fit$priors$beta, 0.02)
  expect_equal(fit$priors$gamma, 0.05 * 31 / 6 / 3)
})

test_that("the reported default priors are those the engine derives itself", {
  # The R layer passes its derived values explicitly; the engine given 0 must
  # sample exactly the same chain.
  m <- toy_counts()
  m[1, 1:2] <- c(2.5, 1.5)
  x <- suppressWarnings(velmora:::as_dtm(m))
  lex <- velmora:::match_lexicon(
    velmora:::as_lexicon_entries(toy_lexicon()), colnames(x),
    c("neutral", "positive", "negative"),
    glob = FALSE
  )
  # 3 sweeps: the JST routine runs one fewer than its iteration count.
  engines <- list(
    jst = list(velmora:::`_velmora_jstcpp`, 4L),
    jst_reversed = list(velmora:::`_velmora_jstcppreversed`, 3L)
  )
  for (name in names(engines)) {
    set.seed(7)
    raw <- velmora:::quietly(.Call(
      engines[[name]][[1]], x, lex$words, lex$labels, 3L, 2L, engines[[name]][[2]], 2L, 0, 0, 0
    ))
    fit <- suppressWarnings(fit_toy(models[[name]], x = m, seed = 7, n_iter = 3, update_every = 2,
      beta = NULL))
    direct <- velmora:::new_velmora_fit(raw, if (name == "jst") "jst" else "reversed",
      dtm = x, lex = lex, sentiments = c("neutral", "positive", "negative"),
      settings = fit$settings, priors = fit$priors, call = NULL
    )
    expect_identical(estimates(direct), estimates(fit), label = name)
  }
})

test_that("`n_iter` counts the same sweeps for both models", {
  # Each sweep takes one uniform per token; the initial assignment takes two
  # per token of a word outside the lexicon and one per lexicon token. The toy
  # corpus has 31 tokens, 16 of them lexicon words.
  draws_used <- function(fun, n_iter) {
    set.seed(99)
    fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = n_iter, update_every = 0, verbose = FALSE)
    after <- stats::runif(1)
    set.seed(99)
    match(after, stats::runif(1000)) - 1L
  }
  for (name in names(models)) {
    for (n_iter in c(0, 1, 4)) {
      expect_identical(
        draws_used(models[[name]], n_iter), as.integer(31 + 15 + 31 * n_iter),
        label = paste(name, n_iter)
      )
    }
  }
})

test_that("a fit repeats after the same seed and differs without it", {
  for (fun in models) {
    a <- fit_toy(fun, seed = 5)
    b <- fit_toy(fun, seed = 5)
    expect_identical(estimates(a), estimates(b))
    set.seed(5)
    c1 <- fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
    c2 <- fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
    expect_false(identical(estimates(c1), estimates(c2)))
  }
})

test_that("`verbose = FALSE` hides the progress bar and gives the stream back", {
  capture_stream <- function(expr) {
    path <- tempfile()
    con <- file(path, open = "wt")
    sink(con, type = "message")
    on.exit({
      sink(type = "message")
      close(con)
    })
    force(expr)
    message("still here")
    readLines(path)
  }
  for (fun in models) {
    loud <- capture_stream(fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 2))
    expect_true(any(grepl("[----|", loud, fixed = TRUE)))
    quiet <- capture_stream(fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 2, verbose = FALSE))
    expect_identical(quiet, "still here")
  }
})

test_that("an engine error under `verbose = FALSE` still reaches the user", {
  x <- velmora:::as_dtm(toy_counts())
  lex <- list(words = 99L, labels = 0L)
  priors <- list(alpha = 0.1, beta = 0.01, gamma = 0.1)
  expect_error(
    velmora:::run_sampler("jst", x, lex, 3L, 2L, 1L, 0L, priors, verbose = FALSE),
    class = "C++Error"
  )
  expect_identical(sink.number(type = "message"), 2L)
})

test_that("the `mc.cores` option counts as the default `workers`, as a number or a string of digits", {
  old <- options(mc.cores = "1")
  on.exit(options(old))
  set.seed(3)
  by_option <- jst(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 3, chains = 2, verbose = FALSE)
  set.seed(3)
  by_argument <- jst(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 3, chains = 2, workers = 1,
                     verbose = FALSE)
  expect_identical(as.data.frame(by_option), as.data.frame(by_argument))
  options(mc.cores = "many")
  expect_error(jst(toy_dtm(), toy_lexicon(), n_iter = 2, verbose = FALSE),
               "`workers` must be a positive whole number, not the string \"many\".",
               fixed = TRUE, class = "velmora_error_input")
})

test_that("a planted sentiment-topic structure is recovered", {
  # Phone and film reviews, each positive or negative; the lexicon knows only
  # the polar words. A document has one label, so which topic number is
  # "phones" may differ between the labels: recovery is checked per label.
  set.seed(11)
  vocab <- c("good", "great", "bad", "awful", "phone", "battery", "screen", "film", "actor", "plot")
  is_phone <- seq_len(80) %% 2 == 0
  truth <- ifelse(seq_len(80) %% 4 < 2, "positive", "negative")
  m <- t(vapply(seq_len(80), function(k) {
    topic <- if (is_phone[k]) c("phone", "battery", "screen") else c("film", "actor", "plot")
    polar <- if (truth[k] == "positive") c("good", "great") else c("bad", "awful")
    c(table(factor(c(sample(topic, 6, TRUE), sample(polar, 3, TRUE)), levels = vocab)))
  }, numeric(10)))
  lex <- list(positive = c("good", "great"), negative = c("bad", "awful"))
  for (fun in models) {
    set.seed(3)
    fit <- fun(m, lex, n_topics = 2, sentiments = c("positive", "negative"), n_iter = 60, verbose = FALSE)
    expect_gt(mean(as.character(doc_sentiment(fit)$sentiment) == truth), 0.9)
    for (label in fit$sentiments) {
      docs <- truth == label
      topic <- doc_topics(fit, sentiment = label)$topic[docs]
      same <- mean((topic == "topic1") == is_phone[docs])
      expect_gt(max(same, 1 - same), 0.9)
      phone_topic <- if (same > 0.5) "topic1" else "topic2"
      top <- top_words(fit, n = 3)
      top <- top$word[top$sentiment == label & top$topic == phone_topic]
      expect_true(any(c("phone", "battery", "screen") %in% top))
      expect_false(any(c("film", "actor", "plot") %in% top))
    }
  }
})

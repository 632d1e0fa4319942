test_that("every verb refuses a damaged fit, naming its argument", {
  fit <- fit_toy()
  damage <- function(...) utils::modifyList(fit, list(...))
  several <- fit_toy(chains = 2)
  damage_chains <- function(f) f(several)
  nan_phi <- fit
  nan_phi$phi[1] <- NaN
  short_tokens <- fit
  short_tokens$tokens$x <- short_tokens$tokens$x[-1]
  # Saved tokens edited out of order or beyond counts: the verbs rebuild the
  # matrix from them and sum them as integers.
  tokens <- function(part, value) {
    f <- fit
    f$tokens[[part]] <- value
    f
  }
  p <- fit$tokens$p
  relabelled <- fit
  dimnames(relabelled$phi)[[3]] <- rev(fit$sentiments)
  cases <- list(
    list(tokens("p", replace(p, 2:3, p[3:2])), "its `tokens` must be in column order: `p` increasing, and `i` increasing within each column"),
    list(tokens("i", replace(fit$tokens$i, 1:2, fit$tokens$i[2:1])), "its `tokens` must be in column order"),
    list(tokens("x", replace(fit$tokens$x, 1, .Machine$integer.max)), "its `tokens$x` must be counts of 1 or more"),
    list(tokens("x", replace(fit$tokens$x, 1, -1L)), "its `tokens$x` must be counts of 1 or more"),
    # values are read by position and labelled by the fit's names
    list(relabelled, "the names along its `phi`'s sentiment axis must be its `sentiments`"),
    list(damage(phi = NULL), "it has no `phi`"),
    list(damage(pi = fit$pi[-1, ]), "its `pi` must be a numeric array of 6 x 3"),
    list(damage(theta = fit$theta[, , 1]), "its `theta` must be a numeric array of 6 x 2 x 3"),
    list(damage(model = "reversed"), "its `model` must name the kind of its class"),
    list(damage(documents = 1:6), "its `documents` must be distinct names"),
    list(damage(topics = c("topic1", "topic1")), "its `topics` must be distinct names"),
    list(damage(doc_length = 1:3), "its `doc_length` must hold 6 document lengths"),
    list(damage(priors = list(alpha = "a")), "its `priors` must be a list of the numbers"),
    list(structure(list(), class = class(fit)), "it has no `pi`, `theta`, `phi`"),
    # `$` would read `lexicon_terms` for the missing `lexicon`.
    list(damage(lexicon = NULL), "it has no `lexicon`"),
    list(damage(tokens = NULL), "it has no `tokens`"),
    list(short_tokens, "its `tokens` must be the counts of its 6 x 8 matrix"),
    list(nan_phi, "its `phi` has values that are not finite numbers"),
    list(damage_chains(function(f) {
      f$chains <- list()
      f
    }), "its `chains` must hold the estimates of one or more chains, not a list of 0"),
    list(damage_chains(function(f) {
      f$chains[[2]]$phi <- NULL
      f
    }), "its `chains[[2]]` must hold `pi`, `theta`, `phi`, `term_scores`, `log_lik` and `seconds`"),
    list(damage_chains(function(f) {
      f$chains[[2]]$theta[2] <- NA
      f
    }), "its `chains[[2]]$theta` has values that are not finite numbers"),
    # Chain 1's estimates are the fit's own; a fit that holds them again is read with them.
    list(damage_chains(function(f) {
      f$chains[[1]]$theta <- f$theta[-1, , ]
      f
    }), "its `chains[[1]]$theta` must be a numeric array of 6 x 2 x 3"),
    list(damage_chains(function(f) {
      f$chains[[2]]$pi <- f$chains[[2]]$pi[-1, ]
      f
    }), "its `chains[[2]]$pi` must be a numeric array of 6 x 3"),
    list(damage_chains(function(f) {
      f$combined <- NULL
      f
    }), "its `combined` must hold the chains' averages"),
    list(damage_chains(function(f) {
      f$combined$words <- f$combined$words[-1, ]
      f
    }), "its `combined` must hold the chains' averages `sentiment` (6 x 3) and `words` (8 x 3)")
  )
  verbs <- list(
    fit = function(f) doc_sentiment(f), fit = function(f) doc_topics(f),
    fit = function(f) top_words(f), x = function(f) print(f), object = function(f) summary(f),
    x = function(f) as.data.frame(f), x = function(f) plot(f),
    object = function(f) predict(f), object = function(f) logLik(f),
    object = function(f) nobs(f), object = function(f) perplexity(f),
    x = function(f) glance(f), x = function(f) tidy(f), x = function(f) augment(f),
    x = function(f) topics(f), x = function(f) terms(f), fit = function(f) coherence(f)
  )
  for (case in cases) {
    for (k in seq_along(verbs)) {
      expect_error(verbs[[k]](case[[1]]),
        sprintf("`%s` is not a complete fitted model: %s", names(verbs)[k], case[[2]]),
        fixed = TRUE, class = "velmora_error_input"
      )
    }
  }
  # A reversed fit passes as what it is.
  expect_s3_class(doc_topics(fit_toy(jst_reversed)), "data.frame")
})

test_that("a refusal quotes a string with bytes invalid in its encoding as valid text", {
  bad <- "\xff\xfe"
  Encoding(bad) <- "UTF-8"
  fit <- fit_toy()
  for (verb in list(function(x) doc_sentiment(fit, method = x), function(x) top_words(fit, by = x))) {
    e <- tryCatch(verb(bad), error = identity)
    expect_s3_class(e, "velmora_error_input")
    expect_true(validEnc(conditionMessage(e)))
    expect_match(conditionMessage(e), "not the string \"<ff><fe>\".", fixed = TRUE)
  }
})

test_that("every verb checks its fit once, reading it through one reading", {
  fit <- fit_toy(jst_reversed, chains = 2)
  meta <- data.frame(doc_id = fit$documents, shop = rep(c("a", "b"), 3))
  checks <- 0L
  counter <- environment()
  suppressMessages(trace("check_fit", where = asNamespace("velmora"), print = FALSE,
    tracer = bquote(assign("checks", get("checks", envir = .(counter)) + 1L, envir = .(counter)))))
  on.exit(untrace("check_fit", where = asNamespace("velmora")))
  calls <- list(
    doc_sentiment = quote(doc_sentiment(fit)), doc_topics = quote(doc_topics(fit)),
    top_words = quote(top_words(fit)), terms = quote(terms(fit)), topics = quote(topics(fit)),
    top_docs = quote(top_docs(fit)), topic_sentiment = quote(topic_sentiment(fit)),
    predict = quote(predict(fit, toy_dtm()[1:2, ])), predict_mixture = quote(predict(fit, method = "mixture")),
    augment = quote(augment(fit, meta)), summary = quote(summary(fit)), print = quote(print(fit)),
    glance = quote(glance(fit)), logLik = quote(logLik(fit)), perplexity = quote(perplexity(fit)),
    coherence = quote(coherence(fit, n = 3)), sentiment_by = quote(sentiment_by(fit, ~shop, data = meta, n_boot = 2,
      measure = c("prevalence", "label share", "topic sentiment"))),
    estimate_effect = quote(estimate_effect(fit, ~shop, data = meta, outcome = c("sentiment", "topics"), n_sims = 4)),
    view_topics = quote(view_topics(fit, file = tempfile(fileext = ".html"), open = FALSE)),
    as_ldavis = quote(as_ldavis(fit)), plot = quote(plot(fit, type = "sentiment"))
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (name in names(calls)) {
    checks <- 0L
    suppressWarnings(suppressMessages(utils::capture.output(eval(calls[[name]]))))
    expect_identical(checks, 1L, info = name)
  }
})

test_that("every verb refuses a damaged fit, naming its argument", {
  fit <- fit_toy()
  damage <- function(...) utils::modifyList(fit, list(...))
  dropped <- fit
  dropped$phi <- NULL
  cases <- list(
    list(dropped, "its `phi` must be a numeric array of 8 x 2 x 3"),
    list(damage(pi = fit$pi[-1, ]), "its `pi` must be a numeric array of 6 x 3"),
    list(damage(theta = fit$theta[, , 1]), "its `theta` must be a numeric array of 6 x 2 x 3"),
    list(damage(model = "reversed"), "its `model` must name the kind of its class"),
    list(damage(documents = 1:6), "its `documents` must be distinct names"),
    list(damage(topics = c("topic1", "topic1")), "its `topics` must be distinct names"),
    list(damage(doc_length = 1:3), "its `doc_length` must hold 6 document lengths"),
    list(damage(priors = list(alpha = "a")), "its `priors` must be a list of the numbers"),
    list(structure(list(), class = class(fit)), "its `model` must name the kind of its class")
  )
  verbs <- list(
    fit = function(f) doc_sentiment(f), fit = function(f) doc_topics(f),
    fit = function(f) top_words(f), x = function(f) print(f), object = function(f) summary(f),
    x = function(f) as.data.frame(f), x = function(f) plot(f)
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

test_that("topics() gives each document's most likely topics, as doc_topics() ranks them", {
  for (fun in models) {
    fit <- fit_toy(fun)
    frame <- doc_topics(fit)
    one <- topics(fit)
    expect_identical(unname(one), frame$topic)
    expect_identical(names(one), fit$documents)
    levels <- setdiff(names(frame), c("document", "topic"))
    two <- topics(fit, k = 2)
    expect_identical(dim(two), c(2L, length(fit$documents)))
    expect_identical(two[1, ], stats::setNames(as.character(frame$topic), fit$documents))
    probs <- as.matrix(frame[levels])
    second <- apply(probs, 1, function(p) levels[order(p, decreasing = TRUE)[2]])
    expect_identical(unname(two[2, ]), second)
  }
  jst_fit <- fit_toy(jst)
  expect_identical(unname(topics(jst_fit, sentiment = "positive")),
    doc_topics(jst_fit, sentiment = "positive")$topic)
  expect_error(topics(jst_fit, k = 0), "`k` must be a positive whole number", class = "velmora_error_input")
  expect_error(topics(jst_fit, k = 99), "no larger than 6", class = "velmora_error_input")
  expect_error(topics(jst_fit, n = 2), "`n` is not an argument of topics()", fixed = TRUE,
    class = "velmora_error_input")
})

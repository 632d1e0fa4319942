test_that("chain_stability() measures agreement and spread between chains", {
  fit <- fit_chains(jst)
  # Most likely labels: chain 1 (1, 2, 3, 1, 2, 3), chain 2 (1, 2, 3, 1, 2, 1) and
  # chain 3 (2, 2, 3, 1, 1, 1), with probability 0.8, 0.8 and 0.6.
  planted <- function(best, top) {
    p <- matrix((1 - top) / 2, 6, 3, dimnames = dimnames(fit$pi))
    p[cbind(1:6, best)] <- top
    p
  }
  pis <- list(planted(c(1, 2, 3, 1, 2, 3), 0.8), planted(c(1, 2, 3, 1, 2, 1), 0.8),
              planted(c(2, 2, 3, 1, 1, 1), 0.6))
  for (k in 1:3) fit$chains[[k]]$pi <- pis[[k]]
  fit$pi <- pis[[1]]
  fit$combined$sentiment <- Reduce(`+`, pis) / 3
  stab <- chain_stability(fit)
  expect_equal(unname(stab$agreement), matrix(c(1, 5, 3, 5, 1, 4, 3, 4, 1) / c(1, 6, 6, 6, 1, 6, 6, 6, 1), 3))
  expect_equal(stab$documents$spread, c(0.6, 0.2, 0.2, 0.2, 0.6, 0.7))
  expect_equal(stab$documents$agreement, c(2, 3, 3, 3, 2, 2) / 3)
  expect_identical(as.character(stab$documents$sentiment),
                   fit$sentiments[c(1, 2, 3, 1, 2, 1)])
  # Ten sweeps of a toy corpus: the topics do not align, which print() says.
  suppressWarnings(classes = "velmora_warning_alignment",
    expect_output(print(fit), "66.7% of documents (pairs: 50.0% to 83.3%)", fixed = TRUE))
  expect_error(chain_stability(fit_toy()), "`fit` has one chain", class = "velmora_error_input")
})

test_that("a damaged comparison of chains is refused by name when printed", {
  stab <- chain_stability(fit_toy(chains = 2))
  damage <- function(part, value) {
    stab[part] <- list(value)
    stab
  }
  cases <- list(
    list(structure(1:3, class = "velmora_stability"), "it is an integer vector of length 3, not a list"),
    list(damage("agreement", "a"), "its part `agreement` must be a numeric matrix"),
    list(damage("documents", NULL), "its part `documents` must be a data frame with rows"),
    list(damage("documents", stab$documents[0, ]), "its part `documents` must be a data frame with rows"),
    list(damage("documents", transform(stab$documents, spread = "a")),
         "`x$documents` is not a complete result of chain_stability(): its column `spread`"),
    list(damage("log_lik", list(1)), "its part `log_lik` must be numbers")
  )
  for (case in cases) {
    expect_error(capture.output(print(case[[1]])), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
})

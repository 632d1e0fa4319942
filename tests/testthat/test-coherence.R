# Coherence from a dense document-occurrence matrix, one word pair at a time.
reference_coherence <- function(fit, counts, n, measure) {
  present <- trunc(as.matrix(counts)) > 0
  N <- nrow(present)
  out <- c()
  for (l in seq_along(fit$sentiments)) {
    for (z in seq_along(fit$topics)) {
      top <- order(fit$phi[, z, l], decreasing = TRUE)[seq_len(n)]
      s <- c()
      for (i in 2:n) {
        for (j in 1:(i - 1)) {
          both <- sum(present[, top[i]] & present[, top[j]])
          if (measure == "umass") {
            s <- c(s, log((both + 1) / sum(present[, top[j]])))
          } else {
            p <- both / N
            pi <- sum(present[, top[i]]) / N
            pj <- sum(present[, top[j]]) / N
            s <- c(s, if (both == 0) -1 else log(p / (pi * pj)) / -log(p))
          }
        }
      }
      out <- c(out, mean(s))
    }
  }
  out
}

test_that("coherence() follows its definitions pair by pair", {
  planted <- planted_fits()
  counts <- planted$corpus$dtm[planted$train, ]
  for (name in names(planted$fits)) {
    fit <- planted$fits[[name]]
    for (measure in c("umass", "npmi")) {
      co <- coherence(fit, n = 6, measure = measure)
      expect_identical(nrow(co), 6L)
      expect_identical(levels(co$sentiment), fit$sentiments)
      expect_equal(co$coherence, reference_coherence(fit, counts, 6, measure),
        label = paste(name, measure)
      )
    }
  }
})

test_that("coherence() on a hand-worked case", {
  # Top words good > bad > food of the toy corpus: D(good) = 2, D(bad) = 2,
  # D(food) = 3 of 6 documents; good and bad never meet, food meets each once.
  fit <- fit_toy(jst)
  fit$phi[] <- 0
  fit$phi[c("good", "bad", "food"), "topic1", "neutral"] <- c(0.5, 0.3, 0.2)
  umass <- coherence(fit, n = 3)
  expect_equal(umass$coherence[1], mean(c(log(1 / 2), log(2 / 2), log(2 / 2))))
  expect_identical(umass$words[1], "good, bad, food")
  npmi <- coherence(fit, n = 3, measure = "npmi")
  expect_equal(npmi$coherence[1], mean(c(-1, 0, 0)))
  # Ranked by term score instead.
  fit$term_scores[] <- 0
  fit$term_scores[c("food", "phone"), "topic2", "negative"] <- c(2, 1)
  by_score <- coherence(fit, n = 2, by = "term_score")
  expect_identical(by_score$words[6], "food, phone")
})

test_that("bad arguments to coherence() are refused", {
  fit <- fit_toy(jst)
  cases <- list(
    list(list(n = 1), "`n` must be a whole number from 2 to 8 (the number of terms), not 1."),
    list(list(n = 9), "`n` must be a whole number from 2 to 8 (the number of terms), not 9."),
    list(list(measure = "cv"), "`measure` must be one of \"umass\", \"npmi\""),
    list(list(by = "rank"), "`by` must be one of \"probability\", \"term_score\", \"frex\", \"lift\"")
  )
  for (case in cases) {
    expect_error(do.call(coherence, c(list(fit), case[[1]])),
      regexp = case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
})

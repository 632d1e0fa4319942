# A raw engine result whose every value encodes its own indices, so that the
# conversion can be checked cell by cell: value = 1000 * outer + 100 * middle +
# inner (1-based), with the engine's nesting order.
coded_nested <- function(outer, middle, inner) {
  lapply(seq_len(outer), function(a) {
    if (is.null(middle)) {
      return(1000 * a + seq_len(inner))
    }
    lapply(seq_len(middle), function(b) 1000 * a + 100 * b + seq_len(inner))
  })
}

convert_coded <- function(model, D, V, S, K) {
  names <- list(
    documents = paste0("d", seq_len(D)), vocabulary = paste0("w", seq_len(V)),
    sentiments = paste0("s", seq_len(S)), topics = paste0("topic", seq_len(K))
  )
  raw <- if (model == "jst") {
    list(
      pi = coded_nested(D, NULL, S), theta = coded_nested(S, K, D),
      phi = coded_nested(S, K, V), phi.termScores = coded_nested(S, K, V)
    )
  } else {
    list(
      pi = coded_nested(K, D, S), theta = coded_nested(K, NULL, D),
      phi = coded_nested(K, S, V), phi.termScores = coded_nested(K, S, V)
    )
  }
  convert <- if (model == "jst") velmora:::convert_jst else velmora:::convert_reversed
  list(raw = raw, out = convert(raw, names$documents, names$vocabulary, names$sentiments, names$topics))
}

test_that("the JST estimates are laid out as documented", {
  D <- 4
  V <- 5
  S <- 3
  K <- 2
  res <- convert_coded("jst", D, V, S, K)$out
  expect_identical(dim(res$pi), c(4L, 3L))
  expect_identical(dim(res$theta), c(4L, 2L, 3L))
  expect_identical(dim(res$phi), c(5L, 2L, 3L))
  for (d in seq_len(D)) for (l in seq_len(S)) {
    expect_identical(res$pi[d, l], 1000 * d + l)
    for (z in seq_len(K)) expect_identical(res$theta[d, z, l], 1000 * l + 100 * z + d)
  }
  for (w in seq_len(V)) for (z in seq_len(K)) for (l in seq_len(S)) {
    expect_identical(res$phi[w, z, l], 1000 * l + 100 * z + w)
    expect_identical(res$term_scores[w, z, l], 1000 * l + 100 * z + w)
  }
})

test_that("the reversed estimates are laid out as documented", {
  D <- 4
  V <- 5
  S <- 3
  K <- 2
  res <- convert_coded("reversed", D, V, S, K)$out
  expect_identical(dim(res$pi), c(4L, 3L, 2L))
  expect_identical(dim(res$theta), c(4L, 2L))
  expect_identical(dim(res$phi), c(5L, 2L, 3L))
  for (d in seq_len(D)) for (z in seq_len(K)) {
    expect_identical(res$theta[d, z], 1000 * z + d)
    for (l in seq_len(S)) expect_identical(res$pi[d, l, z], 1000 * z + 100 * d + l)
  }
  for (w in seq_len(V)) for (z in seq_len(K)) for (l in seq_len(S)) {
    expect_identical(res$phi[w, z, l], 1000 * z + 100 * l + w)
    expect_identical(res$term_scores[w, z, l], 1000 * z + 100 * l + w)
  }
})

test_that("a result held in an environment converts the same and gives up every vector", {
  # The fit hands the routine's lists over in an environment so that each
  # vector can be freed as soon as it is copied into its array.
  for (model in c("jst", "reversed")) {
    coded <- convert_coded(model, 4, 5, 3, 2)
    store <- list2env(list(raw = coded$raw))
    convert <- if (model == "jst") velmora:::convert_jst else velmora:::convert_reversed
    out <- convert(store, paste0("d", 1:4), paste0("w", 1:5), paste0("s", 1:3), c("topic1", "topic2"))
    expect_identical(out, coded$out, label = model)
    expect_length(unlist(store$raw), 0L)
  }
})

test_that("an engine result of the wrong size is an error, not a recycled array", {
  raw <- convert_coded("jst", 4, 5, 3, 2)$raw
  raw$theta[[1]][[1]] <- raw$theta[[1]][[1]][-1]
  expect_error(
    velmora:::convert_jst(raw, paste0("d", 1:4), paste0("w", 1:5), paste0("s", 1:3), c("topic1", "topic2")),
    "unexpected size"
  )
  # a label moved from one document's vector to the next keeps the topic's
  # total right, but not its layout
  raw <- convert_coded("reversed", 4, 5, 3, 2)$raw
  raw$pi[[2]][[1]] <- c(raw$pi[[2]][[1]], 0)
  raw$pi[[2]][[2]] <- raw$pi[[2]][[2]][-1]
  expect_error(
    velmora:::convert_reversed(raw, paste0("d", 1:4), paste0("w", 1:5), paste0("s", 1:3), c("topic1", "topic2")),
    "unexpected size"
  )
})

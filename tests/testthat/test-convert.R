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

# Each model's result: the routine's nesting of every element (outermost
# first) and the dimensions of the fit's array (first fastest), as documented.
coded_layouts <- list(
  jst = list(
    nesting = list(pi = c("document", "sentiment"), theta = c("sentiment", "topic", "document"),
                   phi = c("sentiment", "topic", "term"),
                   term_scores = c("sentiment", "topic", "term")),
    arrays = list(pi = c("document", "sentiment"), theta = c("document", "topic", "sentiment"),
                  phi = c("term", "topic", "sentiment"), term_scores = c("term", "topic", "sentiment"))
  ),
  reversed = list(
    nesting = list(pi = c("topic", "document", "sentiment"), theta = c("topic", "document"),
                   phi = c("topic", "sentiment", "term"),
                   term_scores = c("topic", "sentiment", "term")),
    arrays = list(pi = c("document", "sentiment", "topic"), theta = c("document", "topic"),
                  phi = c("term", "topic", "sentiment"), term_scores = c("term", "topic", "sentiment"))
  )
)
raw_names <- c(pi = "pi", theta = "theta", phi = "phi", term_scores = "phi.termScores")

convert_coded <- function(model, D, V, S, Tn) {
  extents <- c(document = D, term = V, sentiment = S, topic = Tn)
  raw <- lapply(coded_layouts[[model]]$nesting, function(nest) {
    n <- extents[nest]
    if (length(n) == 2L) coded_nested(n[[1]], NULL, n[[2]]) else coded_nested(n[[1]], n[[2]], n[[3]])
  })
  names(raw) <- raw_names[names(raw)]
  convert <- velmora:::model_description(model)$convert
  list(raw = raw, out = convert(raw, paste0("d", seq_len(D)), paste0("w", seq_len(V)),
    paste0("s", seq_len(S)), paste0("topic", seq_len(Tn))))
}

test_that("each model's estimates are laid out as documented, cell by cell", {
  extents <- c(document = 4L, term = 5L, sentiment = 3L, topic = 2L)
  for (model in names(coded_layouts)) {
    layout <- coded_layouts[[model]]
    res <- convert_coded(model, 4, 5, 3, 2)$out
    expect_named(res, names(layout$arrays))
    for (piece in names(layout$arrays)) {
      x <- res[[piece]]
      dims <- layout$arrays[[piece]]
      label <- paste(model, piece)
      expect_identical(names(dimnames(x)), dims, label = label)
      expect_identical(dim(x), unname(extents[dims]), label = label)
      # The value of every cell is the code of its place in the routine's nesting.
      cells <- arrayInd(seq_along(x), dim(x))
      colnames(cells) <- dims
      nest <- layout$nesting[[piece]]
      code <- 1000 * cells[, nest[1]] + cells[, nest[length(nest)]] +
        if (length(nest) == 3L) 100 * cells[, nest[2]] else 0
      expect_identical(as.vector(x), as.double(code), label = label)
    }
  }
})

test_that("a result held in an environment converts the same and gives up every vector", {
  # The fit hands the routine's lists over in an environment so that each
  # vector can be freed as soon as it is copied into its array.
  for (model in names(coded_layouts)) {
    coded <- convert_coded(model, 4, 5, 3, 2)
    store <- list2env(list(raw = coded$raw))
    convert <- velmora:::model_description(model)$convert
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

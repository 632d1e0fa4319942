# Chunked scoring: the same scores as predict() for every source, chunk size
# and future plan; what a dead worker or an unreadable line does.

scoring_fits <- local({
  fits <- NULL
  function() {
    if (is.null(fits)) {
      set.seed(7)
      one <- suppressWarnings(jst(reviews[train_rows(), ], sentiment_lexicon, n_topics = 2, n_iter = 15,
        verbose = FALSE))
      set.seed(8)
      two <- suppressWarnings(jst_reversed(reviews[train_rows(), ], sentiment_lexicon, n_topics = 2,
        n_iter = 15, chains = 2, verbose = FALSE))
      fits <<- list(one = one, two = two)
    }
    fits
  }
})

# Reviews of every source to fit, and others to score.
train_rows <- function() seq(1, 3000, by = 5)
new_rows <- function() seq(3, 3088, by = 5)

# Texts to score: some with terms the fit does not know, an empty one.
scoring_texts <- function() {
  c(reviews$text[new_rows()[1:40]], "", "zzzq qqqz", "Not good at all, not good.")
}

scratch_dir <- function() {
  dir <- tempfile("velmora-")
  dir.create(dir)
  dir
}

# The columns of a comparison of settings but its timings.
without_seconds <- function(x) {
  columns <- unclass(x)[setdiff(names(x), "seconds")]
  attributes(columns) <- list(names = names(columns))
  columns
}

quiet_predict <- function(...) suppressMessages(predict(...))

# The result of a held corpus with the line numbers a file gives as ids.
as_numbered <- function(x) {
  x$document <- seq_along(x$document)
  attr(x, "tokens")$document <- x$document
  x
}

test_that("chunks of every source and size give predict()'s scores", {
  fit <- scoring_fits()$one
  texts <- scoring_texts()
  expected <- quiet_predict(fit, texts)
  dir <- scratch_dir()
  lines <- file.path(dir, "texts.txt")
  writeLines(texts, lines)
  zipped <- file.path(dir, "texts.txt.gz")
  con <- gzfile(zipped, "w")
  writeLines(texts, con)
  close(con)
  # Old Mac line ends: readLines() sees more lines than there are newlines.
  returns <- file.path(dir, "returns.txt")
  writeBin(charToRaw(paste0(paste(texts, collapse = "\r"), "\n")), returns)
  halves <- file.path(dir, c("a.txt", "b.txt"))
  writeLines(texts[1:25], halves[1])
  writeLines(texts[-(1:25)], halves[2])
  csv <- file.path(dir, "texts.csv")
  utils::write.csv(data.frame(id = sprintf("r%02d", seq_along(texts)), stars = 3, text = texts),
    csv, row.names = FALSE)
  with_ids <- expected
  with_ids$document <- sprintf("r%02d", seq_along(texts))
  attr(with_ids, "tokens")$document <- with_ids$document
  dtm <- text_dtm(stats::setNames(texts, paste0("doc", seq_along(texts))))
  cases <- list(
    list("texts", texts, expected),
    list("data frame", data.frame(text = texts, doc_id = paste0("doc", seq_along(texts))), expected),
    list("matrix", dtm, expected),
    list("connection", function() file(lines), as_numbered(expected)),
    list("gzip connection", function() gzfile(zipped), as_numbered(expected)),
    list("two files", text_files(halves), as_numbered(expected)),
    list("carriage returns", text_files(returns), as_numbered(expected)),
    list("csv", text_files(csv, format = "csv", doc_id = "id"), with_ids)
  )
  for (case in cases) {
    for (size in list(1L, 7L, NULL)) {
      label <- paste(case[[1]], if (is.null(size)) "all" else size)
      source <- if (is.function(case[[2]])) case[[2]]() else case[[2]]
      got <- quiet_predict(fit, source, chunk_size = size)
      if (case[[1]] == "matrix") {
        # A matrix knows only the terms it was made with: the tokens it has
        # no column for are not counted as unknown.
        attr(got, "tokens")$unknown <- attr(expected, "tokens")$unknown
      }
      expect_identical(got, case[[3]], label = label)
    }
  }
  if (requireNamespace("quanteda", quietly = TRUE)) {
    toks <- quanteda::tokens(texts)
    whole <- quiet_predict(fit, toks)
    for (size in c(1L, 7L)) {
      expect_identical(quiet_predict(fit, toks, chunk_size = size), whole, label = paste("tokens", size))
    }
  }
  # doc_sentiment() of new texts is predict()'s sentiment.
  expect_identical(suppressMessages(doc_sentiment(fit, newdata = texts, chunk_size = 5)), expected)
  # The message on unknown terms counts the whole corpus, once.
  expect_message(predict(fit, texts, chunk_size = 3), "^[0-9]+ of the [0-9]+ tokens of `newdata`")
})

test_that("every call, type and chain scores alike in chunks", {
  fit <- scoring_fits()$two
  texts <- scoring_texts()
  cases <- list(
    list(method = "mixture"), list(method = "words"), list(type = "topic"),
    list(method = "mixture", chain = 2L), list()
  )
  for (args in cases) {
    whole <- suppressWarnings(do.call(quiet_predict, c(list(fit, texts), args)))
    chunked <- suppressWarnings(do.call(quiet_predict, c(list(fit, texts, chunk_size = 6), args)))
    expect_identical(chunked, whole, label = paste(names(args), args, collapse = " "))
  }
  # A fold-in that stops early warns once for the whole corpus.
  expect_warning(
    quiet_predict(fit, texts, method = "mixture", chunk_size = 4, max_iter = 1),
    class = "velmora_warning_convergence"
  )
})

test_that("future plans score chunks alike, and a dead worker's chunk is scored again", {
  skip_on_cran()
  skip_if_not_installed("future")
  fit <- scoring_fits()$one
  texts <- scoring_texts()
  path <- tempfile(fileext = ".txt")
  writeLines(texts, path)
  expected <- quiet_predict(fit, file(path), chunk_size = 7)
  on.exit(future::plan(future::sequential), add = TRUE)
  plans <- list(multisession = function() future::plan(future::multisession, workers = 2))
  # batchtools polls its jobs with `ps`, which hangs with the sanitizer's
  # runtime preloaded into every process.
  if (requireNamespace("future.batchtools", quietly = TRUE) && !nzchar(Sys.getenv("VELMORA_SANITIZE"))) {
    plans$batchtools_local <- function() future::plan(future.batchtools::batchtools_local)
    plans$batchtools_multicore <- function() {
      future::plan(future.batchtools::batchtools_multicore, workers = 2)
    }
  }
  # batchtools keeps its registries under the working directory, and its
  # jobs find the package by the library path.
  old_libs <- Sys.getenv("R_LIBS")
  Sys.setenv(R_LIBS = paste(normalizePath(.libPaths()), collapse = .Platform$path.sep))
  on.exit(Sys.setenv(R_LIBS = old_libs), add = TRUE)
  old_dir <- setwd(scratch_dir())
  on.exit(setwd(old_dir), add = TRUE)
  for (name in names(plans)) {
    plans[[name]]()
    expect_identical(quiet_predict(fit, file(path), chunk_size = 7), expected, label = name)
  }
  future::plan(future::multisession, workers = 2)
  old <- options(velmora.test_kill_chunks = 2L)
  on.exit(options(old), add = TRUE)
  expect_warning(
    got <- quiet_predict(fit, file(path), chunk_size = 7),
    "chunks? 2 \\(documents 8 to 14\\)", class = "velmora_warning_worker"
  )
  expect_identical(got, expected)
})

test_that("chains and settings grids run under batchtools as they do in sequence", {
  skip_on_cran()
  skip_if_not_installed("future.batchtools")
  skip_if(nzchar(Sys.getenv("VELMORA_SANITIZE")), "batchtools' `ps` hangs under the sanitizer's preloaded runtime")
  old_libs <- Sys.getenv("R_LIBS")
  Sys.setenv(R_LIBS = paste(normalizePath(.libPaths()), collapse = .Platform$path.sep))
  on.exit(Sys.setenv(R_LIBS = old_libs), add = TRUE)
  old_dir <- setwd(scratch_dir())
  on.exit(setwd(old_dir), add = TRUE)
  on.exit(future::plan(future::sequential), add = TRUE)
  dtm <- reviews_dtm[train_rows()[1:300], ]
  run <- function() {
    set.seed(21)
    fit <- jst_reversed(dtm, sentiment_lexicon, n_topics = 2, n_iter = 5, chains = 2, verbose = FALSE)
    set.seed(22)
    settings <- compare_settings(dtm, sentiment_lexicon, n_topics = 2, n_iter = c(3, 5),
      model = "jst", chains = 2, verbose = FALSE)
    list(phi = lapply(fit$chains, `[[`, "phi"), topics = doc_topics(fit),
      settings = without_seconds(settings))
  }
  expected <- suppressWarnings(run())
  for (plan in list(future.batchtools::batchtools_local, future.batchtools::batchtools_multicore)) {
    future::plan(plan)
    expect_identical(suppressWarnings(run()), expected)
  }
})

test_that("a file that can't be read names its line and keeps the chunks scored", {
  fit <- scoring_fits()$one
  texts <- scoring_texts()
  expected <- as_numbered(quiet_predict(fit, texts))
  dir <- scratch_dir()
  broken <- file.path(dir, "broken.txt")
  bytes <- texts
  bytes[12] <- "caf\xe9 latte"
  writeLines(bytes, broken, useBytes = TRUE)
  err <- tryCatch(quiet_predict(fit, text_files(broken), chunk_size = 5), error = identity)
  expect_s3_class(err, "velmora_error_file")
  expect_match(conditionMessage(err), "Line 12 of \".*broken.txt\"")
  expect_identical(err$scored, 10L)
  expect_identical(err$partial$positive, expected$positive[1:10])
  # Once the line is mended, `skip` scores the rest, numbered on.
  fixed <- file.path(dir, "fixed.txt")
  writeLines(texts, fixed)
  rest <- quiet_predict(fit, text_files(fixed, skip = err$scored), chunk_size = 5)
  expect_identical(rest$document, 11:length(texts))
  for (column in c("positive", "negative", "sentiment")) {
    expect_identical(c(err$partial[[column]], rest[[column]]), expected[[column]])
  }

  # A line with an embedded nul, read through a connection.
  nul <- file.path(dir, "nul.txt")
  writeBin(c(charToRaw(paste0(paste(texts[1:8], collapse = "\n"), "\nab")), as.raw(0),
    charToRaw("cd\nfine\n")), nul)
  err <- tryCatch(quiet_predict(fit, file(nul), chunk_size = 3), error = identity)
  expect_s3_class(err, "velmora_error_file")
  expect_match(conditionMessage(err), "Line 9 of \".*nul.txt\".*embedded nul")
  expect_identical(err$partial$positive, expected$positive[1:6])
})

test_that("chunked scoring refuses what it can't read", {
  fit <- scoring_fits()$one
  dir <- scratch_dir()
  csv <- file.path(dir, "t.csv")
  utils::write.csv(data.frame(body = "good"), csv, row.names = FALSE)
  cases <- list(
    list(quote(predict(fit, "good", chunk_size = 0)), "velmora_error_input", "`chunk_size`"),
    list(quote(predict(fit, "good", chunk_size = "a")), "velmora_error_input", "`chunk_size`"),
    list(quote(predict(fit, chunk = 2)), "velmora_error_input", "chunk_size"),
    list(quote(text_files(file.path(dir, "none.txt"))), "velmora_error_file", "none.txt"),
    list(quote(text_files(dir)), "velmora_error_file", "can't be read"),
    list(quote(text_files(csv, skip = -1)), "velmora_error_input", "`skip`"),
    list(quote(predict(fit, text_files(csv, format = "csv"))), "velmora_error_file", "no column \"text\""),
    list(quote(doc_sentiment(fit, topic = 1, newdata = "good")), "velmora_error_input", "`topic`"),
    list(quote(doc_sentiment(fit, chunk_size = 2)), "velmora_error_input", "`chunk_size` needs")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[3]], class = case[[2]], label = deparse(case[[1]]))
  }
  # Duplicated ids over chunks, as within one.
  csv2 <- file.path(dir, "dup.csv")
  utils::write.csv(data.frame(id = c("a", "b", "a"), text = "good"), csv2, row.names = FALSE)
  expect_error(quiet_predict(fit, text_files(csv2, format = "csv", doc_id = "id"), chunk_size = 1),
    "distinct document ids", class = "velmora_error_input")
})

test_that("summaries of scores are those of the fit, without the texts", {
  fit <- scoring_fits()$one
  meta <- reviews[train_rows(), ]
  for (estimator in c("pcc", "em")) {
    set.seed(11)
    from_fit <- sentiment_by(fit, ~ source, data = meta, n_boot = 20, estimator = estimator)
    set.seed(11)
    from_scores <- sentiment_by(predict(fit), ~ source, data = meta, n_boot = 20, estimator = estimator)
    expect_identical(from_scores, from_fit, label = estimator)
  }
  set.seed(12)
  effect_fit <- estimate_effect(fit, ~ source, data = meta, n_sims = 20, outcome = "sentiment")
  set.seed(12)
  effect_scores <- estimate_effect(predict(fit), ~ source, data = meta, n_sims = 20)
  expect_identical(effect_scores$coefficients, effect_fit$coefficients)
  expect_identical(effect_scores$draws, effect_fit$draws)

  # Scores read from a file, in chunks, with metadata keyed by line.
  texts <- reviews$text[new_rows()[1:400]]
  path <- tempfile(fileext = ".txt")
  writeLines(texts, path)
  scored <- quiet_predict(fit, file(path), chunk_size = 37)
  held <- quiet_predict(fit, texts)
  groups <- data.frame(doc_id = 400:1, source = reviews$source[rev(new_rows()[1:400])])
  set.seed(13)
  a <- sentiment_by(scored, ~ source, data = groups, n_boot = 10)
  set.seed(13)
  b <- sentiment_by(held, ~ source, data = transform(groups, doc_id = paste0("doc", doc_id)), n_boot = 10)
  expect_identical(a, b)
  expect_gt(min(a$n_documents), 50)

  cases <- list(
    list(quote(sentiment_by(scored, ~ source, data = groups, measure = "label share")), "needs the fit"),
    list(quote(sentiment_by(scored, ~ source, data = groups, method = "mixture")), "made with"),
    list(quote(estimate_effect(scored, ~ source, data = groups, outcome = "topics")), "needs the fit"),
    list(quote(sentiment_by(structure(scored, lexicon = 1:3), ~ source, data = groups)), "were changed")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "velmora_error_input", label = deparse(case[[1]]))
  }
})

test_that("progress is reported through progressr, and changes no result", {
  skip_if_not_installed("progressr")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  count <- function(expr) {
    n <- 0L
    value <- withCallingHandlers(expr, progression = function(p) {
      if (identical(p$type, "update")) n <<- n + p$amount
    })
    list(value = value, n = n)
  }
  fit <- scoring_fits()$one
  meta <- reviews[train_rows(), ]
  cases <- list(
    chains = function() jst(reviews_dtm[1:300, ], sentiment_lexicon, n_topics = 2, n_iter = 3,
      chains = 3, verbose = FALSE),
    settings = function() compare_settings(reviews_dtm[1:300, ], sentiment_lexicon, n_topics = 2,
      n_iter = c(2, 3), model = "jst", chains = 1, verbose = FALSE),
    bootstrap = function() sentiment_by(fit, ~ source, data = meta, n_boot = 7),
    topic_bootstrap = function() sentiment_by(fit, ~ source, data = meta, n_boot = 7,
      measure = "pair share"),
    simulations = function() estimate_effect(fit, ~ source, data = meta, n_sims = 9),
    chunks = function() quiet_predict(fit, scoring_texts(), chunk_size = 9)
  )
  minimum <- c(chains = 3, settings = 4, bootstrap = 7, topic_bootstrap = 7, simulations = 9, chunks = 5)
  for (name in names(cases)) {
    set.seed(5)
    reported <- suppressWarnings(count(cases[[name]]()))
    set.seed(5)
    options(progressr.enable = FALSE)
    silent <- suppressWarnings(cases[[name]]())
    options(progressr.enable = TRUE)
    expect_gte(reported$n, minimum[[name]], label = name)
    if (name == "settings") {
      reported$value <- without_seconds(reported$value)
      silent <- without_seconds(silent)
    }
    if (name == "chains") {
      reported$value <- doc_topics(reported$value)
      silent <- doc_topics(silent)
    }
    expect_identical(reported$value, silent, label = name)
  }
})

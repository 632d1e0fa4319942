# Where a fit would otherwise store NaN or infinite values, lose memory, or
# take more memory than the process can get.

tied_corpus <- function() {
  # three documents that cannot be told apart: re-fitting the prior of a
  # label that loses all its tokens gives 0/0
  Matrix::sparseMatrix(i = c(1, 1, 2, 2, 3, 3), j = c(1, 2, 1, 2, 1, 2), x = 2, dims = c(3, 2))
}

# corpora of one document, or of documents that cannot be told apart
one_document <- function() tiny_corpus()[2, , drop = FALSE]
degenerate_cases <- list(
  list(model = "jst", m = one_document(), S = 3L, Tn = 4L, seed = 5L),
  list(model = "jst", m = tied_corpus(), S = 3L, Tn = 2L, seed = 5L),
  list(model = "reversed", m = one_document(), S = 2L, Tn = 4L, seed = 1L),
  list(model = "reversed", m = tied_corpus(), S = 2L, Tn = 2L, seed = 6L)
)

test_that("a re-fitted prior row that is not finite keeps its previous values, with one warning", {
  for (cs in degenerate_cases) {
    label <- paste(cs$model, "S", cs$S, "T", cs$Tn)
    set.seed(cs$seed)
    warnings <- list()
    got <- withCallingHandlers(
      quiet_fit(.Call(native_routines[[cs$model]], cs$m, integer(0), integer(0), cs$S, cs$Tn,
                      6L, 2L, 0, 0, 0, PACKAGE = "velmora")),
      warning = function(w) {
        warnings[[length(warnings) + 1]] <<- w
        invokeRestart("muffleWarning")
      })
    seed_after <- .Random.seed
    set.seed(cs$seed)
    ref <- ref_fit(cs$model, cs$m, integer(0), integer(0), cs$S, cs$Tn, 6L, 2L, 0, 0, 0,
                   count_kept = TRUE)
    kept <- attr(ref, "kept_rows")
    attr(ref, "kept_rows") <- NULL
    expect_gt(kept, 0)
    expect_identical(got, ref, label = label)
    expect_identical(seed_after, .Random.seed, label = label)
    expect_true(all(is.finite(unlist(got))), label = label)
    expect_length(warnings, 1)
    expect_s3_class(warnings[[1]], "velmora_warning_prior")
    expect_match(conditionMessage(warnings[[1]]), paste0("^", kept, " re-estimation"))
  }
})

test_that("the warning can be turned into an error, and the next fit is unharmed", {
  cs <- degenerate_cases[[1]]
  old <- options(warn = 2)
  on.exit(options(old))
  for (model in c("jst", "reversed")) {
    set.seed(cs$seed)
    expect_error(
      quiet_fit(.Call(native_routines[[model]], cs$m, integer(0), integer(0), cs$S, cs$Tn,
                      6L, 2L, 0, 0, 0, PACKAGE = "velmora")),
      "previous values")
  }
  set.seed(1)
  r <- fit_native("reversed", tiny_corpus(), numIters = 3L)
  expect_named(r, c("pi", "theta", "phi", "phi.termScores"))
})

test_that("term scores stay finite when the product of many probabilities underflows", {
  m <- tiny_corpus()
  cases <- list(
    list(model = "jst", S = 3L, Tn = 120L, numIters = 2L, beta = 1e-4),
    list(model = "reversed", S = 320L, Tn = 1L, numIters = 1L, beta = 0)
  )
  for (cs in cases) {
    set.seed(6)
    got <- fit_native(cs$model, m, S = cs$S, Tn = cs$Tn, numIters = cs$numIters, beta = cs$beta)
    set.seed(6)
    ref <- ref_fit(cs$model, m, integer(0), integer(0), cs$S, cs$Tn, cs$numIters, 0L, 0,
                   cs$beta, 0)
    phi <- matrix(unlist(got$phi), ncol = ncol(m), byrow = TRUE)
    expect_true(any(apply(phi, 2, prod) < .Machine$double.xmin), label = cs$model)
    expect_true(all(is.finite(unlist(got$phi.termScores))), label = cs$model)
    expect_identical(got, ref, label = cs$model)
  }
})

test_that("a fit whose result R cannot allocate releases its tables", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  # AddressSanitizer holds freed memory in quarantine, so RSS cannot show a leak.
  skip_if(nzchar(Sys.getenv("VELMORA_SANITIZE")), "freed memory stays resident under AddressSanitizer")
  rss_mb <- function() {
    line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) / 1024
  }
  V <- 20000
  set.seed(2)
  big <- Matrix::sparseMatrix(i = rep(1:50, 40), j = sample(V, 2000), x = 1, dims = c(50, V))
  # each fit holds about 240 MB of tables and estimates (450 cells per word);
  # its 72 MB "phi" cannot be allocated under the limit
  rss <- numeric(3)
  for (i in 1:3) {
    heap <- gc()[2, c(2, 4)]  # vector heap in use and its current size, MB
    mem.maxVSize(ceiling(max(heap)) + 10)  # R accepts no limit below the current size
    err <- tryCatch(
      quiet_fit(.Call("_velmora_jstcpp", big, integer(0), integer(0), 3L, 150L, 1L, 0L, 0, 0, 0,
                      PACKAGE = "velmora")),
      error = function(e) e)
    mem.maxVSize(Inf)
    expect_s3_class(err, "error")
    gc()
    rss[i] <- rss_mb()
  }
  # a leak keeps every fit's tables; without one the later fits reuse memory
  expect_lt(rss[3] - rss[1], 50)
  set.seed(1)
  expect_length(fit_native("jst", tiny_corpus()), 4)
})

test_that("a fit needing more memory than the process can get is refused before it allocates", {
  m <- Matrix::sparseMatrix(i = c(1, 6), j = c(1, 8), x = c(5, 1), dims = c(6, 8))
  for (model in c("jst", "reversed")) {
    err <- tryCatch(
      .Call(native_routines[[model]], m, integer(0), integer(0), 3L, 100000000L, 2L, 0L, 0, 0, 0,
            PACKAGE = "velmora"),
      error = function(e) e)
    expect_s3_class(err, "std::length_error")
    expect_match(conditionMessage(err), "needs about [0-9.]+ GB for its tables, more than the")
  }

  # 2e9 tokens in one cell: with room for less than the per-token tables the
  # fit is refused at once, not after minutes of intake.
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status") && nzchar(Sys.which("bash")))
  # AddressSanitizer reserves far more address space than any such limit.
  skip_if(nzchar(Sys.getenv("VELMORA_SANITIZE")), "no address-space limit under AddressSanitizer")
  code <- sprintf(paste(
    ".libPaths(c(%s, .libPaths()))",
    "library(velmora)",
    "m <- Matrix::sparseMatrix(i = c(1, 6), j = c(1, 8), x = c(2e9, 1), dims = c(6, 8))",
    "r <- tryCatch(.Call('_velmora_jstcpp', m, integer(0), integer(0), 3L, 10L, 2L, 0L, 0, 0, 0,",
    "  PACKAGE = 'velmora'), error = function(e) e)",
    "cat(class(r)[1], conditionMessage(r))", sep = "\n"),
    deparse(dirname(find.package("velmora"))))
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  on.exit(unlink(script))
  out <- system2("bash", c("-c", shQuote(paste("ulimit -v 6000000; exec",
                                               shQuote(file.path(R.home("bin"), "Rscript")),
                                               shQuote(script)))),
                 stdout = TRUE, stderr = TRUE)
  expect_match(paste(out, collapse = "\n"), "std::length_error .*address-space limit")
})

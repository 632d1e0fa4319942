test_that("chains = 1 samples straight from R's generator, whatever `workers` says", {
  routines <- list(jst = velmora:::`_velmora_jstcpp`, jst_reversed = velmora:::`_velmora_jstcppreversed`)
  sweeps <- c(jst = 6L, jst_reversed = 5L)
  for (name in names(models)) {
    fit <- fit_toy(models[[name]], workers = 2)
    after_fit <- .Random.seed
    set.seed(42)
    raw <- velmora:::quietly(.Call(
      routines[[name]], toy_dtm(), 0:4, c(1L, 1L, 1L, 2L, 2L), 3L, 2L, sweeps[[name]], 25L,
      fit$priors$alpha, fit$priors$beta, fit$priors$gamma
    ))
    expect_identical(after_fit, .Random.seed, label = name)
    expect_identical(sort(as.vector(fit$phi)), sort(unlist(raw$phi)), label = name)
    expect_null(fit$chains)
  }
})

test_that("several chains give the same fit in sequence, in forked workers and in a socket cluster", {
  skip_on_os("windows")
  for (fun in models) {
    sequential <- fit_chains(fun)
    after <- .Random.seed
    forked <- fit_chains(fun, workers = 2)
    expect_identical(drop_seconds(forked), drop_seconds(sequential))
    expect_identical(forked$combined, sequential$combined)
    expect_identical(.Random.seed, after)
    # The chains differ from one another.
    expect_false(identical(sequential$pi, sequential$chains$chain2$pi))
  }
  skip_on_cran()
  # Inside RStudio the workers are a socket cluster.
  old <- Sys.getenv("RSTUDIO", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RSTUDIO") else Sys.setenv(RSTUDIO = old), add = TRUE)
  Sys.setenv(RSTUDIO = "1")
  expect_identical(velmora:::chain_backend(2L), "socket")
  socket <- fit_chains(jst, workers = 2)
  expect_identical(drop_seconds(socket), drop_seconds(fit_chains(jst)))
})

test_that("a future plan runs the chains and gives the same fit", {
  skip_if_not_installed("future")
  skip_on_os("windows")
  sequential <- fit_chains(jst)
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(velmora:::chain_backend(1L), "future")
  expect_identical(drop_seconds(fit_chains(jst)), drop_seconds(sequential))
  future::plan(future::sequential)
  expect_identical(velmora:::chain_backend(2L), "fork")
})

test_that("the caller's generator kind is kept and its state moves on by one draw", {
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)), add = TRUE)
  for (kind in list(c("Wichmann-Hill", "Box-Muller", "Rounding"), c("L'Ecuyer-CMRG", "Inversion", "Rejection"))) {
    suppressWarnings(RNGkind(kind[1], kind[2], kind[3]))
    set.seed(3)
    sample.int(.Machine$integer.max, 1L)
    expected <- .Random.seed
    fit_chains(seed = 3, chains = 2)
    expect_identical(RNGkind(), kind)
    expect_identical(.Random.seed, expected)
  }
  # Without any generator state yet.
  rm(".Random.seed", envir = globalenv())
  fit <- jst(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 2, chains = 2, verbose = FALSE)
  expect_length(fit$chains, 2L)
})

test_that("a chain whose worker dies is run again, with the undisturbed result", {
  skip_on_os("windows")
  skip_on_cran()
  sequential <- fit_chains(jst)
  # The test-only option makes the workers of chain 2 kill themselves with
  # SIGKILL, as the kernel's out-of-memory killer would.
  withr_options <- function(opts, expr) {
    old <- options(opts)
    on.exit(options(old))
    expr
  }
  killed <- function(backend) {
    withr_options(list(velmora.test_kill_chains = 2L), {
      expect_warning(fit <- backend(), "A worker died .* before chain 2 finished; it was run again",
        class = "velmora_warning_worker")
      fit
    })
  }
  fork <- killed(function() fit_chains(jst, workers = 2))
  expect_identical(drop_seconds(fork), drop_seconds(sequential))
  expect_identical(fork$combined, sequential$combined)
  # A socket worker's death loses the results sent with the call: every chain
  # is run again.
  old <- Sys.getenv("RSTUDIO", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RSTUDIO") else Sys.setenv(RSTUDIO = old), add = TRUE)
  Sys.setenv(RSTUDIO = "1")
  withr_options(list(velmora.test_kill_chains = 2L), {
    expect_warning(socket <- fit_chains(jst, workers = 2),
      "its connection was lost\\) before chains 1, 2 and 3 finished", class = "velmora_warning_worker")
  })
  expect_identical(drop_seconds(socket), drop_seconds(sequential))
  Sys.setenv(RSTUDIO = "")
  # When the rerun fails as well, the error names the lost chain.
  withr_options(list(velmora.test_kill_chains = 2L, velmora.test_fail_reruns = TRUE), {
    expect_error(suppressWarnings(fit_chains(jst, workers = 2)),
      "A worker died (its process ended without a result) and the rerun of chain 2 in this process failed too",
      fixed = TRUE, class = "velmora_error_worker")
  })
  # Nothing is left over for the next fit.
  expect_identical(drop_seconds(fit_chains(jst, workers = 2)), drop_seconds(sequential))
})

test_that("a dead worker of a future plan is rerun too, and the hint says to reset the plan", {
  skip_if_not_installed("future")
  skip_on_os("windows")
  skip_on_cran()
  sequential <- fit_chains(jst)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  old_opts <- options(velmora.test_kill_chains = 2L)
  on.exit(options(old_opts), add = TRUE)
  expect_warning(fit <- fit_chains(jst), "future::plan\\(future::sequential\\)",
    class = "velmora_warning_worker")
  expect_identical(drop_seconds(fit), drop_seconds(sequential))
  options(velmora.test_kill_chains = NULL)
  future::plan(future::sequential)
  future::plan(future::multisession, workers = 2)
  expect_identical(drop_seconds(fit_chains(jst)), drop_seconds(sequential))
})

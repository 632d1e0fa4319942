# The systems the benchmarks time: both velmora models and the peer topic-model
# packages, each as a `prepare` step (turning the dgCMatrix into the system's
# own input; not timed) and a `fit` step with K = S * T cells and `n` sweeps.
# Peers live in a scratch library of their own, never as package dependencies.

# VELMORA_BENCH_LIB may list several libraries; missing peers go into the first.
bench_library <- function() {
  libs <- strsplit(Sys.getenv("VELMORA_BENCH_LIB", "build/bench-lib"), .Platform$path.sep)[[1]]
  dir.create(libs[1], recursive = TRUE, showWarnings = FALSE)
  libs <- normalizePath(libs, mustWork = FALSE)
  .libPaths(c(libs, .libPaths()))
  libs[1]
}

has_package <- function(p) {
  suppressMessages(suppressWarnings(requireNamespace(p, quietly = TRUE)))
}

# Installs the peers missing from `lib`. lda is pinned to 1.4.2 (later versions
# need a newer R). seededlda's dependency proxyC needs a newer Armadillo than
# some systems ship; then newer Rcpp/RcppArmadillo headers are installed beside
# the library and used for that build only.
install_peers <- function(lib) {
  repos <- getOption("repos")
  if (is.null(repos) || is.na(repos["CRAN"]) || repos[["CRAN"]] == "@CRAN@") {
    stop("Set a CRAN mirror with options(repos = c(CRAN = ...)) to install the peers.",
      call. = FALSE)
  }
  cran <- repos[["CRAN"]]
  quiet_install <- function(...) {
    try(utils::install.packages(..., lib = lib, quiet = TRUE))
  }
  if (!has_package("lda")) {
    quiet_install(paste0(cran, "/src/contrib/Archive/lda/lda_1.4.2.tar.gz"),
      repos = NULL, type = "source"
    )
  }
  missing <- Filter(Negate(has_package), c("topicmodels", "text2vec", "quanteda", "seededlda"))
  # topicmodels builds against GSL, quanteda's xml2 against libxml2.
  if (length(missing) && nzchar(Sys.which("apt-get")) && Sys.info()[["user"]] == "root") {
    system2("apt-get", c("install", "-y", "-qq", "libgsl-dev", "libxml2-dev"), stdout = FALSE, stderr = FALSE)
  }
  if (length(missing)) quiet_install(missing, repos = repos)
  if (!has_package("seededlda")) {
    headers <- paste0(lib, "-headers")
    dir.create(headers, showWarnings = FALSE)
    try(utils::install.packages(c("Rcpp", "RcppArmadillo"), lib = headers, repos = repos, quiet = TRUE))
    old <- .libPaths()
    .libPaths(c(headers, old))
    quiet_install(c("proxyC", "seededlda"), repos = repos)
    .libPaths(old)
  }
  invisible()
}

velmora_system <- function(model) {
  fun <- switch(model, jst = velmora::jst, reversed = velmora::jst_reversed)
  list(
    label = paste("velmora", if (model == "jst") "JST" else "reversed"),
    package = "velmora", kind = "velmora",
    prepare = function(corpus) corpus,
    fit = function(input, K, n, update_every = 0L) {
      fun(input$dtm, input$lexicon,
        n_topics = K %/% 3L, n_iter = n, update_every = update_every, verbose = FALSE
      )
    }
  )
}

# Peers get alpha = 0.1 and a word prior of 0.01; the cost of a dense
# collapsed Gibbs sweep does not depend on them.
peer_systems <- list(
  lda = list(
    label = "lda 1.4.2", package = "lda", kind = "gibbs",
    # lda gives all tokens of one column the same topic, so each token becomes
    # a column of its own (count 1).
    prepare = function(corpus) {
      m <- corpus$dtm
      s <- Matrix::summary(m)
      s <- s[order(s$i), ]
      counts <- as.integer(s$x)
      words <- split(rep.int(as.integer(s$j) - 1L, counts), factor(rep.int(s$i, counts), seq_len(nrow(m))))
      list(documents = lapply(words, function(w) rbind(w, 1L, deparse.level = 0)), vocab = colnames(m))
    },
    fit = function(input, K, n) {
      lda::lda.collapsed.gibbs.sampler(input$documents, K, input$vocab, n, alpha = 0.1, eta = 0.01)
    }
  ),
  topicmodels = list(
    label = "topicmodels Gibbs", package = "topicmodels", kind = "gibbs",
    prepare = function(corpus) {
      m <- corpus$dtm
      s <- Matrix::summary(m)
      slam::simple_triplet_matrix(s$i, s$j, as.integer(s$x),
        nrow = nrow(m), ncol = ncol(m), dimnames = dimnames(m)
      )
    },
    fit = function(input, K, n) {
      topicmodels::LDA(input, K,
        method = "Gibbs",
        control = list(iter = n, burnin = 0L, thin = n, alpha = 0.1, delta = 0.01, seed = 1L)
      )
    }
  ),
  seededlda = list(
    label = "seededlda, 1 thread", package = "seededlda", kind = "gibbs",
    # It samples in blocks of 10 sweeps and one more block after reaching the
    # count, so it runs 10 * ceiling(n / 10) + 10 sweeps. Its fits are slow to
    # set up, so it is timed at K = 30 only.
    sweeps = function(n) 10L * as.integer(ceiling(n / 10)) + 10L,
    sweep_pair = c(10L, 20L), only_cells = 30L,
    prepare = function(corpus) quanteda::as.dfm(corpus$dtm),
    # textmodel_lda() refuses fewer than 100 sweeps; this is the call it makes
    # (seededlda 1.4), with its defaults: no seeds, one batch, no convergence stop.
    fit = function(input, K, n) {
      options(seededlda_threads = 1L)
      none <- Matrix::Matrix(0, nrow = quanteda::nfeat(input), ncol = K, sparse = TRUE)
      seededlda:::cpp_lda(
        input, K, n, -1, rep(0.1, K), rep(0.01, K), 0, as(none, "dgCMatrix"),
        as(none, "dgCMatrix"), rep(TRUE, quanteda::ndoc(input)), 0,
        sample.int(.Machine$integer.max, 1), quanteda::ndoc(input), FALSE, 1L
      )
    }
  ),
  warplda = list(
    label = "text2vec WarpLDA (reference)", package = "text2vec", kind = "reference",
    # Its sweeps are short next to its setup: time a longer stretch.
    sweep_pair = c(2L, 8L),
    prepare = function(corpus) corpus$dtm,
    # fit_transform() follows the n sampling sweeps with n sweeps inferring the
    # documents' topic shares; both are in the figure.
    fit = function(input, K, n) {
      lgr::get_logger("text2vec")$set_threshold("warn")
      model <- text2vec::LDA$new(n_topics = K, doc_topic_prior = 0.1, topic_word_prior = 0.01)
      model$fit_transform(input,
        n_iter = n, convergence_tol = -1, n_check_convergence = n + 1L,
        progressbar = FALSE
      )
    }
  )
)

bench_systems <- function() {
  available <- Filter(function(s) has_package(s$package), peer_systems)
  c(list(jst = velmora_system("jst"), reversed = velmora_system("reversed")), available)
}

package_versions <- function(systems) {
  pkgs <- unique(vapply(systems, `[[`, "", "package"))
  vapply(pkgs, function(p) format(utils::packageVersion(p)), "")
}

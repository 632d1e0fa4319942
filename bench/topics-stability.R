# Topics that come back: how much the topics of velmora and of the peer topic
# models change with the seed, on one document-term matrix per corpus, and
# how coherent they are. The protocol (measures, corpora, candidates and the
# rule that chose the defaults) is bench/topics-protocol.md. Results go to the
# "Topic stability" section of bench/results.md.
#   Rscript bench/topics-stability.R [corpus ...]      (part of make bench-real)
#   Rscript bench/topics-stability.R --summary         (table from saved fits)
# Corpora: mixed, movies (development), imdb, hotels, airline, foods (held
# out). VELMORA_BENCH_STABILITY_SYSTEMS picks systems by a regular expression
# (default: velmora's defaults and former defaults, and the peers; "." adds
# every candidate of the protocol); VELMORA_BENCH_CORES (at most 4) fits run at once in forked
# processes. Every fit's summary is kept in build/topics-stability/, so an
# interrupted run resumes where it stopped.
source(file.path("bench", "labelled.R"))
needed <- c("quanteda", "quanteda.textmodels", "sentimentr", "text2vec", "modeldata",
            "fastNaiveBayes", "clue", "topicmodels", "seededlda", "stm")
# A peer that does not install is left out of the table, which says so.
lib <- suppressWarnings(bench_packages(needed))
suppressPackageStartupMessages({
  library(velmora)
  library(Matrix)
})
ns <- asNamespace("velmora")
cores <- min(4L, as.integer(Sys.getenv("VELMORA_BENCH_CORES", "4")))
out <- Sys.getenv("VELMORA_BENCH_OUT", "bench/results.md")
store <- Sys.getenv("VELMORA_BENCH_STABILITY_DIR", "build/topics-stability")
pick <- Sys.getenv("VELMORA_BENCH_STABILITY_SYSTEMS", "velmora .* (default|former)$|topicmodels|seededlda|stm")
dir.create(store, recursive = TRUE, showWarnings = FALSE)
args <- commandArgs(TRUE)
summary_only <- "--summary" %in% args
args <- setdiff(args, "--summary")
seeds <- 1:3
chain_seeds <- 1:8
n_top <- 10L

# ---- corpora: raw texts --------------------------------------------------

sentimentr_texts <- function(names) {
  rows <- do.call(rbind, lapply(names, function(name) {
    d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
    d[d$sentiment != 0, ]
  }))
  as.character(rows$text)
}
movie_texts <- function() as.character(quanteda.textmodels::data_corpus_moviereviews)
airline_texts <- function() {
  d <- package_data("tweets", "fastNaiveBayes")
  d$text[d$airline_sentiment != "neutral"]
}
corpora <- list(
  mixed = function() {
    # As bench/topics.R draws its mix: 800 documents of each domain, seed 20.
    set.seed(20)
    domains <- list(movie_texts(), sentimentr_texts("hotel_reviews"), airline_texts(),
      sentimentr_texts(paste0("hu_liu_", c("apex", "cannon", "jukebox", "nikon", "nokia"), "_reviews")))
    unlist(lapply(domains, function(d) d[sample.int(length(d), min(800L, length(d)))]))
  },
  movies = movie_texts,
  imdb = function() package_data("movie_review", "text2vec")$review,
  hotels = function() sentimentr_texts("hotel_reviews"),
  airline = airline_texts,
  foods = function() {
    env <- new.env()
    utils::data("small_fine_foods", package = "modeldata", envir = env)
    rbind(env$training_data, env$testing_data)$review
  }
)
development <- c("mixed", "movies")

corpus_matrix <- function(name) {
  texts <- corpora[[name]]()
  texts <- stats::setNames(as.character(texts), sprintf("doc%05d", seq_along(texts)))
  x <- text_dtm(texts)
  x[Matrix::rowSums(x) > 0, ]
}

# ---- systems ---------------------------------------------------------------

# velmora's settings to score: the candidates of the protocol, named by what
# the verbs are given; `default` is whatever the installed package does, and
# `former` the defaults before the protocol chose (jst() kept them).
# Before this choice, jst() re-estimated its topic prior every 25 sweeps.
before <- c(jst = 25, reversed = 0)
velmora_settings <- list(
  default = list(),
  former = list(beta = 0.01, n_iter = 200, update_every = before),
  b05 = list(beta = 0.05, n_iter = 200, update_every = before),
  b10 = list(beta = 0.1, n_iter = 200, update_every = before),
  b20 = list(beta = 0.2, n_iter = 200, update_every = before),
  b10_500 = list(beta = 0.1, n_iter = 500, update_every = before),
  # Second round (bench/topics-protocol.md): the topic prior of LDA's usual
  # defaults, 50 / K for K distributions (S T in JST, T in the reversed model).
  b10_a50 = list(beta = 0.1, n_iter = 200, alpha = c(jst = 50 / 30, reversed = 50 / 10),
    update_every = before),
  b05_a50 = list(beta = 0.05, n_iter = 200, alpha = c(jst = 50 / 30, reversed = 50 / 10),
    update_every = before),
  # Third round: no prior re-estimation in JST, a flatter label prior in the
  # reversed model, and long chains.
  b10_u0 = list(beta = 0.1, n_iter = 200, update_every = 0),
  b10_g1 = list(beta = 0.1, n_iter = 200, gamma = c(jst = 5, reversed = 1), update_every = before),
  b10_1000 = list(beta = 0.1, n_iter = 1000, update_every = before),
  # Fourth round: the smaller word prior without JST's prior re-estimation.
  b05_u0 = list(beta = 0.05, n_iter = 200, update_every = 0)
)

# A V x K matrix of word distributions of a velmora fit (see the protocol):
# all S T label-topic distributions for JST; for the reversed model each
# topic's label distributions weighted by its label shares of the tokens.
velmora_distributions <- function(fit) {
  V <- length(fit$vocabulary)
  if (fit$model == "jst") {
    return(matrix(fit$phi, V))
  }
  w <- ns$pair_tokens(fit)
  w <- w / rowSums(w)
  vapply(seq_along(fit$topics), function(z) drop(fit$phi[, z, ] %*% w[z, ]), numeric(V))
}

velmora_system <- function(verb, setting) {
  model <- if (identical(verb, jst)) "jst" else "reversed"
  args <- lapply(velmora_settings[[setting]], function(v) if (length(v) > 1L) v[[model]] else v)
  function(x, seed) {
    set.seed(seed)
    fit <- do.call(verb, c(list(x, sentiment_lexicon, verbose = FALSE), args))
    list(phi = velmora_distributions(fit), fit = fit,
      log_lik = as.numeric(logLik(fit)) / sum(fit$doc_length),
      priors = unlist(fit$priors[c("alpha", "beta", "gamma")]))
  }
}

slam_dtm <- function(x) {
  x <- as(x, "TsparseMatrix")
  m <- slam::simple_triplet_matrix(x@i + 1L, x@j + 1L, as.integer(x@x), nrow(x), ncol(x),
    dimnames = dimnames(x))
  tm::as.DocumentTermMatrix(m, weighting = tm::weightTf)
}

topicmodels_system <- function(k) {
  function(x, seed) {
    lda <- topicmodels::LDA(slam_dtm(x), k = k, method = "Gibbs", control = list(seed = seed))
    list(phi = t(topicmodels::posterior(lda)$terms))
  }
}

seededlda_system <- function(x, seed) {
  set.seed(seed)
  lda <- seededlda::textmodel_lda(quanteda::as.dfm(x), k = 10)
  list(phi = t(lda$phi))
}

stm_system <- function(x, seed) {
  docs <- quanteda::convert(quanteda::as.dfm(x), to = "stm")
  fit <- stm::stm(docs$documents, docs$vocab, K = 10, init.type = "Spectral", seed = seed,
    verbose = FALSE)
  phi <- t(exp(fit$beta$logbeta[[1]]))
  rownames(phi) <- fit$vocab
  # stm drops terms that are in no document; they have no probability.
  full <- matrix(0, ncol(x), ncol(phi), dimnames = list(colnames(x), NULL))
  full[rownames(phi), ] <- phi
  list(phi = full)
}

systems <- c(
  stats::setNames(lapply(names(velmora_settings), function(s) velmora_system(jst, s)),
    paste0("velmora jst ", names(velmora_settings))),
  stats::setNames(lapply(names(velmora_settings), function(s) velmora_system(jst_reversed, s)),
    paste0("velmora reversed ", names(velmora_settings))),
  list("topicmodels K=10" = topicmodels_system(10), "topicmodels K=30" = topicmodels_system(30),
    "seededlda K=10" = seededlda_system, "stm K=10" = stm_system)
)
peer_package <- c("topicmodels K=10" = "topicmodels", "topicmodels K=30" = "topicmodels",
  "seededlda K=10" = "seededlda", "stm K=10" = "stm")

# ---- measures --------------------------------------------------------------

# Column-wise top words.
top_indices <- function(phi) apply(phi, 2L, function(p) order(p, decreasing = TRUE)[seq_len(n_top)])

# Mean over distributions of the mean pairwise NPMI of their top words, from
# document co-occurrence in `present` (documents x terms, 0/1).
npmi <- function(top, present) {
  D <- nrow(present)
  mean(apply(top, 2L, function(w) {
    b <- present[, w, drop = FALSE]
    co <- as.matrix(crossprod(b)) / D
    p <- diag(co)
    pairs <- which(upper.tri(co), arr.ind = TRUE)
    pij <- co[pairs]
    v <- ifelse(pij > 0, log(pij / (p[pairs[, 1]] * p[pairs[, 2]])) / -log(pij), -1)
    v[pij >= 1] <- 1
    mean(v)
  }))
}

# Matched similarities and shared top words of two sets of distributions.
match_pair <- function(a, b) {
  sim <- ns$hellinger_similarity(a$phi, b$phi)
  assigned <- as.integer(clue::solve_LSAP(sim, maximum = TRUE))
  k <- seq_len(ncol(a$phi))
  shared <- vapply(k, function(i) length(intersect(a$top[, i], b$top[, assigned[i]])), numeric(1))
  list(similarity = sim[cbind(k, assigned)], shared = shared)
}

pooled <- function(runs) {
  pairs <- utils::combn(length(runs), 2L, simplify = FALSE)
  m <- lapply(pairs, function(p) match_pair(runs[[p[1]]], runs[[p[2]]]))
  list(similarity = unlist(lapply(m, `[[`, "similarity")), shared = unlist(lapply(m, `[[`, "shared")))
}

# ---- fitting, one job per corpus, system and seed --------------------------

job_file <- function(corpus, system, seed) {
  file.path(store, sprintf("%s__%s__%d.rds", corpus, gsub("[^A-Za-z0-9]+", "_", system), seed))
}

run_job <- function(job, x, present) {
  file <- job_file(job$corpus, job$system, job$seed)
  if (file.exists(file)) return(invisible(file))
  start <- proc.time()[["elapsed"]]
  r <- tryCatch(systems[[job$system]](x, job$seed), error = function(e) e)
  if (inherits(r, "error")) {
    message(job$corpus, " / ", job$system, " / ", job$seed, ": ", conditionMessage(r))
    return(invisible(NULL))
  }
  r$seconds <- proc.time()[["elapsed"]] - start
  r$top <- top_indices(r$phi)
  r$npmi <- npmi(r$top, present)
  # A velmora fit is kept only for combining chains (seeds 1 to 8).
  if (!is.null(r$fit)) {
    r$perplexity <- as.numeric(perplexity(r$fit))
    if (!(job$seed %in% chain_seeds)) r$fit <- NULL
  }
  saveRDS(r, file)
  message(sprintf("%s / %s / seed %d: %.1f s", job$corpus, job$system, job$seed, r$seconds))
  invisible(file)
}

available <- function(system) {
  p <- peer_package[system]
  is.na(p) || requireNamespace(p, quietly = TRUE)
}

fit_corpus <- function(corpus) {
  x <- corpus_matrix(corpus)
  present <- x
  present@x[] <- 1
  chosen <- names(systems)[grepl(pick, names(systems))]
  chosen <- chosen[vapply(chosen, available, logical(1))]
  jobs <- list()
  for (system in chosen) {
    chain_runs <- startsWith(system, "velmora")
    for (seed in if (chain_runs) chain_seeds else seeds) {
      jobs[[length(jobs) + 1L]] <- list(corpus = corpus, system = system, seed = seed)
    }
  }
  jobs <- Filter(function(j) !file.exists(job_file(j$corpus, j$system, j$seed)), jobs)
  message(sprintf("%s: %d documents, %d terms, %d fits to run", corpus, nrow(x), ncol(x), length(jobs)))
  # The slow peers first, so that the workers finish together.
  jobs <- jobs[order(!grepl("^(stm|topicmodels K=30|seededlda)", vapply(jobs, `[[`, "", "system")))]
  parallel::mclapply(jobs, run_job, x = x, present = present, mc.cores = cores,
    mc.preschedule = FALSE)
  saveRDS(list(documents = nrow(x), terms = ncol(x), tokens = sum(x)),
    file.path(store, sprintf("%s__matrix.rds", corpus)))
}

# ---- scoring -----------------------------------------------------------------

read_runs <- function(corpus, system, which = seeds) {
  files <- vapply(which, function(s) job_file(corpus, system, s), "")
  if (!all(file.exists(files))) return(NULL)
  lapply(files, readRDS)
}

# The combined topics of the one-chain fits `runs`, as jst(chains = k)
# combines its chains: aligned to the first and averaged.
combined <- function(runs) {
  fits <- lapply(runs, `[[`, "fit")
  fit <- ns$combine_chains(fits, lapply(runs, `[[`, "seconds"))
  one <- ns$read_topics(ns$read_fit(fit))
  phi <- velmora_distributions(one)
  list(phi = phi, top = top_indices(phi))
}

score_system <- function(corpus, system) {
  runs <- read_runs(corpus, system)
  if (is.null(runs)) return(NULL)
  p <- pooled(runs)
  row <- data.frame(corpus = corpus, system = system, distributions = ncol(runs[[1]]$phi),
    median = stats::median(p$similarity), min = min(p$similarity),
    shared = stats::median(p$shared), npmi = mean(vapply(runs, `[[`, 0, "npmi")),
    seconds = mean(vapply(runs, `[[`, 0, "seconds")),
    log_lik = if (!is.null(runs[[1]]$log_lik)) mean(vapply(runs, `[[`, 0, "log_lik")) else NA,
    perplexity = if (!is.null(runs[[1]]$perplexity)) mean(vapply(runs, `[[`, 0, "perplexity")) else NA,
    stable = mean(p$similarity >= ns$alignment_threshold),
    combined_median = NA, combined_min = NA, combined_shared = NA, stringsAsFactors = FALSE)
  eight <- read_runs(corpus, system, chain_seeds)
  if (!is.null(eight) && !is.null(eight[[1]]$fit)) {
    m <- match_pair(combined(eight[1:4]), combined(eight[5:8]))
    row$combined_median <- stats::median(m$similarity)
    row$combined_min <- min(m$similarity)
    row$combined_shared <- stats::median(m$shared)
  }
  row
}

score_all <- function() {
  names_run <- unique(sub("__.*", "", list.files(store, pattern = "__matrix[.]rds$")))
  rows <- list()
  for (corpus in intersect(names(corpora), names_run)) {
    for (system in names(systems)) rows[[length(rows) + 1L]] <- score_system(corpus, system)
  }
  do.call(rbind, rows)
}

write_section <- function(table) {
  f2 <- function(v) ifelse(is.na(v), "", sprintf("%.2f", v))
  f3 <- function(v) ifelse(is.na(v), "", sprintf("%.3f", v))
  missing <- names(peer_package)[!vapply(names(peer_package), available, logical(1))]
  body <- c(
    "## Topic stability", "",
    "Topics of seeds 1 to 3 matched pairwise (`clue::solve_LSAP` on 1 - Hellinger distance of the",
    "word distributions, similarities pooled); shared: median number of the top 10 words a matched",
    "pair shares; NPMI: mean over distributions of the top 10 words' pairwise NPMI from document",
    "co-occurrence; stable: share of matched pairs at or above 0.5. Combined: seeds 1-4 and seeds",
    "5-8 combined as four aligned chains each, then matched. All on one `text_dtm()` matrix per",
    "corpus (bench/topics-protocol.md). velmora rows are named by their settings: `default` is",
    sprintf(paste("the installed package (%s), `former` the defaults before this protocol (beta 0.01,",
      "JST re-estimating its topic prior every 25 sweeps), `bNN` beta 0.NN, `u0` no re-estimation,",
      "`a50` topic prior 50 / K, `g1` a flatter label prior, `_500`/`_1000` sweeps."),
      paste("velmora", utils::packageVersion("velmora"))),
    sprintf("Development corpora: %s; held out: %s. `jst()` kept its former defaults.",
      paste(development, collapse = ", "), paste(setdiff(names(corpora), development), collapse = ", ")),
    if (length(missing)) sprintf("Not installed, so not run: %s.", paste(unique(peer_package[missing]), collapse = ", ")),
    "",
    "| corpus | system | distributions | similarity median / min | shared top 10 | NPMI | stable | combined 4 chains median / min | combined shared | seconds per fit | log-lik per token | perplexity |",
    "|---|---|---|---|---|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %d | %s / %s | %s | %s | %s | %s | %s | %s | %s | %s |",
      table$corpus, table$system, table$distributions, f2(table$median), f2(table$min),
      ifelse(is.na(table$shared), "", format(table$shared)), f3(table$npmi), f2(table$stable),
      ifelse(is.na(table$combined_median), "", paste(f2(table$combined_median), "/", f2(table$combined_min))),
      ifelse(is.na(table$combined_shared), "", format(table$combined_shared)),
      sprintf("%.1f", table$seconds), f3(table$log_lik),
      ifelse(is.na(table$perplexity), "", sprintf("%.0f", table$perplexity))),
    ""
  )
  cat(body, sep = "\n")
  if (file.exists(out)) {
    lines <- readLines(out)
    start <- match("## Topic stability", lines)
    if (!is.na(start)) {
      nxt <- which((startsWith(lines, "## ") | startsWith(lines, "<!-- ")) & seq_along(lines) > start)
      end <- if (length(nxt)) nxt[1] - 1L else length(lines)
      lines <- c(lines[seq_len(start - 1L)], body, lines[-seq_len(end)])
    } else {
      lines <- c(lines, "", body)
    }
    writeLines(lines, out)
  }
}

if (!summary_only) {
  for (corpus in if (length(args)) args else names(corpora)) fit_corpus(corpus)
}
table <- score_all()
saveRDS(table, file.path(store, "table.rds"))
write_section(table)

# The mixed-corpus diagnostic of bench/topics.R (the issue's mix: films, hotels, airlines,
# products; n_topics = 4, three chains, seeds 1-3, both model kinds): the default calls and
# the lever's calls averaged over the true domains, error in points against the true share.
#   Rscript bench/experiments/within-topics-mix.R   (rows to build/within/mix.rds)
suppressPackageStartupMessages({library(velmora); library(quanteda)})
quanteda_options(threads = 1L)
source("bench/experiments/within-topics.R")
src <- readLines("bench/topics.R")
env <- new.env()
from <- grep("^package_data <- function", src)
to <- grep("^# Counting lexicon tokens per domain", src) - 1L
eval(parse(text = src[from:to]), envir = env)
env$per_domain <- 800L
mix <- env$mixes$issue
m <- env$build_mix(mix)
truth <- tapply(m$docs$positive, m$docs$domain, mean)[m$domains]
models <- list(reversed = jst_reversed, jst = jst)
jobs <- expand.grid(model = names(models), seed = mix$seeds, stringsAsFactors = FALSE)
pseudo <- as.numeric(Sys.getenv("VELMORA_LEVER_PSEUDO", "50"))
out_dir <- if (pseudo == 50) "build/within" else paste0("build/within-", pseudo)
cores <- as.integer(Sys.getenv("VELMORA_BENCH_CORES", "2"))
rows <- parallel::mclapply(seq_len(nrow(jobs)), function(i) {
  set.seed(jobs$seed[i])
  fit <- models[[jobs$model[i]]](m$X, sentiment_lexicon, n_topics = 4, chains = 3, verbose = FALSE)
  S <- fit$sentiments
  ds <- as.matrix(doc_sentiment(fit)[S])
  lev <- lever_call(fit, pseudo)
  has <- fit$doc_length > 0
  called <- function(p) ifelse(has, max.col(p, ties.method = "first") == match("positive", S), NA)
  share <- function(p) tapply(called(p), m$docs$domain, mean, na.rm = TRUE)[m$domains]
  data.frame(model = jobs$model[i], seed = jobs$seed[i], domain = m$domains, truth = as.vector(truth),
    current = as.vector(share(ds)), lever = as.vector(share(lev)))
}, mc.cores = cores, mc.set.seed = FALSE)
r <- do.call(rbind, rows)
r$current_error <- 100 * abs(r$current - r$truth)
r$lever_error <- 100 * abs(r$lever - r$truth)
print(r)
print(aggregate(cbind(current_error, lever_error) ~ model + domain, r, mean))
print(aggregate(cbind(current_error, lever_error) ~ model, r, mean))
cat("overall:", colMeans(r[c("current_error", "lever_error")]), "\n")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
saveRDS(r, file.path(out_dir, "mix.rds"))

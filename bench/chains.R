# Several chains: wall-clock time of four chains of velmora JST run one after
# another and on three workers, beside four fits of the fastest Gibbs peer
# (topicmodels) run the same two ways (parallel::mclapply on three cores, as
# a user would), on a simulated Zipf corpus. Writes bench/chains.md.
#
# Environment:
#   VELMORA_BENCH_LIB    scratch library for the peers (default build/bench-lib)
#   VELMORA_BENCH_QUICK  1: a corpus a tenth the size (development)
#   VELMORA_BENCH_OUT    report path (default bench/chains.md)
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "corpus.R"))
source(file.path(here, "peers.R"))

quick <- Sys.getenv("VELMORA_BENCH_QUICK", "0") %in% c("1", "true", "TRUE", "yes")
out <- Sys.getenv("VELMORA_BENCH_OUT", file.path(here, "chains.md"))
lib <- bench_library()
install_peers(lib)
suppressMessages(library(velmora))

n_docs <- if (quick) 1000L else 10000L
corpus <- zipf_corpus(n_docs, 20000L, 300L)
K <- 30L
sweeps <- 20L
chains <- 4L
workers <- 3L

wall <- function(expr) {
  gc()
  unname(system.time(expr)[["elapsed"]])
}

fit_velmora <- function(chains, workers) {
  set.seed(1)
  jst(corpus$dtm, corpus$lexicon, n_topics = K %/% 3L, n_iter = sweeps, update_every = 0L,
    chains = chains, workers = workers, verbose = FALSE
  )
}
peer <- peer_systems$topicmodels
input <- peer$prepare(corpus)
fit_peer <- function(cores) {
  parallel::mclapply(seq_len(chains), function(k) peer$fit(input, K, sweeps),
    mc.cores = cores, mc.preschedule = FALSE
  )
}

times <- list(
  velmora_one = wall(fit_velmora(1L, 1L)),
  velmora_seq = wall(fit_velmora(chains, 1L)),
  velmora_par = wall(fit_velmora(chains, workers)),
  peer_one = wall(peer$fit(input, K, sweeps)),
  peer_seq = wall(fit_peer(1L)),
  peer_par = wall(fit_peer(workers))
)

fmt <- function(x) formatC(x, format = "f", digits = 1)
ratio <- function(x) formatC(x, format = "f", digits = 2)
lines <- c(
  "# Several chains",
  "",
  "Written by `bench/chains.R`; do not edit by hand, rerun instead.",
  "",
  sprintf("- Date: %s UTC; velmora %s; topicmodels %s; %d cores on the machine (shared).",
    format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M"), utils::packageVersion("velmora"),
    utils::packageVersion("topicmodels"), parallel::detectCores()),
  sprintf(paste(
    "- Corpus: %s simulated documents x 20,000 words (bench/corpus.R), %s tokens;",
    "K = %d cells (velmora: 3 labels x %d topics), %d sweeps, `update_every = 0`."
  ), format(n_docs, big.mark = ","), format(corpus$tokens, big.mark = ","), K, K %/% 3L, sweeps),
  sprintf(paste(
    "- Wall-clock seconds of one process. velmora runs its chains with `chains = %d` and",
    "`workers`; topicmodels, which has no chains, runs %d fits through",
    "`parallel::mclapply()`."
  ), chains, chains),
  "",
  "| system | 1 chain | 4 chains, 1 worker | 4 chains, 3 workers | 3 workers / 1 worker | 4 chains on 3 workers / 1 chain |",
  "|---|---|---|---|---|---|",
  sprintf("| velmora JST | %s | %s | %s | %s | %s |", fmt(times$velmora_one), fmt(times$velmora_seq),
    fmt(times$velmora_par), ratio(times$velmora_par / times$velmora_seq),
    ratio(times$velmora_par / times$velmora_one)),
  sprintf("| topicmodels Gibbs | %s | %s | %s | %s | %s |", fmt(times$peer_one), fmt(times$peer_seq),
    fmt(times$peer_par), ratio(times$peer_par / times$peer_seq),
    ratio(times$peer_par / times$peer_one)),
  "",
  sprintf(paste(
    "velmora / topicmodels, 4 chains on 3 workers: %s. These are whole fits of %d sweeps,",
    "each system's set-up included; the speed of a sweep alone is in results.md."
  ), ratio(times$velmora_par / times$peer_par), sweeps),
  "",
  paste(
    "With 4 chains on 3 workers the ideal is 2 rounds, a ratio of 0.50 to one worker and",
    "2.00 to one chain; the rest is forking, returning the estimates and building the",
    "combined view (and other jobs on the shared machine)."
  )
)
writeLines(lines, out)
cat(lines, sep = "\n")

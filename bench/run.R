# Speed and memory of both velmora models next to the peer topic-model
# packages, on simulated Zipf corpora from a fixed seed; writes a Markdown
# report and the raw timings. Run by `make bench`.
#
# Environment:
#   VELMORA_BENCH_LIB     scratch library for the peers (default build/bench-lib)
#   VELMORA_BENCH_QUICK   1: corpora a tenth the size, one round (development)
#   VELMORA_BENCH_ROUNDS  interleaved timing rounds (default 3)
#   VELMORA_BENCH_MILLION 1: also fit a corpus of 10^6 documents x 50,000
#                         words (a few minutes, about 2 GB per fit)
#   VELMORA_BENCH_ONLY    rerun only these sections (comma-separated, of
#                         speed, refit, overhead, memory); the others keep the
#                         figures of the earlier run in the report's .rds
#   VELMORA_BENCH_BEFORE  raw timings of an earlier run, shown beside this one
#   VELMORA_BENCH_OUT     report path (default bench/results.md; quick:
#                         build/bench-quick.md); the raw figures go beside it
#                         (.rds, and the timings as -timings.csv)
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "corpus.R"))
source(file.path(here, "peers.R"))

`%||%` <- function(a, b) if (is.null(a)) b else a
env_flag <- function(name) Sys.getenv(name, "0") %in% c("1", "true", "TRUE", "yes")
quick <- env_flag("VELMORA_BENCH_QUICK")
million <- env_flag("VELMORA_BENCH_MILLION")
rounds <- as.integer(Sys.getenv("VELMORA_BENCH_ROUNDS", if (quick) "1" else "3"))
out <- Sys.getenv("VELMORA_BENCH_OUT", if (quick) "build/bench-quick.md" else file.path(here, "results.md"))
raw_out <- sub("\\.md$", ".rds", out)
before_file <- Sys.getenv("VELMORA_BENCH_BEFORE")
# Read now: this run may write to the same path.
before <- if (nzchar(before_file)) readRDS(before_file)
sections <- c("speed", "refit", "overhead", "memory")
only <- Sys.getenv("VELMORA_BENCH_ONLY")
rerun <- if (nzchar(only)) trimws(strsplit(only, ",")[[1]]) else sections
if (!all(rerun %in% sections)) {
  stop("VELMORA_BENCH_ONLY must name sections among ", paste(sections, collapse = ", "), call. = FALSE)
}
partial <- !all(sections %in% rerun)
if (partial && !file.exists(raw_out)) {
  stop("VELMORA_BENCH_ONLY keeps the other sections of an earlier run, but ", raw_out,
    " does not exist.", call. = FALSE)
}
previous <- if (partial) readRDS(raw_out)
previous_report <- if (partial && file.exists(out)) readLines(out)
shrink <- if (quick) 10 else 1

started <- proc.time()[["elapsed"]]
lib <- bench_library()
install_peers(lib)
suppressMessages(library(velmora))
systems <- bench_systems()
say <- function(...) {
  cat(sprintf(...), "\n", sep = "")
  flush.console()
}
say("systems: %s", paste(vapply(systems, `[[`, "", "label"), collapse = ", "))

# Two sweep counts per cell count: their difference is the timed work.
sweep_pairs <- if (quick) list(`30` = c(1L, 6L), `150` = c(1L, 4L)) else list(`30` = c(1L, 3L), `150` = c(1L, 2L))
rounds_150 <- min(rounds, 2L)
corpus_specs <- list(
  long = c(docs = 1e4 / shrink, words = 20000, length = 300),
  short = c(docs = 1e5 / shrink, words = 20000, length = 30)
)
corpora <- lapply(corpus_specs, function(s) zipf_corpus(s[["docs"]], s[["words"]], s[["length"]]))
describe <- function(name) {
  c <- corpora[[name]]
  sprintf("%s docs x %s words, %s tokens", format(nrow(c$dtm), big.mark = ","),
    format(ncol(c$dtm), big.mark = ","), format(c$tokens, big.mark = ","))
}
for (name in names(corpora)) say("corpus %s: %s", name, describe(name))

cpu_seconds <- function(expr) {
  invisible(gc(FALSE))
  t0 <- proc.time()
  force(expr)
  t <- proc.time() - t0
  c(cpu = t[["user.self"]] + t[["sys.self"]], elapsed = t[["elapsed"]])
}

# ---- Speed: ns per token and sweep --------------------------------------------
timings <- list()
for (cells in if ("speed" %in% rerun) names(sweep_pairs)) {
  K <- as.integer(cells)
  n <- sweep_pairs[[cells]]
  for (name in names(corpora)) {
    inputs <- lapply(systems, function(s) s$prepare(corpora[[name]]))
    for (round in seq_len(if (K == 150L) rounds_150 else rounds)) {
      # Rotate the order each round so that no system always runs first.
      order <- c(seq_along(systems), seq_along(systems))[round - 1L + seq_along(systems)]
      for (i in order) {
        s <- systems[[i]]
        if (round > (s$rounds %||% rounds) || !(K %in% (s$only_cells %||% K))) next
        asked <- s$sweep_pair %||% n
        done <- (s$sweeps %||% identity)(asked)
        t1 <- cpu_seconds(s$fit(inputs[[i]], K, asked[1]))
        t2 <- cpu_seconds(s$fit(inputs[[i]], K, asked[2]))
        ns <- 1e9 * (t2[["cpu"]] - t1[["cpu"]]) / ((done[2] - done[1]) * corpora[[name]]$tokens)
        timings[[length(timings) + 1L]] <- data.frame(
          corpus = name, cells = K, system = names(systems)[i], round = round,
          sweeps1 = done[1], sweeps2 = done[2], cpu1 = t1[["cpu"]], cpu2 = t2[["cpu"]],
          elapsed1 = t1[["elapsed"]], elapsed2 = t2[["elapsed"]], ns = ns
        )
        say("%-6s K = %3d  round %d  %-30s %7.1f ns per token and sweep",
            name, K, round, s$label, ns)
      }
    }
    rm(inputs)
  }
}
if ("speed" %in% rerun) {
  timings <- do.call(rbind, timings)
  if (!partial) {
    dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
    saveRDS(list(timings = timings), raw_out)
  }
} else {
  timings <- previous$timings
}

# ---- Prior re-estimation: its cost against a sweep ----------------------------
# Three fits a round: re-estimating after each of `refit_sweeps` sweeps, never
# re-estimating, and never re-estimating with one sweep. The first two differ
# by refit_sweeps re-estimations, the last two by refit_sweeps - 1 sweeps, so
# the share is taken against sweeps timed beside it (medians over rounds).
refit_sweeps <- 6L
refit_rounds <- if (quick) 1L else 5L
side_rounds <- min(rounds, 2L)  # for the sections below
refit <- list()
for (name in if ("refit" %in% rerun) names(corpora)) {
  for (model in c("jst", "reversed")) {
    s <- systems[[model]]
    d <- vapply(seq_len(refit_rounds), function(r) {
      cpu <- function(n, every) cpu_seconds(s$fit(corpora[[name]], 30L, n, update_every = every))[["cpu"]]
      every <- cpu(refit_sweeps, 1L)
      never <- cpu(refit_sweeps, 0L)
      one <- cpu(1L, 0L)
      c((every - never) / refit_sweeps, (never - one) / (refit_sweeps - 1L))
    }, c(0, 0))
    refit[[length(refit) + 1L]] <- data.frame(corpus = name, system = model,
      seconds = stats::median(d[1, ]), sweep_seconds = stats::median(d[2, ]), rounds = refit_rounds)
  }
}
refit <- if ("refit" %in% rerun) do.call(rbind, refit) else previous$refit

# ---- The R side of a fit: checks, lexicon and result conversion ---------------
# jst() with no sweeps against the bare routine on the same input.
routine_call <- function(model, corpus, K) {
  words <- match(unlist(corpus$lexicon), colnames(corpus$dtm)) - 1L
  labels <- rep(c(1L, 2L), lengths(corpus$lexicon))
  routine <- get(if (model == "jst") "_velmora_jstcpp" else "_velmora_jstcppreversed",
    asNamespace("velmora"))
  .Call(routine, corpus$dtm, words, labels, 3L, as.integer(K %/% 3L),
    if (model == "jst") 1L else 0L, 0L, 0, 0, 0)
}
silently <- function(expr) {
  sink(file(nullfile(), open = "wt"), type = "message")
  on.exit(sink(type = "message"))
  expr
}
overhead <- list()
for (cells in if ("overhead" %in% rerun) c(30L, 150L)) {
  for (name in names(corpora)) {
    for (model in c("jst", "reversed")) {
      s <- systems[[model]]
      d <- vapply(seq_len(side_rounds), function(r) {
        whole <- cpu_seconds(s$fit(corpora[[name]], cells, 0L))
        bare <- cpu_seconds(silently(routine_call(model, corpora[[name]], cells)))
        c(whole[["cpu"]], bare[["cpu"]])
      }, c(0, 0))
      overhead[[length(overhead) + 1L]] <- data.frame(
        corpus = name, cells = cells, system = model,
        whole = stats::median(d[1, ]), routine = stats::median(d[2, ])
      )
    }
  }
}
overhead <- if ("overhead" %in% rerun) do.call(rbind, overhead) else previous$overhead

# ---- Memory and scale: one fit per fresh R process ----------------------------
# The child reads the system's prepared input, so that no garbage of the
# preparation sits in its resident size before the fit.
child <- function(system, corpus, cells, sweeps) {
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(systems[[system]]$prepare(corpus), path, compress = FALSE)
  res <- system2(file.path(R.home("bin"), "Rscript"),
    c(file.path(here, "child.R"), system, path, cells, sweeps),
    stdout = TRUE, stderr = FALSE
  )
  line <- grep("^RESULT\t", res, value = TRUE)
  if (!length(line)) {
    return(data.frame(added_mb = NA, seconds = NA, result_mb = NA, error = "the process died"))
  }
  f <- strsplit(line, "\t")[[1]]
  number <- function(x) suppressWarnings(as.numeric(x))
  data.frame(added_mb = number(f[2]), seconds = number(f[3]),
    result_mb = number(f[4]), error = if (length(f) >= 5) f[5] else "")
}
memory_corpora <- list(
  scale = c(docs = 1e5 / shrink, words = 50000, length = 30),
  scale40k = c(docs = 1e5 / shrink, words = 40000, length = 30)
)
if (million) memory_corpora$million <- c(docs = 1e6 / shrink, words = 50000, length = 30)
memory <- list()
for (name in if ("memory" %in% rerun) names(memory_corpora)) {
  setup <- memory_corpora[[name]]
  corpus <- zipf_corpus(setup[["docs"]], setup[["words"]], setup[["length"]])
  count <- function(x) formatC(x, format = "d", big.mark = ",")
  corpora_desc <- sprintf("%s docs x %s words, %s tokens", count(setup[["docs"]]),
    count(setup[["words"]]), count(corpus$tokens))
  who <- if (name == "scale") names(systems) else c("jst", "reversed")
  for (sys in who) {
    for (sweeps in if (name == "million") c(1L, 3L) else 2L) {
      r <- child(sys, corpus, 30L, sweeps)
      memory[[length(memory) + 1L]] <- cbind(
        data.frame(corpus = name, described = corpora_desc, tokens = corpus$tokens,
          system = sys, sweeps = (systems[[sys]]$sweeps %||% identity)(sweeps)), r
      )
      say("%-8s %-30s %d sweeps: %7.1f MB added, %6.1f s %s", name, systems[[sys]]$label,
        sweeps, r$added_mb, r$seconds, r$error)
    }
  }
  rm(corpus)
}
memory <- if ("memory" %in% rerun) do.call(rbind, memory) else previous$memory

# ---- Report -------------------------------------------------------------------
raw <- list(timings = timings, refit = refit, overhead = overhead, memory = memory)
dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
saveRDS(raw, raw_out)
utils::write.csv(timings, sub("\\.rds$", "-timings.csv", raw_out), row.names = FALSE)

source(file.path(here, "report.R"))
minutes <- (proc.time()[["elapsed"]] - started) / 60
# The accuracy section that bench/realdata.R keeps in the same file stays.
kept <- character(0)
if (file.exists(out)) {
  old <- readLines(out)
  at <- grep("^## Document sentiment on real reviews", old)
  if (length(at) > 0L) kept <- c("", old[at[1]:length(old)])
}
rerun_of <- if (partial) list(sections = rerun, report = previous_report)
writeLines(c(bench_report(raw, before, systems, corpora, describe, sweep_pairs, c(rounds, rounds_150, side_rounds), quick, lib, minutes, rerun_of), kept), out)
say("report written to %s", out)

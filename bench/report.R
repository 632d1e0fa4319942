# The Markdown report of bench/run.R: the machine, the corpora, and a table
# per measurement, with an earlier run's figures beside them when given.

md_table <- function(d) {
  cells <- vapply(d, function(col) format(col, trim = TRUE), character(nrow(d)))
  if (is.null(dim(cells))) cells <- matrix(cells, nrow = 1)
  c(
    paste0("| ", paste(names(d), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(d)), collapse = "|"), "|"),
    apply(cells, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |"))
  )
}

# The date, commit and command of this run.
run_stamp <- function() {
  commit <- tryCatch(
    system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE, stderr = FALSE),
    error = function(e) "", warning = function(w) ""
  )
  settings <- Sys.getenv(c(
    "VELMORA_BENCH_LIB", "VELMORA_BENCH_QUICK", "VELMORA_BENCH_ROUNDS",
    "VELMORA_BENCH_MILLION", "VELMORA_BENCH_ONLY", "VELMORA_BENCH_BEFORE", "VELMORA_BENCH_OUT"
  ))
  settings <- settings[nzchar(settings)]
  run <- if (nzchar(Sys.getenv("MAKELEVEL"))) "make bench" else "Rscript bench/run.R"
  list(
    date = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
    commit = if (length(commit)) commit[1] else "unknown",
    command = paste(c(sprintf("%s=%s", names(settings), settings), run), collapse = " ")
  )
}

machine_lines <- function(lib, minutes) {
  info <- readLines("/proc/cpuinfo")
  cpu <- sub(".*:\\s*", "", grep("^model name", info, value = TRUE)[1])
  mem <- as.numeric(gsub("[^0-9]", "", grep("^MemTotal", readLines("/proc/meminfo"), value = TRUE)))
  stamp <- run_stamp()
  c(
    sprintf("- Date: %s", stamp$date),
    sprintf("- Machine: %s, %d cores (shared with other jobs), %.0f GB RAM; %s",
      cpu, parallel::detectCores(), mem / 2^20, R.version.string),
    sprintf("- velmora %s at commit %s", format(utils::packageVersion("velmora")), stamp$commit),
    sprintf("- Command: `%s` (peers from %s)", stamp$command, lib),
    sprintf("- The whole suite took %.1f minutes.", minutes)
  )
}

# A rerun of some sections keeps the previous report's lines on the run that
# made the others, drops an earlier rerun of the same sections, and says what
# this one reran, when and at which commit.
rerun_lines <- function(rerun_of, lib, minutes) {
  old <- rerun_of$report
  old <- old[seq_len(max(0L, grep("^## ", old)[1] - 1L))]
  kept <- grep("^- (Date|Machine|velmora .* at commit|Command|The whole suite took|Rerun)", old, value = TRUE)
  what <- paste(rerun_of$sections, collapse = ", ")
  kept <- kept[!startsWith(kept, sprintf("- Rerun of %s:", what))]
  stamp <- run_stamp()
  c(kept, sprintf(
    "- Rerun of %s: %s at commit %s, `%s` (peers from %s), %.1f minutes; the other sections are from the run above.",
    what, stamp$date, stamp$commit, stamp$command, lib, minutes
  ))
}

fmt <- function(x, digits = 0) ifelse(is.na(x), "-", formatC(x, format = "f", digits = digits, big.mark = ","))

speed_summary <- function(timings) {
  keys <- unique(timings[c("corpus", "cells", "system")])
  keys$ns <- NA_real_
  keys$low <- NA_real_
  keys$high <- NA_real_
  for (i in seq_len(nrow(keys))) {
    v <- timings$ns[timings$corpus == keys$corpus[i] & timings$cells == keys$cells[i] &
      timings$system == keys$system[i]]
    keys$ns[i] <- stats::median(v)
    keys$low[i] <- min(v)
    keys$high[i] <- max(v)
  }
  keys
}

lookup <- function(d, ..., value) {
  keys <- list(...)
  hit <- Reduce(`&`, Map(function(k, v) d[[k]] == v, names(keys), keys), TRUE)
  if (is.null(d) || !any(hit)) NA_real_ else d[[value]][hit][1]
}

bench_report <- function(raw, before, systems, corpora, describe, sweep_pairs, rounds, quick, lib, minutes,
                         rerun_of = NULL) {
  label <- vapply(systems, `[[`, "", "label")
  kind <- vapply(systems, `[[`, "", "kind")
  speed <- speed_summary(raw$timings)
  old_speed <- if (!is.null(before)) speed_summary(before$timings)
  velmora <- c("jst", "reversed")

  # Speed, with ratios to the fastest collapsed Gibbs peer and to topicmodels.
  rows <- lapply(seq_len(nrow(speed)), function(i) {
    r <- speed[i, ]
    same <- speed$corpus == r$corpus & speed$cells == r$cells
    gibbs <- speed[same & speed$system %in% names(kind)[kind == "gibbs"], ]
    best <- gibbs[which.min(gibbs$ns), ]
    tm <- lookup(speed, corpus = r$corpus, cells = r$cells, system = "topicmodels", value = "ns")
    d <- data.frame(
      corpus = describe(r$corpus), `S·T = K` = r$cells, system = label[[r$system]],
      `ns per token·sweep` = fmt(r$ns), range = paste(fmt(r$low), "–", fmt(r$high)),
      `× fastest Gibbs peer` = if (nrow(best)) sprintf("%.2f (%s)", r$ns / best$ns, best$system) else "-",
      `× topicmodels` = fmt(r$ns / tm, 2),
      check.names = FALSE
    )
    if (!is.null(before)) {
      d$before <- fmt(lookup(old_speed, corpus = r$corpus, cells = r$cells, system = r$system, value = "ns"))
    }
    d
  })
  speed_table <- do.call(rbind, rows)

  ns_of <- function(system, corpus, cells, d = speed) lookup(d, corpus = corpus, cells = cells, system = system, value = "ns")
  mem_of <- function(system, corpus, what = "added_mb", d = raw$memory) {
    if (is.null(d)) return(NA_real_)
    hit <- d$system == system & d$corpus == corpus
    if (!any(hit)) NA_real_ else d[[what]][hit][1]
  }
  err_of <- function(system, corpus) {
    hit <- raw$memory$system == system & raw$memory$corpus == corpus
    e <- raw$memory$error[hit][1]
    if (is.na(e) || !nzchar(e)) "fits" else sprintf("fails: \"%s\"", e)
  }
  sweep_ns <- function(system, corpus) ns_of(system, corpus, 30L)
  refit_share <- function(system, corpus, d = raw) {
    if (is.null(d)) return(NA_real_)
    one <- lookup(d$refit, corpus = corpus, system = system, value = "seconds")
    # runs before the section timed its own sweeps: the speed section's
    sweep <- if ("sweep_seconds" %in% names(d$refit)) {
      lookup(d$refit, corpus = corpus, system = system, value = "sweep_seconds")
    } else {
      lookup(speed_summary(d$timings), corpus = corpus, cells = 30L, system = system, value = "ns") *
        1e-9 * corpora[[corpus]]$tokens
    }
    one / (25 * sweep + one)
  }
  target_rows <- list()
  add <- function(target, aim, fun) {
    for (m in velmora) {
      now <- fun(m, raw, speed)
      was <- if (!is.null(before)) fun(m, before, old_speed) else NULL
      target_rows[[length(target_rows) + 1L]] <<- data.frame(
        target = target, model = label[[m]], aim = if (length(aim) > 1L) aim[[m]] else aim,
        measured = now,
        check.names = FALSE
      )
      if (!is.null(before)) target_rows[[length(target_rows)]]$before <<- was
    }
  }
  add("Speed against topicmodels, K = 30, 10^4 docs", "≤ 0.80", function(m, d, s) {
    fmt(ns_of(m, "long", 30L, s) / ns_of("topicmodels", "long", 30L, s), 2)
  })
  add("Speed against topicmodels, K = 30, 10^5 docs", "≤ 0.80", function(m, d, s) {
    fmt(ns_of(m, "short", 30L, s) / ns_of("topicmodels", "short", 30L, s), 2)
  })
  add("Flat in corpus size: 10^5 docs of ~30 / 10^4 docs of ~300, K = 30", "≤ 1.30", function(m, d, s) {
    fmt(ns_of(m, "short", 30L, s) / ns_of(m, "long", 30L, s), 2)
  })
  for (corpus in names(corpora)) {
    add(sprintf("Cost per cell at K = 150 / at K = 30, %s docs", if (corpus == "long") "10^4" else "10^5"),
      "≤ 1.00", local({
        cc <- corpus
        function(m, d, s) fmt((ns_of(m, cc, 150L, s) / 150) / (ns_of(m, cc, 30L, s) / 30), 2)
      })
    )
  }
  # The reversed result holds one R vector per topic and document in pi.
  add("MB added by one fit, 10^5 docs x 50,000 words", c(jst = "≤ 160", reversed = "≤ 240"),
    function(m, d, s) {
      e <- d$memory$error[d$memory$system == m & d$memory$corpus == "scale"][1]
      if (!is.na(e) && nzchar(e)) "fails" else fmt(mem_of(m, "scale", d = d$memory))
    }
  )
  if (any(raw$memory$corpus == "million")) {
    add("MB added by one fit, 10^6 docs x 50,000 words (24 GB machine)", "fits", function(m, d, s) {
      hit <- if (is.null(d$memory)) FALSE else d$memory$system == m & d$memory$corpus == "million"
      if (!any(hit)) "-" else if (any(nzchar(d$memory$error[hit]))) "fails" else fmt(max(d$memory$added_mb[hit]))
    })
  }
  add("Prior re-estimation share of a fit at update_every = 25, 10^5 docs", "< 1%", function(m, d, s) {
    sprintf("%.2f%%", 100 * refit_share(m, "short", d))
  })
  targets <- do.call(rbind, target_rows)

  refit_table <- do.call(rbind, lapply(seq_len(nrow(raw$refit)), function(i) {
    r <- raw$refit[i, ]
    sweep <- if (is.null(r$sweep_seconds)) sweep_ns(r$system, r$corpus) * 1e-9 * corpora[[r$corpus]]$tokens else r$sweep_seconds
    data.frame(corpus = describe(r$corpus), model = label[[r$system]],
      `one re-estimation, ms` = fmt(1e3 * r$seconds, 1), `one sweep, ms` = fmt(1e3 * sweep),
      `share at update_every = 25` = sprintf("%.2f%%", 100 * r$seconds / (25 * sweep + r$seconds)),
      check.names = FALSE)
  }))

  overhead_table <- do.call(rbind, lapply(seq_len(nrow(raw$overhead)), function(i) {
    r <- raw$overhead[i, ]
    D <- nrow(corpora[[r$corpus]]$dtm)
    V <- ncol(corpora[[r$corpus]]$dtm)
    out_cells <- if (r$system == "jst") D * 3 + D * r$cells + 2 * V * r$cells else D * r$cells + D * r$cells / 3 + 2 * V * r$cells
    data.frame(corpus = describe(r$corpus), `S·T` = r$cells, model = label[[r$system]],
      `jst*() with no sweeps, ms` = fmt(1e3 * r$whole), `routine alone, ms` = fmt(1e3 * r$routine),
      `R side, ms` = fmt(1e3 * (r$whole - r$routine)),
      `R side, ns per estimate` = fmt(1e9 * (r$whole - r$routine) / out_cells, 1),
      check.names = FALSE)
  }))

  memory_table <- do.call(rbind, lapply(seq_len(nrow(raw$memory)), function(i) {
    r <- raw$memory[i, ]
    d <- data.frame(corpus = r$described, system = label[[r$system]], sweeps = r$sweeps,
      `MB added at peak` = fmt(r$added_mb), `result, MB` = fmt(r$result_mb),
      `fit, s` = fmt(r$seconds, 1), outcome = if (is.na(r$error) || !nzchar(r$error)) "fits" else sprintf("fails: \"%s\"", r$error),
      check.names = FALSE)
    if (!is.null(before)) {
      hit <- before$memory$system == r$system & before$memory$corpus == r$corpus & before$memory$sweeps == r$sweeps
      d$before <- if (any(hit)) {
        if (nzchar(before$memory$error[hit][1])) "fails" else fmt(before$memory$added_mb[hit][1])
      } else "-"
    }
    d
  }))
  million <- raw$memory[raw$memory$corpus == "million", ]
  million_lines <- if (nrow(million)) {
    vapply(velmora, function(m) {
      r <- million[million$system == m, ]
      ns <- 1e9 * diff(r$seconds[order(r$sweeps)]) / (diff(sort(r$sweeps)) * r$tokens[1])
      sprintf("- %s on %s: %.0f ns per token·sweep (elapsed, 1 vs 3 sweeps, one run).",
        label[[m]], r$described[1], ns)
    }, "")
  }

  c(
    "# Benchmarks",
    "",
    "Speed and memory of both velmora models beside the peer topic-model packages, written by",
    "`bench/run.R` (`make bench`). Do not edit by hand; rerun instead.",
    "",
    if (is.null(rerun_of)) machine_lines(lib, minutes) else rerun_lines(rerun_of, lib, minutes),
    sprintf("- Versions: %s.", paste(sprintf("%s %s", names(package_versions(systems)), package_versions(systems)), collapse = ", ")),
    if (quick) "- **Quick mode:** corpora a tenth of the size; figures are for development only.",
    "",
    "## How",
    "",
    "- Corpora: simulated from a fixed seed (bench/corpus.R): a Zipf-Mandelbrot vocabulary",
    "  (exponent 1.07), documents of negative-binomial length mixing a few of 20 latent themes,",
    "  and a lexicon of 300 words of rank 50 to 3,000.",
    sprintf("- Time: CPU seconds of one R process. ns per token·sweep is the difference between a fit of %s",
      paste(vapply(names(sweep_pairs), function(k) sprintf("%d and %d sweeps (K = %s)", sweep_pairs[[k]][1], sweep_pairs[[k]][2], k), ""), collapse = ", ")),
    sprintf("  divided by the sweeps and tokens, so setup and result conversion cancel; the median of %d", rounds[1]),
    sprintf("  interleaved rounds at K = 30 and %d at K = 150 (the order of the systems rotates every", rounds[2]),
    "  round), with the range. seededlda samples in blocks of ten sweeps and takes long to set up:",
    "  it is timed at K = 30 only, from fits of 20 and 30 sweeps. WarpLDA from 2 and 8 sweeps.",
    "- Every system runs with K = S·T cells (velmora: S = 3 labels, T = K / 3 topics). Peers",
    "  get alpha = 0.1 and a word prior of 0.01; velmora its derived priors and",
    "  `update_every = 0`. Converting the matrix to each peer's input is not timed. lda gets one",
    "  column per token, since it gives all tokens of a column one topic. seededlda runs the",
    "  sampler call of `textmodel_lda()` directly (it refuses fewer than 100 sweeps) with one",
    "  thread. WarpLDA's `fit_transform()` adds n document-inference sweeps to its n sweeps.",
    "- Memory: each fit runs in a fresh R process (bench/child.R). After the packages, the corpus",
    "  and the system's input are loaded, the peak resident size is reset; the figure is the peak",
    "  during the fit, with the result still held, less the size before it. \"result, MB\" is",
    "  `object.size()` of the fit, which counts the row indices of velmora's kept tokens although",
    "  they are the input matrix's own. `VELMORA_BENCH_MILLION=1` adds both models on 10^6",
    "  documents of ~30 tokens (1 and 3 sweeps, one run each).",
    "",
    "## Targets",
    "",
    md_table(targets),
    "",
    "## Speed",
    "",
    md_table(speed_table),
    "",
    "## Prior re-estimation",
    "",
    "K = 30, three fits a round: re-estimating after each of 6 sweeps, never re-estimating, and",
    "never re-estimating with 1 sweep. One re-estimation is the first two fits' difference over 6,",
    sprintf("one sweep the last two fits' difference over 5 (CPU time, medians of %d rounds); the share is",
      raw$refit$rounds[1] %||% NA),
    "that of one re-estimation in every 25 sweeps. The first re-estimations of a fit, timed here,",
    "take more iterations than later ones.",
    "",
    md_table(refit_table),
    "",
    "## The R side of a fit",
    "",
    sprintf("`jst()` / `jst_reversed()` with `n_iter = 0` against the bare native routine on the same (median of %d rounds)", rounds[3]),
    "matrix: the difference is input checks, lexicon matching and converting the result into",
    "arrays. Estimates counted: pi, theta, phi and the term scores.",
    "",
    md_table(overhead_table),
    "",
    "## Memory and scale",
    "",
    md_table(memory_table),
    if (length(million_lines)) c("", million_lines)
  )
}

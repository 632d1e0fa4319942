# The text pipeline's levers against the a-priori default (bench/text-protocol.md),
# from the rows that `VELMORA_BENCH_LEVERS=1 Rscript bench/realdata.R` saved:
#   Rscript bench/experiments/levers.R dir ... [--held-out corpus ...]
# Prints a table of accuracy points over the default, mean of the seeds, per corpus,
# with the mean, the worst corpus and the largest seed range.
args <- commandArgs(TRUE)
dirs <- args[dir.exists(args)]
rows <- list()
for (dir in dirs) {
  for (f in list.files(dir, "^[a-z]+\\.rds$", full.names = TRUE)) {
    r <- readRDS(f)
    if (is.null(r$rows)) next
    # A run with the a-priori default as a lever of its own had another
    # default in the package; its row from text is not the a-priori one.
    explicit <- any(vapply(r$rows, function(x) grepl("^lever: the a-priori", x$method), TRUE))
    for (x in r$rows) {
      if (!grepl("^lever: |^velmora from text", x$method)) next
      if (explicit && grepl("^velmora from text", x$method)) next
      method <- if (grepl("^velmora from text", x$method)) "lever: the a-priori default (window of 3 terms)" else x$method
      rows[[length(rows) + 1L]] <- data.frame(corpus = r$name, method = sub("^lever: ", "", method),
        mean = mean(x$accuracy), range = diff(range(x$accuracy)), file = f)
    }
  }
}
d <- do.call(rbind, rows)
d <- d[!duplicated(d[c("corpus", "method")]), ]
base <- d[d$method == "the a-priori default (window of 3 terms)", ]
d$gain <- 100 * (d$mean - base$mean[match(d$corpus, base$corpus)])
corpora <- unique(d$corpus)
methods <- unique(d$method)
cat("| lever |", paste(corpora, collapse = " | "), "| mean | worst | largest seed range |\n")
cat("|---|", paste(rep("---", length(corpora)), collapse = "|"), "|---|---|---|\n", sep = "")
for (m in methods) {
  g <- d[d$method == m, ]
  v <- g$gain[match(corpora, g$corpus)]
  r <- g$range[match(corpora, g$corpus)]
  cat(sprintf("| %s | %s | %+.2f | %+.1f | %.1f |\n", m,
    paste(ifelse(is.na(v), "", sprintf("%+.1f", v)), collapse = " | "),
    mean(v, na.rm = TRUE), min(v, na.rm = TRUE), 100 * max(r, na.rm = TRUE)))
}

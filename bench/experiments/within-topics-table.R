# The table of bench/experiments/within-topics-real.R's rows: points of the lever over the current call.
dir <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[1] else "build/within"
files <- list.files(dir, "^[a-z]+\\.rds$", full.names = TRUE)
files <- files[basename(files) != "mix.rds"]
r <- do.call(rbind, lapply(files, readRDS))
t <- do.call(rbind, lapply(split(r, r$corpus), function(x) data.frame(corpus = x$corpus[1],
  seeds = nrow(x), current = mean(x$current), lever = mean(x$lever),
  gain = 100 * mean(x$lever - x$current), current_range = 100 * diff(range(x$current)),
  lever_range = 100 * diff(range(x$lever)))))
cat("| corpus | current default | lever | points | seed range, current | seed range, lever |\n|---|---|---|---|---|---|\n")
cat(sprintf("| %s | %.3f | %.3f | %+.2f | %.1f | %.1f |\n", t$corpus, t$current, t$lever, t$gain,
  t$current_range, t$lever_range), sep = "")
cat(sprintf("| mean | %.3f | %.3f | %+.2f | | %.1f (largest) |\n", mean(t$current), mean(t$lever),
  mean(t$gain), max(t$lever_range)))
cat(sprintf("worst corpus: %s %+.2f\n", t$corpus[which.min(t$gain)], min(t$gain)))

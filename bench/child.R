# One fit in a fresh R process, for its peak memory:
#   Rscript bench/child.R <system> <input.rds> <cells> <sweeps>
# where input.rds holds the system's prepared input. Once it is loaded, the
# peak resident size is reset (Linux: /proc/self/clear_refs); what the fit then
# adds at its peak, with its result still held, is printed on a RESULT line as
# MB added, seconds of the fit, MB of the result, and the error if it failed.
args <- commandArgs(TRUE)
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "peers.R"))
bench_library()
suppressMessages(library(velmora))

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

systems <- bench_systems()
system <- systems[[args[1]]]
input <- readRDS(args[2])
cells <- as.integer(args[3])
sweeps <- as.integer(args[4])
invisible(gc())
writeLines("5", "/proc/self/clear_refs")
base <- status_kb("VmRSS")
start <- proc.time()[["elapsed"]]
fit <- tryCatch(system$fit(input, cells, sweeps), error = function(e) e)
seconds <- proc.time()[["elapsed"]] - start
peak <- status_kb("VmHWM")
failed <- inherits(fit, "error")
cat(sprintf(
  "RESULT\t%.1f\t%.2f\t%.1f\t%s\n", (peak - base) / 1024, seconds,
  if (failed) NA else as.numeric(utils::object.size(fit)) / 2^20,
  if (failed) gsub("[\t\n]", " ", conditionMessage(fit)) else ""
))

# Tokenising time against the length of one text, and on corpora of many
# documents, beside quanteda's tokens() (the fastest peer tokeniser). The text
# is the bundled reviews joined into one document (it holds "…" and other
# characters outside ASCII, which put the regular expressions in UTF-8 mode),
# cut to 10^5 .. 8 x 10^6 characters; the corpora are the reviews resampled
# to 10^4 and 10^5 documents. The expression-per-match tokeniser of earlier
# versions is timed up to 2 x 10^5 characters, where it is already quadratic.
# Writes bench/tokenise.md.
#   VELMORA_BENCH_LIB=/work/bench-lib Rscript bench/tokenise.R
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
lib <- Sys.getenv("VELMORA_BENCH_LIB", file.path(here, "..", "build", "bench-lib"))
.libPaths(c(.libPaths(), strsplit(lib, ":", fixed = TRUE)[[1]]))
suppressMessages(library(velmora))
quick <- Sys.getenv("VELMORA_BENCH_QUICK", "0") %in% c("1", "true", "TRUE", "yes")
out <- Sys.getenv("VELMORA_BENCH_OUT", file.path(here, "tokenise.md"))
has_quanteda <- requireNamespace("quanteda", quietly = TRUE)

# The tokeniser of earlier versions: one gregexpr() over the texts in UTF-8 mode.
legacy_tokenise <- function(texts) {
  texts <- tolower(gsub("[\u2018\u2019\u02bc]", "'", texts, perl = TRUE))
  texts <- gsub("(?:https?://|www\\.)\\S+", " ", texts, perl = TRUE)
  pattern <- paste0(
    "\\p{N}+(?:[.,:/]\\p{N}+)+", "|[#@]?[\\p{L}\\p{M}\\p{N}_]+(?:['\\-][\\p{L}\\p{M}\\p{N}_]+)*",
    "|[.,;:!?\u2026]+"
  )
  m <- gregexpr(pattern, texts, perl = TRUE)
  starts <- unlist(m, use.names = FALSE)
  lens <- unlist(lapply(m, attr, "match.length"), use.names = FALSE)
  n <- lengths(m)
  found <- starts > 0L
  substring(rep.int(texts, n)[found], starts[found], starts[found] + lens[found] - 1L)
}

wall <- function(expr) {
  gc()
  unname(system.time(expr)[["elapsed"]])
}
best <- function(expr, reps = 3L) {
  f <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(reps), function(i) wall(eval(f, env)), 0))
}

data(reviews, package = "velmora")
joined <- paste(reviews$text, collapse = " ")
sizes <- c(1e5, 2e5, 4e5, 1e6, 2e6, 4e6, 8e6)
if (quick) sizes <- sizes[sizes <= 2e6]
long <- strrep(joined, ceiling(max(sizes) / nchar(joined)))

rows <- list()
for (n in sizes) {
  x <- substr(long, 1, n)
  velmora_s <- best(text_dtm(x), if (n >= 4e6) 1L else 3L)
  tok_s <- best(velmora:::tokenise(x), if (n >= 4e6) 1L else 3L)
  quanteda_s <- if (has_quanteda) best(quanteda::tokens(x), if (n >= 4e6) 1L else 3L) else NA
  legacy_s <- if (n <= 2e5) wall(legacy_tokenise(x)) else NA
  rows[[length(rows) + 1L]] <- data.frame(
    characters = n, `text_dtm()` = velmora_s, `tokenise alone` = tok_s,
    `quanteda tokens()` = quanteda_s, `earlier tokeniser` = legacy_s,
    `text_dtm / quanteda` = velmora_s / quanteda_s, check.names = FALSE
  )
  cat(sprintf("%.0e characters: text_dtm %.3f s, tokenise %.3f s, quanteda %.3f s, earlier %s\n",
              n, velmora_s, tok_s, quanteda_s, format(legacy_s)))
}
single <- do.call(rbind, rows)
# Linear time: seconds per million characters stay flat as the text grows.
single$`text_dtm s per 10^6 characters` <- single$`text_dtm()` / single$characters * 1e6

rows <- list()
set.seed(1)
for (D in if (quick) 1e4 else c(1e4, 1e5)) {
  x <- reviews$text[sample(nrow(reviews), D, replace = TRUE)]
  velmora_s <- best(text_dtm(x), 2L)
  quanteda_s <- if (has_quanteda) best(quanteda::dfm(quanteda::tokens(x)), 2L) else NA
  rows[[length(rows) + 1L]] <- data.frame(
    documents = D, characters = sum(nchar(x)), `text_dtm()` = velmora_s,
    `quanteda dfm(tokens())` = quanteda_s, ratio = velmora_s / quanteda_s, check.names = FALSE
  )
}
corpus <- do.call(rbind, rows)

fmt <- function(df) {
  df[] <- lapply(df, function(v) if (is.numeric(v)) formatC(v, digits = 3, format = "g") else v)
  c(paste("|", paste(names(df), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"),
    apply(df, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
writeLines(c(
  "# Tokenising time",
  "",
  sprintf("Written by bench/tokenise.R on %s (R %s, quanteda %s); seconds, best of 3 (of 1 from 4e6 characters).",
          format(Sys.time(), "%Y-%m-%d %H:%M"), getRversion(),
          if (has_quanteda) as.character(utils::packageVersion("quanteda")) else "not installed"),
  "",
  "## One long text (the bundled reviews joined)",
  "",
  fmt(single),
  "",
  "## Corpora of many documents (the reviews resampled)",
  "",
  fmt(corpus)
), out)
cat("Written to", out, "\n")

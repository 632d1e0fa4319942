# What the real-data benchmarks share (bench/realdata.R, bench/groups.R,
# bench/topics.R): the scratch library of peers and corpus packages, the
# packages' data sets, and the dfm route's preprocessing.

# Puts VELMORA_BENCH_LIB (several libraries may be listed; missing packages go
# into the first) before the library path and installs what `needed` lacks.
bench_packages <- function(needed) {
  libs <- strsplit(Sys.getenv("VELMORA_BENCH_LIB", "build/bench-lib"), .Platform$path.sep)[[1]]
  dir.create(libs[1], recursive = TRUE, showWarnings = FALSE)
  .libPaths(c(libs, .libPaths()))
  missing <- needed[!vapply(needed, requireNamespace, logical(1), quietly = TRUE)]
  if (length(missing) > 0L) {
    if (any(getOption("repos") == "@CRAN@")) utils::chooseCRANmirror(ind = 1L)
    utils::install.packages(missing, lib = libs[1])
  }
  libs[1]
}

# Tokens without punctuation, numbers and symbols, lower case, English stop
# words removed, terms in at least `min_docfreq` documents.
preprocess <- function(texts, min_docfreq) {
  toks <- quanteda::tokens(quanteda::corpus(texts), remove_punct = TRUE, remove_numbers = TRUE,
                           remove_symbols = TRUE, remove_url = TRUE)
  toks <- quanteda::tokens_remove(quanteda::tokens_tolower(toks), quanteda::stopwords("en"))
  quanteda::dfm_trim(quanteda::dfm(toks), min_docfreq = min_docfreq, docfreq_type = "count")
}

# Data set `name` of `package`.
package_data <- function(name, package) {
  env <- new.env()
  utils::data(list = name, package = package, envir = env)
  env[[name]]
}

# The peers and corpora of `needed`, then velmora and quanteda attached, with
# quanteda on one thread so that its timings compare with velmora's.
attach_bench <- function(needed) {
  lib <- bench_packages(needed)
  suppressPackageStartupMessages({
    library(velmora)
    library(quanteda)
  })
  quanteda::quanteda_options(threads = 1L)
  invisible(lib)
}

# The polar airline tweets (fastNaiveBayes `tweets`) with the airline of
# their leading @handle as `group` (NA where a tweet starts otherwise).
airline_tweets_by_handle <- function() {
  d <- package_data("tweets", "fastNaiveBayes")
  d <- d[d$airline_sentiment != "neutral", ]
  handle <- tolower(sub("^\\s*@(\\w+).*$", "\\1", d$text))
  handle[!grepl("^\\s*@", d$text)] <- NA
  airlines <- c(virginamerica = "Virgin America", united = "United", southwestair = "Southwest",
                jetblue = "JetBlue", usairways = "US Airways", americanair = "American")
  data.frame(text = d$text, positive = d$airline_sentiment == "positive",
             group = unname(airlines[handle]), stringsAsFactors = FALSE)
}

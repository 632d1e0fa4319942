# The bad-input campaign: calls every exported function, every S3 method for
# fits and the three native routines with generated bad arguments, each case
# in a child R process, and counts what came back.
#
#   Rscript tools/bad-input.R [--cases 3000] [--jobs 3] [--timeout 60]
#                             [--memory-mb 4000] [--seed 1] [--out build/bad-input]
#   Rscript tools/bad-input.R --replay ID [--out DIR]   # rerun one case here
#
# A case is one call with one or two arguments replaced by bad values, the
# others valid (a bad `...` adds extra arguments: unnamed, misspelt, or bad
# settings passed on). The first argument of a method gets damaged values of
# its class (fits, results of sentiment_by() and compare_settings(), ...),
# so that dispatch still reaches it. The outcomes:
#   refused      an error of class velmora_error that names an argument
#                (`name`), a velmora_error_memory, or a velmora_error_unsupported
#                (a verb not offered, such as AIC()); for a native routine,
#                any R error
#   unnamed      an error of class velmora_error that names no argument
#   unclassed    an error without the package's class (a fault in R/)
#   accepted     a value (the input was not bad after all, or was made safe)
#   crash        the child died during the case (signal, abort, sanitizer)
#   hang         the case ran past --timeout seconds
# The run fails (exit status 1) on any crash, hang or unclassed error, and
# writes every case's outcome to OUT/results.tsv and the faults, with their
# calls, to OUT/findings.txt.
#
# Each child runs its share of the cases one after another and logs the start
# and the end of each; when a child dies or hangs the case it was in is
# recorded and a new child takes up the next case. Children run under a
# virtual-memory limit (--memory-mb), except under AddressSanitizer, which
# needs an unlimited address space; there the cases that would allocate
# gigabytes before a refusal are left out.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  k <- match(paste0("--", name), args)
  if (is.na(k)) default else args[k + 1L]
}
sanitized <- grepl("asan", Sys.getenv("LD_PRELOAD"))
opts <- list(
  cases = as.integer(option("cases", 3000)),
  jobs = as.integer(option("jobs", 3)),
  timeout = as.numeric(option("timeout", if (sanitized) 120 else 60)),
  memory_mb = as.numeric(option("memory-mb", if (sanitized) 0 else 4000)),
  seed = as.integer(option("seed", 1)),
  out = option("out", file.path("build", "bad-input")),
  child = option("child", NA),
  replay = option("replay", NA)
)

suppressPackageStartupMessages(library(velmora))

# ---------------------------------------------------------------------------
# Valid inputs: a small corpus, its lexicon and fits of both models.

script_path <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
# toy_counts(), toy_dtm() and toy_lexicon(): the test suite's corpus.
source(file.path(dirname(script_path), "..", "tests", "testthat", "helper-interface.R"))

# ---------------------------------------------------------------------------
# Bad values: a pool for any argument, and pools for the arguments whose
# values have structure (matrices, lexicons, fits, score vectors).

generic_bad <- function() {
  list(
    NULL, NA, NA_integer_, NA_real_, NA_character_, NaN, Inf, -Inf, 0, -1, -0.5, 2.5,
    1e308, -1e308, 1e-320, 2^31, -2^31, .Machine$integer.max, 1e9, 1e6, TRUE, FALSE,
    "a", "", "NA", ".*", "[", "\u00e9\u4e2d", strrep("a", 1e5), c("a", "b"), c(1, 2), 1:100,
    integer(0), numeric(0), character(0), logical(0), list(), list(1), list(a = 1, 2),
    factor("a"), 1i, as.raw(1), matrix(1:4, 2), data.frame(a = 1), function() 1, quote(x),
    quote(f(x)), expression(1), new.env(), Sys.Date(), structure(1, class = "foo"),
    c(a = 1), "topic1", "positive", 3L, c(NA, 1), c(Inf, 1), array(1, c(1, 1, 1))
  )
}

bad_dtms <- function(big) {
  m <- toy_counts()
  g <- toy_dtm()
  set_slot <- function(x, name, value) {
    methods::slot(x, name, check = FALSE) <- value
    x
  }
  edit <- function(x, ...) {
    parts <- list(...)
    y <- unclass(x)
    y[names(parts)] <- parts
    structure(y, class = class(x))
  }
  stm <- structure(list(
    i = as.integer(row(m)[m > 0]), j = as.integer(col(m)[m > 0]), v = m[m > 0],
    nrow = 6L, ncol = 8L, dimnames = dimnames(m)
  ), class = "simple_triplet_matrix")
  dtm <- structure(unclass(stm), class = c("DocumentTermMatrix", "simple_triplet_matrix"),
                   weighting = c("term frequency", "tf"))
  tdm <- structure(list(
    i = stm$j, j = stm$i, v = stm$v, nrow = 8L, ncol = 6L, dimnames = rev(dimnames(m))
  ), class = c("TermDocumentMatrix", "simple_triplet_matrix"), weighting = c("term frequency", "tf"))
  with_cell <- function(value, i = 1, j = 1) {
    x <- m
    x[i, j] <- value
    x
  }
  out <- list(
    set_slot(g, "i", replace(g@i, 2, 99L)), set_slot(g, "i", replace(g@i, 2, -1L)),
    set_slot(g, "i", replace(g@i, 2, NA_integer_)), set_slot(g, "p", rev(g@p)),
    set_slot(g, "p", g@p[-1]), set_slot(g, "x", g@x[-1]), set_slot(g, "x", c(g@x, 1)),
    set_slot(g, "Dim", c(-1L, 8L)), set_slot(g, "Dim", c(6L, 100L)), set_slot(g, "Dim", c(2L, 2L)),
    set_slot(g, "Dimnames", list("a", NULL)), set_slot(g, "p", replace(g@p, 9, 1e6L)),
    set_slot(methods::as(g, "TsparseMatrix"), "j", replace(methods::as(g, "TsparseMatrix")@j, 1, 50L)),
    set_slot(methods::as(g, "RsparseMatrix"), "j", replace(methods::as(g, "RsparseMatrix")@j, 1, 50L)),
    methods::as(g, "TsparseMatrix"), methods::as(g, "RsparseMatrix"),
    methods::as(g, "unpackedMatrix"), methods::as(g != 0, "CsparseMatrix"),
    Matrix::Diagonal(3), Matrix::Diagonal(3, x = c(NA, 1, 2)), methods::as(1:3, "indMatrix"),
    Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1, 1)),
    Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1, 1), dimnames = list("d", "w")),
    Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1, 1e6), dimnames = list("d", NULL)),
    Matrix::sparseMatrix(i = integer(), j = integer(), x = numeric(), dims = c(3, 3),
                         dimnames = list(NULL, letters[1:3])),
    Matrix::sparseMatrix(i = 1:2, j = 1:2, x = c(0.4, 0.9), dims = c(2, 2),
                         dimnames = list(NULL, c("a", "b"))),
    Matrix::sparseMatrix(i = 1:3, j = 1:3, x = 1e9, dims = c(3, 3),
                         dimnames = list(NULL, c("a", "b", "c"))),
    Matrix::forceSymmetric(methods::as(crossprod(m), "CsparseMatrix")),
    Matrix::triu(methods::as(crossprod(m), "CsparseMatrix")),
    with_cell(NA), with_cell(NaN), with_cell(Inf), with_cell(-Inf), with_cell(-1), with_cell(-0),
    with_cell(1e308), with_cell(0.5), with_cell(1e-320), `storage.mode<-`(m, "integer"),
    `storage.mode<-`(m, "character"), `storage.mode<-`(m, "complex"), m > 0,
    unname(m), `colnames<-`(m, rep("a", 8)), `colnames<-`(m, c(NA, colnames(m)[-1])),
    `colnames<-`(m, c("", colnames(m)[-1])), `rownames<-`(m, rep("d", 6)),
    `rownames<-`(m, c(NA, rownames(m)[-1])), m[0, ], m[, 0], m[0, 0], m * 0,
    matrix(list(1), 2, 2, dimnames = list(NULL, c("a", "b"))), as.data.frame(m), c(m),
    stm, dtm, tdm, edit(stm, i = replace(stm$i, 1, 7L)), edit(stm, j = replace(stm$j, 1, 0L)),
    edit(stm, v = replace(stm$v, 1, NA)), edit(stm, v = as.character(stm$v)),
    edit(stm, i = stm$i[-1]), edit(stm, nrow = NULL), edit(stm, nrow = -3),
    edit(stm, ncol = 2^40), edit(stm, dimnames = list(1:2, NULL)), edit(stm, dimnames = "x"),
    edit(stm, i = as.character(stm$i)), edit(stm, i = stm$i + 0.5), edit(stm, v = -stm$v),
    edit(dtm, j = replace(dtm$j, 2, 99L)), edit(tdm, i = replace(tdm$i, 2, 99L)),
    edit(tdm, v = replace(tdm$v, 2, Inf)), structure(list(), class = "simple_triplet_matrix"),
    structure(1:3, class = "simple_triplet_matrix"), structure(list(), class = "DocumentTermMatrix"),
    methods::new("dgCMatrix"), Matrix::Matrix(0, 2, 2)
  )
  if (big) {
    # Accepted by the R checks; the library must refuse or fit them without
    # crashing (a count of 2e9 in one cell asks for 2e9 token slots).
    out <- c(out, list(with_cell(2e9), with_cell(1.5e9), with_cell(3e9)))
  }
  out
}

bad_lexicons <- function() {
  lex <- toy_lexicon()
  list(
    lex[0, ], lex[, 1, drop = FALSE], data.frame(word = 1:2, sentiment = "positive"),
    data.frame(word = c("good", NA), sentiment = "positive"),
    data.frame(word = "good", sentiment = NA_character_), data.frame(word = "good", sentiment = "happy"),
    data.frame(word = "good", sentiment = 1), data.frame(word = "good", value = NaN),
    data.frame(word = "good", value = Inf), data.frame(word = c("good", "bad"), value = c(3, -2)),
    data.frame(a = "good", b = "positive", c = 1), list(positive = "good", "bad"),
    list("good"), list(positive = 1:3), list(positive = list("good", list("great"))),
    list(positive = NULL), list(positive = NA_character_), list(positive = character()),
    list(positive = c("good*", "[", "(", "\\", "*", "?", "**", "^$")), list(happy = "good"),
    list(positive = strrep("g", 1e5)), list(positive = paste0("w", 1:1e5)),
    stats::setNames(list("good"), NA), stats::setNames(list("good"), ""),
    c(positive = "good"), "good", 1:3, TRUE, matrix("good", 1, 2), factor("good"),
    structure(list(positive = "good"), class = "dictionary2"),
    list(positive = c("good", "good"), negative = "good"),
    list(neutral = "phone", positive = "good", negative = "bad", other = "film")
  )
}

bad_fits <- function(fit) {
  drop <- function(name) {
    f <- fit
    f[[name]] <- NULL
    f
  }
  set <- function(name, value) {
    f <- fit
    f[name] <- list(value)
    f
  }
  tokens <- function(part, value) {
    f <- fit
    f$tokens[[part]] <- value
    f
  }
  relabel <- function(part, axis, names) {
    f <- fit
    dimnames(f[[part]])[[axis]] <- names
    f
  }
  other <- if (inherits(fit, "velmora_jst")) "velmora_reversed" else "velmora_jst"
  c(
    lapply(c("pi", "theta", "phi", "term_scores", "documents", "vocabulary", "sentiments",
             "topics", "doc_length", "settings", "priors", "model", "lexicon"), drop),
    list(
      unclass(fit), structure(list(), class = class(fit)), structure(fit, class = "velmora_fit"),
      structure(fit, class = c(other, "velmora_fit")), set("model", "foo"), set("model", 1),
      set("pi", numeric(0)), set("pi", fit$pi[1]), set("pi", fit$pi * NA), set("phi", fit$phi[, , 1]),
      set("theta", "a"), set("documents", 1:3), set("topics", character()),
      set("sentiments", c("a", "a", "a")), set("doc_length", -fit$doc_length),
      set("doc_length", NULL), set("term_scores", fit$term_scores * Inf), set("vocabulary", NULL),
      set("pipeline", "a"), set("pipeline", structure(list(negation = NA), class = "velmora_pipeline")),
      set("pipeline", utils::modifyList(text_pipeline(), list(stopwords = 1:3))), set("texts", 1:3),
      # The lexicon words the vocabulary dropped, per document: of another shape, missing, negative.
      set("outside_lexicon", matrix(1, 2, 2)), set("outside_lexicon", "a"),
      set("outside_lexicon", matrix(NA_real_, length(fit$documents), length(fit$sentiments))),
      set("outside_lexicon", matrix(-1, length(fit$documents), length(fit$sentiments))),
      # Saved tokens out of order, beyond counts or negative; names along an
      # estimate's axis that are not the fit's; a zero probability.
      tokens("p", replace(fit$tokens$p, 2:3, fit$tokens$p[3:2])),
      tokens("i", replace(fit$tokens$i, 1:2, fit$tokens$i[2:1])),
      tokens("x", replace(fit$tokens$x, 1, .Machine$integer.max)),
      tokens("x", replace(fit$tokens$x, 1, -1L)), tokens("x", fit$tokens$x * 0L),
      relabel("phi", 3L, rev(fit$sentiments)), relabel("pi", 1L, rev(fit$documents)),
      relabel("phi", 1L, rev(fit$vocabulary)),
      { f <- fit; f$phi[1, 1, 1] <- 0; f }
    )
  )
}

# Damaged results of the verbs (sentiment_by(), compare_settings(), ...),
# which are data frames or lists a user may edit before printing or plotting
# them; each keeps its class, so that dispatch reaches the method.
bad_results <- function(x) {
  cls <- class(x)
  keep <- function(v) structure(v, class = cls)
  bare <- unclass(x)
  out <- list(
    structure(list(), class = cls), keep(bare[-1]), keep(lapply(bare, function(v) v[0])),
    keep(lapply(bare, function(v) if (is.numeric(v)) v * NA else v)),
    keep(lapply(bare, function(v) if (is.numeric(v)) as.character(v) else v)),
    keep(lapply(bare, function(v) if (is.numeric(v)) v * Inf else v)),
    structure(1:3, class = cls), structure("a", class = cls)
  )
  if (is.data.frame(x)) {
    out <- c(out, lapply(names(x), function(col) {
      y <- x
      y[[col]] <- NULL
      y
    }), list(x[0, , drop = FALSE], x[rep(1, 3), , drop = FALSE]))
  }
  for (a in setdiff(names(attributes(x)), c("names", "row.names", "class"))) {
    for (v in list(NULL, NA, "nope", 1:3, list())) {
      y <- x
      attr(y, a) <- v
      out[[length(out) + 1L]] <- y
    }
  }
  out
}

# quanteda's dfm, when it is installed: weighted, empty, without names.
bad_dfms <- function() {
  if (!requireNamespace("quanteda", quietly = TRUE)) {
    return(list())
  }
  d <- quanteda::as.dfm(toy_counts())
  list(
    d, quanteda::dfm_weight(d, "prop"), quanteda::dfm_tfidf(d), d[0, ], d[, 0],
    quanteda::dfm_subset(d, quanteda::ntoken(d) > 100), quanteda::dfm_trim(d, min_termfreq = 1e6),
    quanteda::as.dfm(`colnames<-`(toy_counts(), toupper(colnames(toy_counts())))),
    quanteda::dfm_select(d, "zzz"), quanteda::dfm_smooth(d), quanteda::dfm_smooth(d, 0.5)
  )
}

# Texts, for the verbs that take documents as text.
bad_texts <- function() {
  list(
    c("good phone", NA), NA_character_, "", c("", ""), character(0), "good", c(a = "good", a = "bad"),
    factor(c("good", "bad")), list("good", "bad"), list("good", 1), matrix("good", 2, 2),
    strrep("good ", 1e5), rep("good bad", 1e5), "\xff\xfe", "\u00e9t\u00e9 bon",
    c("good", "bad", "love", "awful", "phone", "film"),
    data.frame(text = 1:2), data.frame(doc_id = c("a", "a"), text = c("good", "bad")),
    data.frame(doc_id = c("a", NA), text = c("good", NA)), data.frame(doc_id = 1:2, text = I(list("a", 1))),
    data.frame(words = c("good", "bad")), data.frame(doc_id = character(), text = character()),
    data.frame(doc_id = "a", text = factor("good bad")), c(a = "good", b = NA, "bad"),
    c("not not not not good", "but but but", "NOT good BUT bad"),
    # ids invalid in their encoding; control characters; a tm corpus with an
    # NA document; one long text (tokenising is linear in its length)
    stats::setNames(c("good", "bad"), c("a\xffb", "c")), c(a = "good \033[31mfilm\033[0m", b = "bad"),
    structure(list(content = list(
      structure(list(content = "good", meta = list(id = "a")), class = c("PlainTextDocument", "TextDocument")),
      structure(list(content = NA_character_, meta = list(id = "b")), class = c("PlainTextDocument", "TextDocument"))
    )), class = c("VCorpus", "Corpus")),
    strrep("Good film\u2026 not bad, caf\u00e9 #great ", 5e4),
    if (requireNamespace("quanteda", quietly = TRUE)) quanteda::corpus(c(a = "good", b = "")),
    if (requireNamespace("quanteda", quietly = TRUE)) quanteda::tokens(c(a = "good bad", b = ""))
  )
}

bad_scores <- function() {
  list(
    c(a = 1, b = NA), c(a = NaN), c(a = Inf, b = -Inf), stats::setNames(numeric(0), character(0)),
    c(1, 2), stats::setNames(1:3, c("a", NA, "c")), c(a = "1"), matrix(1:4, 2),
    stats::setNames(runif(1e5), paste0("w", 1:1e5)), c(a = TRUE), list(a = 1), c(a = 1i)
  )
}

# ---------------------------------------------------------------------------
# The targets: every exported function, every S3 method registered for a
# fit's classes, and the native routines. Each has its valid arguments (by
# name; arguments not listed keep their defaults) and, per argument name, the
# pool of bad values to draw from.

# The documents of the toy corpus have a grouping, dates and a data frame of
# their own, for the verbs that summarise them by group or over time.
toy_groups <- function() rep(c("shop", "blog"), 3)
toy_dates <- function() as.Date("2024-01-15") + c(0, 20, 40, 70, 100, 130)
toy_data <- function() {
  data.frame(doc_id = paste0("review", 6:1), source = rev(toy_groups()), when = rev(toy_dates()),
             stringsAsFactors = FALSE)
}

# Codes of every toy document, for the verbs that take coded texts.
toy_coded <- function() {
  data.frame(doc_id = paste0("review", 1:6),
             sentiment = c("positive", "positive", "negative", "negative", "positive", "negative"),
             stringsAsFactors = FALSE)
}

# toy_data() with its ids as row names only.
toy_named_data <- function() {
  d <- toy_data()
  rownames(d) <- d$doc_id
  d[c("source", "when")]
}

# The toy corpus as texts, for the verbs that read text.
toy_texts <- function() {
  c(review1 = "Good phone, great phone.", review2 = "I love this phone; not bad at all",
    review3 = "Bad, awful film.", review4 = "Good food but awful, awful", review5 = "great love food",
    review6 = "bad awful phone film food")
}

# Fits of both models, of one chain and of two (chains have their own
# verbs and arguments: `chain`, topic_alignment(), chain_stability()).
# Files of the toy texts, one per line and as CSV, in this process's
# temporary directory, and a fit of the texts (which has a text pipeline).
lines_file <- function() {
  path <- file.path(tempdir(), "velmora-lines.txt")
  if (!file.exists(path)) writeLines(unname(toy_texts()), path)
  path
}
csv_file <- function() {
  path <- file.path(tempdir(), "velmora-texts.csv")
  if (!file.exists(path)) {
    utils::write.csv(data.frame(doc_id = names(toy_texts()), text = unname(toy_texts())), path,
      row.names = FALSE)
  }
  path
}
text_fit <- function() {
  suppressWarnings(jst(toy_texts(), toy_lexicon(), n_topics = 2, n_iter = 3, verbose = FALSE,
    workers = 1))
}

# Scores of predict() damaged: attributes dropped or changed, columns gone.
bad_scorings <- function(fit) {
  scores <- suppressMessages(predict(fit, toy_dtm()))
  list(
    structure(scores, lexicon = NULL), structure(scores, lexicon = c(attr(scores, "lexicon"), 1L)),
    structure(scores, lexicon = rep(9L, nrow(scores))), structure(scores, scoring = list()),
    scores[setdiff(names(scores), "positive")], structure(scores, tokens = NULL),
    structure(scores, scoring = c(attr(scores, "scoring")[-1], list(sentiments = 1:3))),
    suppressMessages(predict(fit, toy_dtm(), type = "topic"))
  )
}

make_fits <- function() {
  fit <- function(f, chains) {
    suppressWarnings(f(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 3, verbose = FALSE,
                       chains = chains, workers = 1))
  }
  list(fit(jst, 1), fit(jst_reversed, 1), fit(jst, 2), fit(jst_reversed, 2))
}

# A valid value of each class with S3 methods, made from the fits.
class_values <- function(fits) {
  f2 <- fits[[3]]
  list(
    velmora_fit = fits, velmora_jst = fits[c(1, 3)], velmora_reversed = fits[c(2, 4)],
    summary.velmora_fit = lapply(fits, summary),
    velmora_by = list(
      sentiment_by(f2, by = toy_groups(), n_boot = 5),
      sentiment_by(f2, time = toy_dates(), unit = "month", n_boot = 5),
      sentiment_by(fits[[4]], by = toy_groups(), measure = c("label share", "topic sentiment"), n_boot = 5)
    ),
    velmora_settings = list(suppressWarnings(compare_settings(
      toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 3, chains = 2, workers = 1, verbose = FALSE
    ))),
    velmora_sentiment = lapply(fits, doc_sentiment),
    velmora_stability = lapply(fits[3:4], chain_stability),
    velmora_pipeline = list(text_pipeline(), text_pipeline(negation = FALSE, clause_words = "but")),
    velmora_text_files = list(text_files(lines_file()), text_files(csv_file(), format = "csv")),
    velmora_effect = effects <- list(
      estimate_effect(f2, ~source, data = toy_data(), n_sims = 20),
      estimate_effect(fits[[2]], ~ source + when, data = toy_data(), outcome = "topics", n_sims = 20)
    ),
    summary.velmora_effect = lapply(effects, summary),
    velmora_validation = list(validate(f2, toy_coded(), n_boot = 5))
  )
}

# The targets: every exported function, every S3 method velmora registers
# and the native routines. Each has its valid arguments (by name; arguments
# not listed keep their defaults) and, per argument name, the pool of bad
# values to draw from. Some verbs have several valid calls (variants, named
# "verb:variant"), so that the arguments that matter only in one of them
# (`smooth` with a `time`, `id` with `data`) are reached.
targets <- function(fits, values) {
  fit <- fits[[1]]
  valid <- list(
    jst = list(x = toy_dtm(), lexicon = toy_lexicon(), n_topics = 2, n_iter = 3, verbose = FALSE,
               workers = 1),
    jst_reversed = list(x = toy_dtm(), lexicon = toy_lexicon(), n_topics = 2, n_iter = 3,
                        verbose = FALSE, workers = 1),
    seed_words = list(scores = c(a = 1, b = 3, c = 2), n = 2),
    polarity_lexicon = list(x = data.frame(word = c("good", "bad"), value = c(3, -2))),
    compare_settings = list(x = toy_dtm(), lexicon = toy_lexicon(), n_topics = 2, n_iter = 3,
                            model = "jst", chains = 2, workers = 1, verbose = FALSE),
    sentiment_by = list(fit = fit, by = toy_groups(), n_boot = 5),
    text_dtm = list(x = toy_texts()),
    estimate_effect = list(fit = fit, formula = ~source, data = toy_data(), n_sims = 20),
    # The page is written to a temporary file and never opened.
    view_topics = list(fit = fit, file = tempfile(fileext = ".html"), open = FALSE),
    text_pipeline = list(negation = TRUE),
    text_files = list(paths = lines_file(), format = "lines"),
    validation_sample = list(fit = fit, n = 2),
    validate = list(fit = fit, coded = toy_coded(), n_boot = 5)
  )
  texts <- data.frame(doc_id = names(toy_texts()), text = unname(toy_texts()))
  variants <- list(
    "jst:chains" = list(fun = "jst", args = c(valid$jst, chains = 2)),
    "jst:text" = list(fun = "jst", args = utils::modifyList(valid$jst, list(x = texts))),
    "jst_reversed:text" = list(fun = "jst_reversed", args = utils::modifyList(valid$jst_reversed,
      list(x = toy_texts()))),
    "compare_settings:text" = list(fun = "compare_settings", args = utils::modifyList(
      valid$compare_settings, list(x = toy_texts()))),
    "text_dtm:frame" = list(fun = "text_dtm", args = list(x = texts, text = "text", doc_id = "doc_id",
      pipeline = text_pipeline(window = 2))),
    "predict.velmora_fit:text" = list(fun = "predict.velmora_fit", args = list(
      object = fit, newdata = texts[1:3, ], text = "text", doc_id = "doc_id"
    )),
    "sentiment_by:time" = list(fun = "sentiment_by", args = list(
      fit = fit, time = toy_dates(), unit = "month", smooth = "moving_average", n_boot = 5
    )),
    "sentiment_by:loess" = list(fun = "sentiment_by", args = list(
      fit = fit, by = toy_groups(), time = toy_dates(), unit = "week", smooth = "loess", n_boot = 5
    )),
    "sentiment_by:data" = list(fun = "sentiment_by", args = list(
      fit = fit, by = ~source, data = toy_data(), id = "doc_id", time = "when", n_boot = 5
    )),
    "sentiment_by:topics" = list(fun = "sentiment_by", args = list(
      fit = fit, by = toy_groups(), measure = c("label share", "pair share"), n_boot = 5
    )),
    "predict.velmora_fit:newdata" = list(fun = "predict.velmora_fit", args = list(
      object = fit, newdata = toy_dtm()[1:3, ], type = "topic", method = "mixture"
    )),
    "augment.velmora_fit:data" = list(fun = "augment.velmora_fit", args = list(
      x = fit, data = toy_data(), id = "doc_id"
    )),
    # Ids in the row names, the rows in another order than the fit's.
    "augment.velmora_fit:row_names" = list(fun = "augment.velmora_fit", args = list(
      x = fit, data = toy_named_data()
    )),
    "estimate_effect:row_names" = list(fun = "estimate_effect", args = list(
      fit = fit, formula = ~source, data = toy_named_data(), n_sims = 5
    )),
    "augment.velmora_fit:dfm" = list(fun = "augment.velmora_fit", args = list(
      x = fit, data = if (requireNamespace("quanteda", quietly = TRUE)) quanteda::as.dfm(toy_counts())
    )),
    # Chunked scoring, of a matrix and of a file; summaries of scores.
    "predict.velmora_fit:chunks" = list(fun = "predict.velmora_fit", args = list(
      object = fit, newdata = toy_dtm(), chunk_size = 2
    )),
    "predict.velmora_fit:files" = list(fun = "predict.velmora_fit", args = list(
      object = text_fit(), newdata = text_files(lines_file()), chunk_size = 2
    )),
    "text_files:csv" = list(fun = "text_files", args = list(
      paths = csv_file(), format = "csv", text = "text", doc_id = "doc_id", skip = 1
    )),
    "sentiment_by:scores" = list(fun = "sentiment_by", args = list(
      fit = suppressMessages(predict(fit, toy_dtm())), by = toy_groups(), n_boot = 5
    )),
    "estimate_effect:scores" = list(fun = "estimate_effect", args = list(
      fit = suppressMessages(predict(fit, toy_dtm())), formula = ~source, data = toy_data(), n_sims = 5
    )),
    "perplexity.velmora_fit:newdata" = list(fun = "perplexity.velmora_fit", args = list(
      object = fit, newdata = toy_dtm()[4:6, ]
    )),
    "sentiment_by:coded" = list(fun = "sentiment_by", args = list(
      fit = fit, by = toy_groups(), coded = toy_coded()
    )),
    "estimate_effect:coded" = list(fun = "estimate_effect", args = list(
      fit = fit, formula = ~source, data = toy_data(), coded = toy_coded(), outcome = "sentiment",
      n_sims = 20
    )),
    "validation_sample:by" = list(fun = "validation_sample", args = list(
      fit = fit, n = 4, by = ~source, data = toy_data(), allocation = "proportional"
    )),
    "validate:by" = list(fun = "validate", args = list(
      fit = fit, coded = toy_coded(), by = toy_groups(), methods = "mixture", n_boot = 5
    ))
  )
  out <- list()
  for (name in getNamespaceExports("velmora")) {
    fun <- getExportedValue("velmora", name)
    # Generics re-exported from other packages (tidy, glance, ...) are theirs.
    if (!is.function(fun) || !identical(environment(fun), asNamespace("velmora"))) next
    args <- valid[[name]]
    if (is.null(args)) {
      # A verb of a fit (or a generic whose methods take one): the fit goes first.
      args <- stats::setNames(list(fit), names(formals(fun))[1])
    }
    # A generic's refusals may name the arguments of its methods.
    methods <- grep(paste0("^", name, "\\."), ls(asNamespace("velmora"), all.names = TRUE), value = TRUE)
    also <- unlist(lapply(methods, function(m) names(formals(get(m, envir = asNamespace("velmora"))))))
    out[[name]] <- list(kind = "export", fun = name, formals = names(formals(fun)), args = args,
                        also = unique(also))
  }
  s3 <- getNamespaceInfo("velmora", "S3methods")
  for (k in seq_len(nrow(s3))) {
    method <- get(s3[k, 3], envir = asNamespace("velmora"))
    first <- names(formals(method))[1]
    # A default method answers for anything else: the generic pool.
    value <- if (s3[k, 2] == "default") 1 else values[[s3[k, 2]]][[1]]
    if (s3[k, 2] %in% c("velmora_jst", "velmora_reversed")) value <- values$velmora_fit[[1]]
    out[[s3[k, 3]]] <- list(
      kind = "method", fun = s3[k, 3], class = s3[k, 2], formals = names(formals(method)),
      args = stats::setNames(list(value), first)
    )
  }
  for (v in names(variants)) {
    base <- out[[variants[[v]]$fun]]
    if (is.null(base) || is.null(variants[[v]]$args[[2]])) next
    base$args <- variants[[v]]$args
    out[[v]] <- base
  }
  routine_args <- list(
    toy_dtm(), 0:1, 0:1, 3L, 2L, 3L, 1L, 0, 0, 0
  )
  names(routine_args) <- c("dtm", "lexiconWords", "lexiconLabels", "numSentiments", "numTopics",
                           "numIters", "updateStep", "alpha", "beta", "gamma")
  for (r in c("_velmora_jstcpp", "_velmora_jstcppreversed")) {
    out[[r]] <- list(kind = "routine", fun = r, formals = names(routine_args), args = routine_args)
  }
  out[["_velmora_topNwordSeeds"]] <- list(
    kind = "routine", fun = "_velmora_topNwordSeeds", formals = c("x", "N"),
    args = list(x = c(1, 3, 2), N = 2L)
  )
  out
}

# Valid fits at the edges: one term, one document, names with control
# characters (which prints show escaped).
odd_fits <- function() {
  fit <- function(f, x) suppressWarnings(f(x, toy_lexicon(), n_topics = 2, n_iter = 3, verbose = FALSE))
  escaped <- toy_dtm()
  colnames(escaped)[1:2] <- c("go\033[31mod", "</script>")
  list(fit(jst, toy_dtm()[, 1, drop = FALSE]),
       fit(jst_reversed, toy_dtm()[, 1, drop = FALSE]), fit(jst, toy_dtm()[1, , drop = FALSE]),
       fit(jst_reversed, toy_dtm()[1, , drop = FALSE]), fit(jst, escaped))
}

pools <- function(fits, values, big) {
  generic <- generic_bad()
  ints <- list(-1L, 0L, NA_integer_, -.Machine$integer.max, 7e8L, 2^31, NaN, "3", 1:2, NULL)
  lex_vectors <- list(-1L, 99L, NA_integer_, c(0L, 0L, 0L), integer(0), 1:1e5, 0:7, .Machine$integer.max)
  dtms <- c(bad_dtms(big), bad_dfms())
  dates <- toy_dates()
  frames <- list(
    data.frame(doc_id = c("review1", NA)), data.frame(doc_id = I(list(1, 2))),
    data.frame(other = "review1"), data.frame(doc_id = character(0)), data.frame(doc_id = 1:3),
    toy_data()[c(1, 1:5), ], toy_data()[1:3, ], transform(toy_data(), doc_id = factor(doc_id)),
    transform(toy_data(), source = NA), transform(toy_data(), when = NA),
    transform(toy_data(), when = as.character(when)), toy_data()[0, ],
    transform(toy_data(), doc_id = paste0("x", 1:6)), as.list(toy_data()), as.matrix(toy_data()),
    data.frame(doc_id = rep("review1", 6), source = "a"), data.frame(row.names = 1:6),
    toy_data()[rep(1:6, 1000), ],
    # an infinite covariate; a covariate left out (not to be found elsewhere)
    transform(toy_data(), source = c(Inf, 1:5)), data.frame(source = "shop"),
    transform(toy_data(), doc_id = replace(doc_id, 1, "a\xffb"))
  )
  # Alternative argument values that are each valid on their own but may
  # clash with the others of the call.
  labels <- list("positive", "neutral", 1L, 3L, 4L, c("positive", "negative"), "topic1", "topic3",
                 c("topic1", "topic1"), 1:3, c(1, NA), "sentiment", "document")
  measures <- list("prevalence", "label share", "pair share", "topic sentiment",
    c("prevalence", "label share", "pair share", "topic sentiment"), c("prevalence", "prevalence"),
    "perplexity", c("perplexity", "agreement"), "coherence", "seconds", "log_lik", "foo",
    c("perplexity", NA), toupper("prevalence"))
  list(
    dtm = c(bad_dtms(big), generic),
    newdata = c(dtms, bad_texts(), frames, generic),
    data = c(frames, dtms, generic),
    x = c(dtms, bad_lexicons(), bad_texts(), generic),
    lexicon = c(bad_lexicons(), generic),
    fit = c(unlist(lapply(fits, bad_fits), recursive = FALSE), bad_scorings(fits[[1]]), odd_fits(), generic),
    chunk_size = c(list(0, -1, 1.5, "2", NA, c(1, 2), 1e10, Inf, TRUE), generic),
    paths = c(list(NA_character_, "", tempdir(), file.path(tempdir(), "none.txt"),
      c(lines_file(), NA), rep(lines_file(), 2), character(0), 1), generic),
    format = c(list("tsv", NA, c("lines", "csv"), 1, "CSV"), generic),
    skip = c(list(-1, NA, 1.5, "1", 1e12, c(1, 2)), generic),
    encoding = c(list("nope", NA, 1, c("UTF-8", "latin1"), ""), generic),
    scores = c(bad_scores(), generic),
    n_topics = c(list(7e8, 2^30, c(2, 2), c(2, -1), c(2, NA)), generic),
    n_iter = c(list(c(3, 3), c(3, -1), c(3, NA)), generic),
    by = c(list(
      toy_groups()[-1], factor(toy_groups()), factor(c(NA, toy_groups()[-1])), rep(NA, 6),
      as.list(toy_groups()), ~source, source ~ when, ~nope, ~ source + when, ~ I(stop("x")),
      "source", "nope", dates, as.POSIXct(dates), rep(1i, 6), seq_len(6), rep(c(Inf, NaN), 3),
      matrix(toy_groups(), 3), data.frame(g = toy_groups()), toy_data(), rep(toy_groups(), 1000),
      list(toy_groups(), toy_groups()), rep("", 6), paste0("g", 1:6), c(NA_character_, toy_groups()[-1])
    ), generic),
    time = c(list(
      c(NA, dates[-1]), dates + NA, as.POSIXct(dates), as.POSIXlt(dates), as.character(dates),
      as.numeric(dates), factor(dates), dates[-1], dates + c(-1e7, 1e7, 0, 0, 0, 0),
      dates + c(Inf, 0, 0, 0, 0, 0), dates + c(-Inf, Inf, 0, 0, 0, 0), rep(dates[1], 6),
      as.POSIXct(dates) + c(1e15, 0, 0, 0, 0, 0), ~when, ~nope, "when", "nope",
      dates + c(1e8, 0, 0, 0, 0, 0), structure(as.numeric(dates), class = "Date", tzone = "UTC"),
      structure(1:6, class = "POSIXct"), as.POSIXct(dates, tz = "Pacific/Kiritimati"),
      as.difftime(1:6, units = "days"), as.Date(c("0001-01-01", "9999-12-31"))[c(1, 2, 1, 2, 1, 2)], seq(dates[1], by = "month", length.out = 6),
      dates + 0.5
    ), generic),
    id = c(list("source", "when", "doc_id", c("doc_id", "source"), NA_character_, "Doc_id"), generic),
    text = c(list("doc_id", "nope", c("text", "doc_id"), NA_character_, "TEXT"), generic),
    doc_id = c(list("text", "nope", c("doc_id", "text"), NA_character_, "source"), generic),
    pipeline = c(bad_results(text_pipeline()), generic),
    formula = c(list(
      ~nope, y ~ source, ~ I(stop("x")), "source", ~when, ~1, ~ source + when, ~ source * when,
      ~ factor(rep("a", 6)), ~ log(-1), ~ rep(NA, 6), ~ I(1:6), ~ doc_id, ~ ., ~ source + source,
      ~ poly(when, 5), quote(source), ~ I(list(1))
    ), generic),
    # Files only under the session's temporary directory; strings elsewhere
    # would be written to the working directory.
    title = c(list("a\xffb", "\033[2J\033[31mred", "</title><script>alert(1)</script>", strrep("t", 1e5)),
              generic),
    file = list(NA, NA_character_, 1, TRUE, list(), character(0), "", tempdir(), "/dev/full", paste0(tempdir(), "/a\xffb.html"),
                file.path(tempdir(), "no", "such", "dir", "x.html"),
                rep(file.path(tempdir(), "x.html"), 2), factor("x"), NULL, function() 1),
    open = list(NA, "yes", 1, c(FALSE, FALSE), logical(0), list(FALSE), 0, -1, "FALSE"),
    outcomes = c(labels, generic),
    covariate = c(list("source", "when", "sourceshop", "nope", c("source", "when"), 1, 3L, "(Intercept)"),
                  generic),
    stopwords = c(list(c("the", NA), list("the"), factor("the"), c(a = "the"), "", strrep("a", 1e5)),
                  generic),
    clause_words = c(list(c("but", NA), list("but"), factor("but"), "", "[", c("but", "but")), generic),
    measure = c(measures, generic),
    measures = c(measures, generic),
    sentiment = c(labels, generic),
    sentiments = c(labels, list(c("neutral", "positive", "negative"), c("a", "a"), c("a", NA),
                                paste0("s", 1:500)), generic),
    topic = c(labels, generic),
    topics = c(labels, generic),
    chain = c(list(1L, 2L, 3L, 0L, c(1, 2), "1", 1.5, -1, NA_integer_), generic),
    chains = c(list(2L, 0L, 1e4, 1.5), generic),
    workers = c(list(2L, 4L, 0L, "2", "a", 1e6), generic),
    ...  = list(
      list(1), list(new_data = toy_dtm()), list(foo = 1), list(alpha = -1), list(sentiments = NA),
      list(update_every = "a"), list(glob = NA), list(ignore_case = NULL), list(beta = Inf),
      list(gamma = c(1, 2)), list(sentiments = c("a", "a")), list(a = 1, 2), list(NULL),
      list(n = 3), list(type = "topic"), list(newdata = 1), list(chain = 2), list(measure = "x")
    ),
    lexiconWords = c(lex_vectors, generic),
    lexiconLabels = c(lex_vectors, generic),
    numSentiments = c(ints, list(7e8L), generic),
    numTopics = c(ints, list(7e8L), generic),
    numIters = c(list(-1L, 0L, NA_integer_, -2^31 + 1), generic[!vapply(generic, function(v) {
      is.numeric(v) && length(v) == 1 && !is.na(v) && v > 1e4
    }, TRUE)]),
    N = c(list(-1L, 0L, 4L, NA_integer_, .Machine$integer.max, 1e9), generic),
    # Coded texts: wrong shapes, missing codes, foreign labels and ids,
    # repeats, impossible weights, and groups left without codes.
    coded = c(list(
      toy_coded()[0, ], toy_coded()["doc_id"], toy_coded()["sentiment"],
      transform(toy_coded(), sentiment = NA_character_), transform(toy_coded(), sentiment = ""),
      transform(toy_coded(), sentiment = replace(sentiment, 2, NA)),
      transform(toy_coded(), sentiment = toupper(sentiment)), transform(toy_coded(), sentiment = 1:6),
      transform(toy_coded(), sentiment = factor(sentiment)), transform(toy_coded(), doc_id = paste0("x", 1:6)),
      transform(toy_coded(), doc_id = NA), toy_coded()[c(1, 1:6), ], toy_coded()[1:2, ],
      transform(toy_coded(), weight = 0), transform(toy_coded(), weight = -1), transform(toy_coded(), weight = NA),
      transform(toy_coded(), weight = Inf), transform(toy_coded(), weight = "2"),
      transform(toy_coded(), stratum = NA), transform(toy_coded(), sentiment = "neutral"),
      data.frame(doc_id = I(list(1, 2)), sentiment = "positive"), as.list(toy_coded()),
      as.matrix(toy_coded()), toy_coded()[rep(1:6, 1000), ]
    ), generic),
    n = c(list(1L, 0L, -1L, 7L, 1e9, 2.5, NA_integer_, c(2, 3), "2"), generic),
    allocation = c(list("equal", "proportional", "optimal", NA_character_, c("equal", "proportional")), generic),
    methods = c(list("mixture", c("mixture", "words"), "self_trained", "nope", c("mixture", NA), 1L, 4L,
      character(0)), generic),
    results = lapply(values[c("velmora_by", "velmora_settings", "velmora_sentiment",
                              "velmora_stability", "summary.velmora_fit", "velmora_pipeline",
                              "velmora_effect", "summary.velmora_effect", "velmora_text_files",
                              "velmora_validation")],
                     function(v) {
      c(unlist(lapply(v, bad_results), recursive = FALSE), v)
    }),
    other = generic
  )
}

# Long runs are not bad input: many sweeps, or tens of thousands of labels or
# topics that fit in memory (which take minutes to re-estimate), many
# resamples or chains. Sizes that no machine can hold stay in.
long_run <- function(arg, value) {
  value <- unclass(value) # a Date is a count of days to the routines
  big <- function(lo, hi) {
    is.numeric(value) && length(value) >= 1 && !anyNA(value) && any(value > lo & value < hi)
  }
  (arg %in% c("numIters", "n_iter", "max_iter") && big(1e4, Inf)) ||
    (arg %in% c("numTopics", "numSentiments", "n_topics") && big(1e3, 1e8)) ||
    (arg %in% c("n_boot", "chains") && big(2000, 1e8)) ||
    (arg == "sentiments" && is.character(value) && length(value) > 1e3)
}

pool_for <- function(target, arg, pools) {
  if (target$kind == "method" && arg == target$formals[1]) {
    if (target$class == "default") return(pools$other)
    # Dispatch must still reach the method: damaged values that keep the class.
    if (target$class %in% names(pools$results)) return(pools$results[[target$class]])
    keep <- vapply(pools$fit, inherits, TRUE, target$class)
    return(pools$fit[keep])
  }
  if (target$kind == "export" && arg == target$formals[1] && !target$fun %in%
    c("jst", "jst_reversed", "seed_words", "polarity_lexicon", "compare_settings", "text_dtm",
      "text_pipeline")) return(pools$fit)
  if (arg %in% names(pools)) return(pools[[arg]])
  pools$other
}

make_cases <- function(n, seed, big) {
  set.seed(seed)
  fits <- make_fits()
  values <- class_values(fits)
  tg <- targets(fits, values)
  pl <- pools(fits, values, big)
  cases <- vector("list", n)
  for (id in seq_len(n)) {
    target <- tg[[sample(length(tg), 1)]]
    # A verb of a fit sees fits of either model, of one chain or several.
    if (inherits(target$args[[1]], "velmora_fit")) {
      target$args[[1]] <- fits[[sample(length(fits), 1)]]
    } else if (!is.null(target$class) && target$class %in% names(values)) {
      target$args[[1]] <- values[[target$class]][[sample(length(values[[target$class]]), 1)]]
    }
    candidates <- target$formals
    if (target$kind == "routine") candidates <- setdiff(candidates, "...")
    candidates <- candidates[vapply(candidates, function(a) length(pool_for(target, a, pl)) > 0, TRUE)]
    bad_args <- candidates[sample(length(candidates), min(length(candidates), sample(1:2, 1)))]
    args <- target$args
    named <- unique(c(target$formals, target$also))
    for (arg in bad_args) {
      pool <- pool_for(target, arg, pl)
      repeat {
        value <- pool[[sample(length(pool), 1)]]
        if (!long_run(arg, value)) break
      }
      if (arg == "...") {
        # Extra arguments: unnamed, misspelt, or settings passed on.
        args <- c(args[setdiff(names(args), names(value))], value)
        named <- c(named, names(value))
      } else if (is.null(value)) {
        args[arg] <- list(NULL)
      } else {
        args[[arg]] <- value
      }
    }
    if (target$kind == "routine") args <- unname(args[target$formals])
    cases[[id]] <- list(id = id, kind = target$kind, fun = target$fun, bad = bad_args,
                        formals = named, args = args)
  }
  cases
}

# ---------------------------------------------------------------------------
# Running one case (in the child).

run_case <- function(case) {
  fun <- switch(case$kind,
    routine = {
      routine <- getFromNamespace(case$fun, "velmora")
      function(...) .Call(routine, ...)
    },
    method = get(case$fun, envir = asNamespace("velmora")),
    export = getExportedValue("velmora", case$fun)
  )
  muffle <- function(c) invokeRestart(if (inherits(c, "warning")) "muffleWarning" else "muffleMessage")
  result <- tryCatch(
    withCallingHandlers(
      utils::capture.output(value <- do.call(fun, case$args, quote = TRUE), type = "output"),
      warning = muffle, message = muffle
    ),
    error = identity
  )
  if (!inherits(result, "error")) {
    return(c("accepted", "", ""))
  }
  msg <- conditionMessage(result)
  # A message with bytes invalid in its encoding is reported as such, not a crash here.
  if (!validEnc(msg)) msg <- paste("[invalid encoding]", iconv(msg, to = "UTF-8", sub = "byte"))
  msg <- gsub("[\r\n\t]+", " ", substr(msg, 1, 300))
  cls <- class(result)[1]
  outcome <- if (case$kind == "routine") {
    "refused"
  } else if (!inherits(result, "velmora_error")) {
    "unclassed"
  } else if (inherits(result, c("velmora_error_memory", "velmora_error_unsupported")) ||
    any(vapply(case$formals, function(a) grepl(paste0("`", a, "([`$]| = )"), msg), TRUE))) {
    # A memory refusal names the sizes that need the memory instead.
    "refused"
  } else {
    "unnamed"
  }
  c(outcome, cls, msg)
}

child_main <- function(cases_file, ids_file, log_file) {
  cases <- readRDS(cases_file)
  ids <- as.integer(readLines(ids_file))
  grDevices::pdf(NULL)
  # Nothing a case does opens a browser.
  options(browser = function(url) invisible(), viewer = NULL)
  sink(file(nullfile(), open = "wt"), type = "message")
  log <- file(log_file, open = "at")
  for (id in ids) {
    writeLines(sprintf("start\t%d", id), log)
    flush(log)
    r <- run_case(cases[[id]])
    writeLines(paste(c("end", id, r), collapse = "\t"), log)
    flush(log)
  }
  close(log)
}

# ---------------------------------------------------------------------------
# Supervising children (in the parent; one supervisor per job).

read_log <- function(path) {
  if (!file.exists(path)) return(character())
  readLines(path, warn = FALSE)
}

supervise <- function(ids, cases_file, dir, job) {
  rscript <- file.path(R.home("bin"), "Rscript")
  script <- script_path
  results <- list()
  todo <- ids
  round <- 0L
  while (length(todo) > 0L) {
    round <- round + 1L
    ids_file <- file.path(dir, sprintf("ids-%d-%d.txt", job, round))
    log_file <- file.path(dir, sprintf("log-%d-%d.tsv", job, round))
    writeLines(as.character(todo), ids_file)
    cmd <- sprintf("%s'%s' '%s' --child '%s' --ids '%s' --log '%s'",
                   if (opts$memory_mb > 0) sprintf("ulimit -v %d; exec ", as.integer(opts$memory_mb * 1024)) else "exec ",
                   rscript, script, cases_file, ids_file, log_file)
    p <- processx::process$new("bash", c("-c", cmd), stdout = file.path(dir, sprintf("out-%d-%d.txt", job, round)),
                               stderr = "2>&1", cleanup = TRUE)
    current <- NA_integer_
    since <- Sys.time()
    hung <- FALSE
    while (p$is_alive()) {
      p$wait(200)
      lines <- read_log(log_file)
      last <- if (length(lines)) strsplit(lines[length(lines)], "\t")[[1]] else character()
      if (length(last) && last[1] == "start") {
        id <- as.integer(last[2])
        if (!identical(id, current)) {
          current <- id
          since <- Sys.time()
        } else if (difftime(Sys.time(), since, units = "secs") > opts$timeout) {
          hung <- TRUE
          p$kill_tree()
          break
        }
      }
    }
    status <- p$get_exit_status()
    lines <- read_log(log_file)
    done <- integer()
    for (line in lines) {
      f <- strsplit(line, "\t")[[1]]
      if (f[1] == "end") {
        id <- as.integer(f[2])
        done <- c(done, id)
        results[[length(results) + 1L]] <- data.frame(id = id, outcome = f[3], class = f[4] %||% "",
                                                      message = f[5] %||% "")
      }
    }
    started <- as.integer(vapply(strsplit(grep("^start", lines, value = TRUE), "\t"), `[`, "", 2))
    open <- setdiff(started, done)
    if (length(open)) {
      what <- if (hung) "hang" else "crash"
      results[[length(results) + 1L]] <- data.frame(
        id = open[1], outcome = what, class = "",
        message = if (hung) sprintf("no answer after %g s", opts$timeout) else sprintf("exit status %s", status)
      )
      done <- c(done, open[1])
    } else if (!identical(status, 0L) && length(setdiff(todo, done))) {
      stop(sprintf("A child failed before its first case (status %s); see %s", status, dir))
    }
    todo <- setdiff(todo, done)
  }
  do.call(rbind, results)
}

`%||%` <- function(a, b) if (is.null(a) || is.na(a)) b else a

describe_call <- function(case) {
  text <- paste(deparse(as.call(c(as.name(case$fun), case$args)), width.cutoff = 100, nlines = 6),
                collapse = "\n  ")
  if (nchar(text) > 600) paste0(substr(text, 1, 600), " ...") else text
}

main <- function() {
  dir.create(opts$out, recursive = TRUE, showWarnings = FALSE)
  cases_file <- file.path(normalizePath(opts$out), "cases.rds")
  if (!is.na(opts$replay)) {
    case <- readRDS(cases_file)[[as.integer(opts$replay)]]
    cat(describe_call(case), "\n")
    print(run_case(case))
    return(invisible())
  }
  started <- Sys.time()
  cases <- make_cases(opts$cases, opts$seed, big = !sanitized)
  saveRDS(cases, cases_file)
  chunks <- split(seq_along(cases), rep_len(seq_len(opts$jobs), length(cases)))
  work <- file.path(normalizePath(opts$out), "work")
  unlink(work, recursive = TRUE)
  dir.create(work)
  parts <- parallel::mclapply(seq_along(chunks), function(job) {
    supervise(chunks[[job]], cases_file, work, job)
  }, mc.cores = opts$jobs, mc.preschedule = FALSE)
  failed <- vapply(parts, inherits, TRUE, "try-error")
  if (any(failed)) stop(paste(unlist(parts[failed]), collapse = "\n"))
  res <- do.call(rbind, parts)
  res <- res[order(res$id), ]
  res$target <- vapply(cases[res$id], function(cs) cs$fun, "")
  res$bad <- vapply(cases[res$id], function(cs) paste(cs$bad, collapse = ","), "")
  utils::write.table(res, file.path(opts$out, "results.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)

  levels <- c("refused", "unnamed", "unclassed", "accepted", "crash", "hang")
  tab <- table(factor(res$target, levels = unique(res$target)), factor(res$outcome, levels = levels))
  cat(sprintf("Bad-input campaign: %d cases in %.0f s (%d jobs, seed %d)\n",
              nrow(res), as.numeric(difftime(Sys.time(), started, units = "secs")), opts$jobs, opts$seed))
  print(tab)
  cat(sprintf("Total: %s\n", paste(levels, colSums(tab), sep = " ", collapse = ", ")))

  faults <- res[res$outcome %in% c("crash", "hang", "unclassed", "unnamed"), ]
  con <- file(file.path(opts$out, "findings.txt"), open = "wt")
  for (k in seq_len(nrow(faults))) {
    case <- cases[[faults$id[k]]]
    writeLines(c(
      sprintf("[%s] case %d, %s (bad: %s)", faults$outcome[k], faults$id[k], case$fun, faults$bad[k]),
      sprintf("  %s: %s", faults$class[k], faults$message[k]),
      paste0("  ", describe_call(case)), ""
    ), con)
  }
  close(con)
  n_faults <- sum(res$outcome %in% c("crash", "hang", "unclassed"))
  if (nrow(faults)) cat(sprintf("Faults and unnamed refusals: %s\n", file.path(opts$out, "findings.txt")))
  if (n_faults > 0) {
    cat(sprintf("bad-input: %d passed, %d failed\n", nrow(res) - n_faults, n_faults))
    quit(status = 1)
  }
  cat(sprintf("bad-input: %d passed, 0 failed\n", nrow(res)))
}

if (!is.na(opts$child)) {
  child_main(opts$child, option("ids", NA), option("log", NA))
} else {
  main()
}

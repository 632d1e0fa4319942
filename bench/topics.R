# Per-topic sentiment on a real mixed corpus: documents of four known domains
# (film reviews, hotel reviews, airline tweets, product review sentences),
# each with its own positive share, fitted with one topic per domain and no
# other setting changed from the defaults. Labels and domains are used only
# to score. Results go to the "Topic sentiment" section of bench/results.md.
#   Rscript bench/topics.R          (part of make bench-real)
#
# The scoring rule, fixed before anything was scored:
# - corpus: from each domain 800 documents drawn at random (seed 20) among its
#   polar ones, keeping the domain's own positive share; the texts are
#   preprocessed together as in bench/realdata.R (minimum document frequency
#   5);
# - fit: jst_reversed() and jst() with n_topics = 4 (the number of domains),
#   the bundled lexicon, three chains, default settings otherwise; seeds 1 to 3;
# - topics to domains: the one-to-one assignment that maximises the summed
#   P(topic | document) of each domain's documents (clue::solve_LSAP); in JST
#   the topics are the label-topic groups of topic_sentiment();
# - purity of a domain: the mean over its documents of P(its topic | document);
#   (with weight = "main", added after the first run: the share of its
#   documents whose most likely topic is its topic);
# - error of a domain: |positive share of its topic from topic_sentiment() -
#   its true positive share|, in points;
# - baseline, counting words per domain: each document of the domain called
#   positive when it holds more positive than negative lexicon tokens,
#   negative when fewer, a tie counting half; the domain's share of positive
#   calls, against its true share. It is told the domains, which the topics
#   are not.
# Target: at most 5 points off per domain, and closer than counting.
#
# Choosing the measure (rule written before any candidate was scored, second
# round): the candidate measures of a topic's positive share, all label-free,
# are scored on a development mix of four other domains (sentimentr's course
# evaluations, deflategate tweets, product tweets and newspaper sentences,
# drawn with seed 21) at seeds 11 to 13, for both model kinds:
#   old       the default calls of doc_sentiment() averaged over the documents
#             whose main topic it is (the first round's default);
#   token     the model's own token share P(label | topic), among the polar labels;
#   counting  each document called by its lexicon words (ties half), averaged
#             over the topic's documents;
#   soft      the default call's P(positive | document) averaged likewise;
#   pcc, em, acc  the calibrated prevalence estimators of sentiment_by(), with
#             the topics as groups;
#   retrain, retrain_soft  the self-trained call learned anew within each
#             topic's documents (its calls, or its probabilities, averaged).
# The default becomes the candidate with the lowest mean error over both
# kinds, the four domains and the three seeds (ties within 0.5 points go to
# the lower worst error), if it beats "old" there; the issue's four-domain mix
# at seeds 1 to 3 then only confirms it, every candidate reported, the choice
# not revisited.
# Outcome (second round): "token" won on the development mix (15.7 points
# against 17.7 for "old") but was 22.1 and 22.8 points off on the issue's mix
# against 12.8 for "old" (reversed): it sits near an even split whatever the
# domain, and the development mix's true shares lie near one half. It was not
# confirmed, so the default stays "old"; no other candidate was chosen after
# the issue's mix had been seen. Both mixes are scored below.
source(file.path("bench", "labelled.R"))
needed <- c("quanteda", "quanteda.textmodels", "sentimentr", "fastNaiveBayes", "clue")
attach_bench(needed)
out <- Sys.getenv("VELMORA_BENCH_OUT", "bench/results.md")
cores <- min(4L, as.integer(Sys.getenv("VELMORA_BENCH_CORES", "4")))
per_domain <- 800L
ns <- asNamespace("velmora")

sentimentr_rows <- function(names) {
  rows <- do.call(rbind, lapply(names, function(name) {
    d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
    d[d$sentiment != 0, ]
  }))
  data.frame(text = as.character(rows$text), positive = rows$sentiment > 0, stringsAsFactors = FALSE)
}

mixes <- list(
  issue = list(draw = 20L, seeds = 1:3, title = "the issue's mix", domains = list(
    films = function() {
      mr <- quanteda.textmodels::data_corpus_moviereviews
      data.frame(text = as.character(mr), positive = docvars(mr, "sentiment") == "pos",
        stringsAsFactors = FALSE)
    },
    hotels = function() sentimentr_rows("hotel_reviews"),
    airlines = function() {
      d <- package_data("tweets", "fastNaiveBayes")
      d <- d[d$airline_sentiment != "neutral", ]
      data.frame(text = d$text, positive = d$airline_sentiment == "positive", stringsAsFactors = FALSE)
    },
    products = function() {
      sentimentr_rows(paste0("hu_liu_", c("apex", "cannon", "jukebox", "nikon", "nokia"), "_reviews"))
    }
  )),
  development = list(draw = 21L, seeds = 11:13, title = "the development mix", domains = list(
    courses = function() sentimentr_rows("course_evaluations"),
    deflategate = function() sentimentr_rows("crowdflower_deflategate"),
    gadgets = function() sentimentr_rows("crowdflower_products"),
    news = function() sentimentr_rows("nyt_articles")
  ))
)

build_mix <- function(mix) {
  set.seed(mix$draw)
  parts <- lapply(names(mix$domains), function(name) {
    d <- mix$domains[[name]]()
    d <- d[sample.int(nrow(d), min(per_domain, nrow(d))), ]
    d$domain <- name
    d
  })
  docs <- do.call(rbind, parts)
  docs$id <- sprintf("doc%05d", seq_len(nrow(docs)))
  toks <- tokens(corpus(stats::setNames(docs$text, docs$id)), remove_punct = TRUE,
    remove_numbers = TRUE, remove_symbols = TRUE, remove_url = TRUE)
  toks <- tokens_remove(tokens_tolower(toks), stopwords("en"))
  x <- dfm_trim(dfm(toks), min_docfreq = 5, docfreq_type = "count")
  list(docs = docs, X = as(x, "CsparseMatrix"), domains = names(mix$domains))
}

# Counting lexicon tokens per domain, told the domains.
counting <- function(m) {
  positive_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "positive"]
  negative_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "negative"]
  pos <- Matrix::rowSums(m$X[, colnames(m$X) %in% positive_words, drop = FALSE])
  neg <- Matrix::rowSums(m$X[, colnames(m$X) %in% negative_words, drop = FALSE])
  tapply(ifelse(pos > neg, 1, ifelse(pos < neg, 0, 0.5)), m$docs$domain, mean)[m$domains]
}

mean_by <- function(v, g, G) vapply(seq_len(G), function(k) mean(v[g == k], na.rm = TRUE), numeric(1))

# Every candidate's positive share of each topic (label-topic group in JST),
# documents in their main topic, plus the default calls averaged over the
# true domains (a diagnostic of the calls apart from the topics).
candidates <- function(fit, docs, domains) {
  one <- ns$read_topics(ns$read_fit(fit))
  groups <- ns$topic_groups(one)
  P <- ns$group_probabilities(one, groups)
  G <- ncol(P)
  main <- max.col(P, ties.method = "first")
  tokens <- ns$fit_tokens(fit)
  term_label <- ns$lexicon_term_labels(fit)
  S <- fit$sentiments
  pos <- match("positive", S)
  polar <- match(ns$polar_labels(fit), S)
  other <- polar[polar != pos]
  has <- Matrix::rowSums(tokens) > 0
  present <- ns$presence(tokens)
  marks <- Matrix::sparseMatrix(i = which(!is.na(term_label)), j = term_label[!is.na(term_label)],
    x = 1, dims = c(ncol(tokens), length(S)))
  lexicon <- as.matrix(present %*% marks)
  counted <- ifelse(lexicon[, pos] > lexicon[, other], 1, ifelse(lexicon[, pos] < lexicon[, other], 0, 0.5))
  counted[!has] <- NA
  probs <- ns$self_trained_scores(ns$fit_self_trained_model(fit), tokens)
  called <- ifelse(has, max.col(probs, ties.method = "first") == pos, NA)
  anchor <- ns$lexicon_calls(present, term_label, length(S))
  prevalence <- function(estimator) {
    tryCatch(ns$prevalence(list(probs[has, , drop = FALSE]), main[has], G, anchor[has], polar,
      estimator, n_boot = 0L)$estimate[, match(pos, polar)], error = function(e) rep(NA_real_, G))
  }
  token <- ns$group_token_shares(one, groups)
  token <- token[pos, ] / colSums(token[polar, , drop = FALSE])
  re_called <- re_soft <- rep(NA_real_, nrow(tokens))
  for (g in seq_len(G)) {
    d <- which(main == g & has)
    model <- if (length(d) >= 20L) {
      tryCatch(ns$self_trained_model(tokens[d, , drop = FALSE], term_label, S), error = function(e) NULL)
    }
    if (is.null(model)) next
    p <- ns$self_trained_scores(model, tokens[d, , drop = FALSE])
    re_called[d] <- max.col(p, ties.method = "first") == pos
    re_soft[d] <- p[, pos]
  }
  # The package's default, as topic_sentiment() gives it (with several chains,
  # the mean of the chains' shares).
  default <- topic_sentiment(fit)
  default <- default$estimate[default$sentiment == "positive"]
  shares <- rbind(
    old = default, token = token, counting = mean_by(counted, main, G),
    soft = mean_by(probs[, pos], main, G), pcc = prevalence("pcc"), em = prevalence("em"),
    acc = prevalence("acc"), retrain = mean_by(re_called, main, G),
    retrain_soft = mean_by(re_soft, main, G)
  )
  mass <- rowsum(outer(main, seq_len(G), "==") + 0, docs$domain)[domains, , drop = FALSE]
  topic <- as.integer(clue::solve_LSAP(mass, maximum = TRUE))
  list(shares = shares[, topic, drop = FALSE],
    purity = mass[cbind(seq_along(domains), topic)] / as.vector(table(docs$domain)[domains]),
    told = as.vector(tapply(called, docs$domain, mean, na.rm = TRUE)[domains]))
}

models <- list(reversed = jst_reversed, jst = jst)
runs <- list()
summary_rows <- list()
for (mix_name in names(mixes)) {
  mix <- mixes[[mix_name]]
  m <- build_mix(mix)
  truth <- tapply(m$docs$positive, m$docs$domain, mean)[m$domains]
  jobs <- expand.grid(model = names(models), seed = mix$seeds, stringsAsFactors = FALSE)
  scored <- parallel::mclapply(seq_len(nrow(jobs)), function(i) {
    set.seed(jobs$seed[i])
    start <- proc.time()[["elapsed"]]
    fit <- models[[jobs$model[i]]](m$X, sentiment_lexicon, n_topics = length(m$domains),
      chains = 3, verbose = FALSE)
    c(candidates(fit, m$docs, m$domains), seconds = proc.time()[["elapsed"]] - start)
  }, mc.cores = cores, mc.set.seed = FALSE)
  for (i in seq_len(nrow(jobs))) {
    s <- scored[[i]]
    runs[[length(runs) + 1L]] <- data.frame(mix = mix_name, model = jobs$model[i], seed = jobs$seed[i],
      domain = rep(m$domains, each = nrow(s$shares)), candidate = rownames(s$shares),
      share = as.vector(s$shares), truth = rep(as.vector(truth), each = nrow(s$shares)),
      purity = rep(s$purity, each = nrow(s$shares)), told = rep(s$told, each = nrow(s$shares)),
      stringsAsFactors = FALSE)
  }
  summary_rows[[mix_name]] <- list(m = m, truth = truth, counted = counting(m),
    seconds = mean(vapply(scored, `[[`, numeric(1), "seconds")))
}
runs <- do.call(rbind, runs)
runs$error <- 100 * abs(runs$share - runs$truth)

# Over the seeds where the domain's topic had documents (a JST group may have none).
mean_or_na <- function(x) if (all(is.na(x))) NA_real_ else mean(x, na.rm = TRUE)
max_or_na <- function(x) if (all(is.na(x))) NA_real_ else max(x, na.rm = TRUE)
fmt <- function(x, d = 1) ifelse(is.na(x), "NA", formatC(x, format = "f", digits = d))
shown <- c("old", "token", "counting", "soft", "pcc", "em", "acc", "retrain", "retrain_soft")
lines <- c("## Topic sentiment on a mixed corpus (bench/topics.R)", "",
  paste("One topic per domain (`n_topics = 4`), the bundled lexicon, three chains, defaults",
    "otherwise; 800 documents from each domain (all 517 polar course evaluations), drawn among",
    "its polar documents. Labels and domains are used only to score (rules at the top of",
    "bench/topics.R). Each topic's positive share comes from one candidate measure, with every",
    "document counted in its main topic; the error is in points against the true share of the",
    "domain matched to the topic, the mean over three seeds. `old` is the default of",
    "`topic_sentiment()`. Counting: each document called by its lexicon words, ties half, told",
    "the domains; calls by domain: the documents' default calls averaged over the true domains",
    "(the calls apart from the topics). Purity: the share of a domain's documents whose main",
    "topic is its topic. A JST group that is no document's main topic has no share: means are",
    "over the seeds where it had documents, NA where it never had."), "")
for (mix_name in names(mixes)) {
  info <- summary_rows[[mix_name]]
  r <- runs[runs$mix == mix_name, ]
  lines <- c(lines, sprintf("### %s: %s documents, %s terms, seeds %s",
    mixes[[mix_name]]$title, format(nrow(info$m$X), big.mark = ","),
    format(ncol(info$m$X), big.mark = ","), paste(range(mixes[[mix_name]]$seeds), collapse = " to ")), "",
    paste0("| model | domain | true share | counting (error) | calls by domain (error) | purity | ",
      paste(shown, collapse = " | "), " |"),
    paste0("|", strrep("---|", 6L + length(shown))))
  for (model in names(models)) {
    for (d in info$m$domains) {
      x <- r[r$model == model & r$domain == d, ]
      err <- vapply(shown, function(k) mean_or_na(x$error[x$candidate == k]), numeric(1))
      t <- info$truth[[d]]
      lines <- c(lines, sprintf("| %s | %s | %s | %s (%s) | %s (%s) | %s | %s |", model, d, fmt(100 * t),
        fmt(100 * info$counted[[d]]), fmt(100 * abs(info$counted[[d]] - t)),
        fmt(100 * mean(x$told[x$candidate == "old"])), fmt(100 * abs(mean(x$told[x$candidate == "old"]) - t)),
        fmt(mean(x$purity[x$candidate == "old"]), 2), paste(fmt(err), collapse = " | ")))
    }
    x <- r[r$model == model, ]
    lines <- c(lines, sprintf("| %s | mean (worst) |  | %s |  |  | %s |", model,
      fmt(mean(100 * abs(info$counted - info$truth))),
      paste(vapply(shown, function(k) sprintf("%s (%s)", fmt(mean_or_na(x$error[x$candidate == k])),
        fmt(max_or_na(x$error[x$candidate == k]))), character(1)), collapse = " | ")))
  }
  lines <- c(lines, "", sprintf("Seconds per fit and scoring (three chains, one after another): %s.",
    fmt(info$seconds)), "")
}
saveRDS(runs, sub("\\.md$", "-topics.rds", out))
cat(lines, sep = "\n")
# The section sits between markers, so that a rerun replaces only it.
report <- if (file.exists(out)) readLines(out) else character()
at <- match(c("<!-- topics: start -->", "<!-- topics: end -->"), report)
block <- c("<!-- topics: start -->", lines, "<!-- topics: end -->")
report <- if (anyNA(at)) {
  c(report, if (length(report)) "", block)
} else {
  c(report[seq_len(at[1] - 1L)], block, report[-seq_len(at[2])])
}
writeLines(report, out)

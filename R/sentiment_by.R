#' Sentiment by group and over time
#'
#' Summarises a fit by a grouping of its documents (by source, by product,
#' ...), by calendar period, or both: by default, what share of each group's
#' documents is positive, negative, ... (the labels' prevalence), with
#' intervals. The topic measures of the fit are there too (`measure`).
#'
#' @section Prevalence:
#' `measure = "prevalence"` (the default) estimates the share of a group's
#' documents that carry each label from the document call of
#' [doc_sentiment()] (`method`, by default the self-trained call that
#' `doc_sentiment()`, [predict()][predict.velmora_fit] and [augment()][tidy.velmora_fit]
#' give). The call's posteriors are not calibrated: their spread follows the
#' standardisation of its evidence, not its error rate. Without labels, their
#' temperature is fitted to the one other call there is, the lexicon's (the
#' label with most lexicon terms in a document, where one has most): the
#' posteriors' logs are multiplied by the slope of a multinomial logistic fit
#' of the lexicon's calls on them (its constants, which would carry the
#' lexicon's own balance, are left out). Then, by `estimator`:
#' - `"pcc"` (the default): the mean calibrated posterior of the group's
#'   documents (probabilistic classify-and-count);
#' - `"em"`: the EM of Saerens, Latinne and Decaestecker (2002), which
#'   re-estimates each group's prior from the calibrated posteriors made
#'   under the corpus's: the prior that makes the group's posteriors,
#'   reweighted from the corpus prior to it, average to itself;
#' - `"acc"`: adjusted classify-and-count, the group's share of hard calls
#'   corrected by the confusion rates that the calibrated posteriors imply;
#' - `"cc"`: the share of hard calls, as `doc_sentiment()` makes them.
#'
#' `"em"` and `"acc"` undo the way hard calls squeeze groups towards the
#' call's overall rate, but only when the groups differ in prevalence alone,
#' their documents of each label looking alike. Real groups of different
#' sources or domains use different words, which the self-trained call partly
#' learns as sentiment; the EM then reads those differences as prevalence and
#' magnifies them. On groupings set aside to choose the default (tweets of
#' four sources, sentences of four sources; see [velmora_benchmarks]) the mean
#' calibrated posterior was 8 and 12 points off, the EM 16 and 33,
#' classify-and-count 13 and 16.
#'
#' **The level is not known without labels.** How many documents of the whole
#' corpus are positive cannot be read from the texts and a lexicon alone: on
#' airline tweets that are 20% positive, every label-free call (this one,
#' counting lexicon words, mixtures fitted to the call's scores) puts the
#' share near 40%, and no label-free estimator tried for velmora (score
#' mixtures, agreement between independent halves of the vocabulary, the
#' pure tails of the scores across groups) recovered it. The shares over all
#' documents are the calibrated call's own, and may be off by as much as the
#' call's bias. The groups' differences from them (`difference`, the group's
#' share minus the share over all documents of the result) are the part to
#' read: they are nearly right when the call's errors are alike in every
#' group, and they come with their own intervals. [velmora_benchmarks] says
#' how far off both were on three real groupings.
#'
#' @section Corrected by coded texts:
#' With `coded`, texts coded by hand (see [validation_sample()]) correct the
#' prevalence of every label of the fit, in every group: the share is the
#' mean of the call's calibrated posteriors (`estimator = "pcc"`) or calls
#' (`"cc"`) over all the group's documents, scaled by `lambda`, plus the
#' mean, over the group's coded texts weighted by their sampling weights, of
#' the differences between their codes and the same scaled call (a
#' design-based correction, as in prediction-powered inference and
#' design-based supervised learning; estimator `"dsl"`). `lambda` (power
#' tuning) is the within-group regression slope of the codes on the call over
#' the coded texts, kept between 0 (the coded texts alone) and 1 (the plain
#' correction), so that a poor call costs little and a good one narrows the
#' interval. The only randomness is the draw of the coded texts, so the
#' intervals hold whatever the call's errors, however they differ between
#' groups: variances of the sampling design (stratified with the texts'
#' `stratum` and `weight`, or a simple random sample of the fit's documents
#' with tokens when `coded` has no `weight`), and Student's quantiles with
#' Satterthwaite's degrees of freedom. The documents are taken as a sample of
#' the population they come from, as prediction-powered inference takes them:
#' the variance has the call's own spread over the group's documents beside
#' the coded texts' residuals, and no finite-population correction. For the
#' share among the fit's documents alone the intervals are then a little
#' conservative, the more so the larger the share of a group that was coded. The
#' differences from all documents carry the covariance of the group's own
#' term with the share over all. A group whose coded texts show no error may
#' still have some: each group's variance is kept at least that of 2.5 errors
#' among its coded texts, so that a group of few coded texts gets a wide
#' interval, not a false one. A group with fewer than two coded texts can't
#' be corrected: its share is the call's own (`estimator` `"uncorrected"`)
#' with the interval from 0 to 1, every group's difference widens by what
#' its share could add to the share over all documents, and a warning of
#' class `velmora_warning_coded_groups` says which groups and how many texts
#' they need. The rows gain `estimator` (`"dsl"`) and `n_coded` (the
#' group's coded texts); `interval` is `"design"`; the print says how many
#' texts corrected the shares. `n_boot` is not used, nor are `smooth`,
#' `"em"` and `"acc"`. About 30 coded texts per group give a useful interval;
#' draw them stratified by the grouping for comparisons between groups.
#'
#' @section Topic measures:
#' Over the documents of a group (documents without tokens are left out, as
#' are documents whose group is `NA`):
#' - `"label share"`: the mean of the documents' label mixtures,
#'   P(label | document) as `doc_sentiment(fit, method = "mixture")` gives
#'   it (the mixture, because the topic measures below split it);
#' - `"pair share"`: the mean of P(label, topic | document);
#' - `"topic sentiment"` (reversed model only): P(label | topic) in the
#'   group, the pair share divided by the topic's share. In JST each label
#'   has its own topics, so a topic has no sentiment to compare across labels:
#'   "topic1" under "positive" and under "negative" are unrelated topics.
#'
#' @section Intervals:
#' Percentile intervals at `level` from `n_boot` resamples of the documents
#' within each group (drawn with R's generator, so that they repeat under
#' [set.seed()]). For prevalence every resample also refits the calibration,
#' and for a fit of several chains it takes its call from the chains in turn
#' (each chain's self-trained call has that chain's prior), so the interval
#' carries sampling, calibration and between-chain uncertainty (resamples
#' take documents of a group whose calibrated log-odds agree to 0.05 as one,
#' which makes them fast). It does not carry the call's bias, which does not
#' shrink with more documents: on real groupings the intervals often miss the
#' true shares, less often the true differences. The label shares of a fit of
#' several chains are averaged over the chains, with the spread of the
#' chains' values as interval (labels mean the same in every chain); the
#' other topic measures read the aligned chains combined (see
#' [topic_alignment()]), or `chain`. The column `interval` says which was
#' used.
#'
#' @section Vocabulary:
#' The self-trained call learns every word's weight from its confident calls,
#' so the words of a domain whose texts lean to one label learn that lean as
#' opinion, and groups that differ in vocabulary (sources, domains, or
#' mixtures of them) differ in the call by more than in opinion. Without
#' labels this bias cannot be measured, and the intervals do not carry it.
#' What can be measured is how much the groups' differences depend on it:
#' the call is taught again with its labels balanced within each of the
#' fit's topics (every teaching document weighted so that each label teaches
#' a topic with about equal weight; a document counts in its main topic),
#' which takes most of a topic's lean out of its words, and the groups'
#' differences are estimated from it as well. When some group's difference,
#' for some label, moves by more than 3 points, `sentiment_by()` warns (class
#' `velmora_warning_vocabulary`) that the levels may not be comparable, with
#' the figure (the warning condition keeps it as `change`).
#' The balanced call itself is not used: on labelled corpora of one domain it
#' cost up to 0.75 accuracy points, and on groups that were truly equal it
#' narrowed the spread of their shares by a quarter at most. On the
#' benchmark's groupings the change was 0.7 to 2.6 points where the call's
#' differences were closer to the truth than counting lexicon words, and 4.1
#' to 8.1 where they were further (see [velmora_benchmarks]); the way to
#' correct the levels is a hand-coded sample of the groups.
#'
#' @section Time:
#' With `time`, documents are grouped by calendar period (`unit`): day, week
#' (from Monday), month, quarter or year, within each group of `by` if given.
#' Every period from the first to the last gets its rows, and periods without
#' documents get `NA` estimates, so that their series break there. `smooth`
#' smooths each series over its periods with documents, weighting each by
#' its number of documents: `"moving_average"` over the `window` periods
#' centred on each (the periods that exist), `"loess"` by a local linear fit
#' with tricube weights over the nearest `span` share of the periods (loess
#' of degree 1, without its robustness steps). Estimates and every bootstrap
#' resample are smoothed alike, so the intervals are those of the smoothed
#' series.
#'
#' @section With sentimentr:
#' sentimentr has a `sentiment_by()` of texts. With both packages attached,
#' in either order, each serves its own input: a fit goes to velmora's (also
#' through sentimentr's generic, where the third argument given by position
#' is `data`), texts and sentimentr's sentences and results to sentimentr's.
#' `velmora::sentiment_by()` and `sentimentr::sentiment_by()` name either
#' one outright.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()], or the sentiment
#'   of new documents from [predict()][predict.velmora_fit] (of any size,
#'   scored in chunks or not): its prevalence by the groups of `data` is then
#'   estimated from the scores alone, as from the fit's own documents, without
#'   the texts (with the call the scores were made with; topic measures need
#'   the fit).
#' @param by The grouping, or `NULL` with `time`: a vector with one value per
#'   document of the fit (in the fit's order) or per row of `data`; the name
#'   of a column of `data`; or a one-sided formula over the columns of
#'   `data`, such as `~ source` or `~ source + format(date, "%Y")`.
#' @param data A data frame of document metadata, or `NULL`. Its rows are
#'   matched to the documents through the column named by `id`, or else
#'   through its row names when they are the ids.
#' @param id The column of `data` holding the document ids. A name that is
#'   not a column of `data` is refused, except the default `"doc_id"` for
#'   data with no column of ids: its row names are then read as the ids when
#'   they are (row names other than R's automatic numbers, some of which are
#'   documents of the fit), and otherwise (such as quanteda's `docvars()`)
#'   its rows must be the fit's documents in order; `NULL` says that they
#'   are. Rows whose id is not a document of the fit are refused, as is data
#'   whose ids sit in another column.
#' @param time A date or date-time variable (`Date` or `POSIXct`): a vector
#'   as for `by`, the name of a column of `data`, or a one-sided formula
#'   such as `~ created`.
#' @param unit The calendar unit of the periods: `"day"`, `"week"`,
#'   `"month"`, `"quarter"` or `"year"`. Given without `time`, it reads a
#'   column of dates in `by` as the time: `sentiment_by(fit, ~ date, data,
#'   unit = "month")` is `sentiment_by(fit, time = ~ date, data = data, unit =
#'   "month")`, and `~ source + date` groups by `source` over the months. Two
#'   columns of dates in `by` with `unit` are refused; name the time with
#'   `time =`.
#' @param measure One or more of `"prevalence"`, `"label share"`,
#'   `"pair share"` and `"topic sentiment"`. For `plot()` and `autoplot()`,
#'   the one to draw (by default the first of the result).
#' @param method The document call that prevalence is estimated from:
#'   `"self_trained"`, `"mixture"` or `"words"` (see [doc_sentiment()]).
#' @param estimator The prevalence estimator: `"pcc"`, `"em"`, `"acc"` or
#'   `"cc"` (see Prevalence).
#' @param smooth `"none"`, `"moving_average"` or `"loess"` (with `time`).
#' @param span,window The share of periods in each local fit of `"loess"`,
#'   and the number of periods averaged by `"moving_average"` (odd).
#' @param level The confidence level of the intervals.
#' @param n_boot Number of bootstrap resamples; 0 gives no bootstrap
#'   intervals.
#' @param coded Texts coded by hand, to correct prevalence with (see
#'   Corrected by coded texts): a data frame with `doc_id` and `sentiment`
#'   (one of the fit's labels per row), as [validation_sample()] returns it
#'   once filled in, with its `weight` and `stratum`. `NULL` (the default)
#'   leaves the estimates as they are.
#' @param chain For a fit of several chains, the chain to use: by default
#'   prevalence uses every chain's call, and the topic measures the aligned
#'   chains combined (see [topic_alignment()]).
#' @return A data frame of class `velmora_by` with one row per group (and
#'   period) and measure: the grouping columns (named after the variables, or
#'   `group`; a variable named like one of the columns below, such as
#'   `sentiment`, gets the suffix `_group`), `period` (with `time`: the first
#'   day of the period, a `Date`), `measure`, `sentiment`, `topic` (`NA`
#'   for label-level measures), `estimate`, `lower`, `upper`, `difference`,
#'   `difference_lower` and `difference_upper` (prevalence only: the group's
#'   share minus the share over all documents of the result, with its
#'   interval), `n_documents` (the documents of the group used) and
#'   `interval` (`"bootstrap"`, `"chains"` or `"none"`). It prints its first
#'   rows; `plot()` and, with ggplot2, `autoplot()` draw it: points with
#'   intervals by group, or lines with ribbons over time.
#' @references Saerens, M., Latinne, P. and Decaestecker, C. (2002).
#'   Adjusting the outputs of a classifier to new a priori probabilities: a
#'   simple procedure. *Neural Computation* 14(1), 21–41.
#'
#'   Bella, A., Ferri, C., Hernández-Orallo, J. and Ramírez-Quintana, M. J.
#'   (2010). Quantification via probability estimators. *IEEE International
#'   Conference on Data Mining*, 737–742.
#'
#'   Angelopoulos, A. N., Bates, S., Fannjiang, C., Jordan, M. I. and Zrnic, T.
#'   (2023). Prediction-powered inference. *Science* 382(6671), 669–674.
#'
#'   Egami, N., Hinck, M., Stewart, B. M. and Wei, H. (2023). Using imperfect
#'   surrogates for downstream inference: design-based supervised learning for
#'   social science applications of large language models. *Advances in
#'   Neural Information Processing Systems* 36.
#' @seealso [augment()][tidy.velmora_fit] to join document-level results to
#'   metadata.
#' @examples
#' set.seed(1)
#' fit <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 20, verbose = FALSE)
#' by_source <- sentiment_by(fit, ~ source, data = reviews, n_boot = 50)
#' by_source
#' plot(by_source)
#' topics <- sentiment_by(fit, ~ source, data = reviews, n_boot = 50,
#'   measure = c("label share", "topic sentiment"))
#' plot(topics, measure = "topic sentiment")
#' # A series: the reviews given made-up dates.
#' dates <- as.Date("2024-01-01") + seq_len(nrow(reviews)) %% 365
#' monthly <- sentiment_by(fit, time = dates, unit = "month", n_boot = 50)
#' plot(monthly)
#' @order 1
#' @export
sentiment_by <- function(fit, by = NULL, data = NULL, id = "doc_id", time = NULL,
                         unit = c("month", "day", "week", "quarter", "year"),
                         measure = "prevalence", method = c("self_trained", "mixture", "words"),
                         estimator = c("pcc", "em", "acc", "cc"),
                         smooth = c("none", "moving_average", "loess"), span = 0.75, window = 3,
                         level = 0.95, n_boot = 200, chain = NULL, coded = NULL) {
  call <- sys.call()
  unit_given <- !missing(unit)
  if (!missing(fit) && !inherits(fit, "velmora_fit") && sentimentr_input(fit)) {
    return(sentimentr_call(fit, call, parent.frame())$value)
  }
  fit <- summary_source(fit, call)
  reading <- read_fit(fit, call = call, chain = chain, checked = TRUE)
  if (is.null(by) && is.null(time)) {
    abort_input("`by` is missing; give a grouping of the documents, or a `time`.", call)
  }
  check_level(level, call)
  n_boot <- check_count(n_boot, "n_boot", min = 0, call = call)
  unit <- check_choice(unit, c("month", "day", "week", "quarter", "year"), "unit", call)
  chosen_method <- !missing(method)
  method <- check_choice(method, call_methods, "method", call)
  estimator <- check_choice(estimator, prevalence_estimators, "estimator", call)
  smooth <- check_choice(smooth, c("none", "moving_average", "loess"), "smooth", call)
  measure <- check_measures(measure, fit, call)
  if (smooth != "none") {
    if (is.null(time) && !unit_given) abort_input("`smooth` needs `time`: it smooths series over periods.", call)
    if (smooth == "loess") check_number(span, "span", 0, 1, open = c(TRUE, FALSE), call = call)
    if (smooth == "moving_average") {
      window <- check_count(window, "window", min = 1, call = call)
      if (window %% 2L == 0L) abort_input(sprintf("`window` must be odd, not %d.", window), call)
    }
  }
  if (!is.null(coded)) coded <- check_coded_by(coded, fit, measure, estimator, smooth, call)
  reading <- choose_call(reading, method, chosen_method, needed = "prevalence" %in% measure,
    fallback = "prevalence is estimated from the label mixture", measure = measure)
  method <- reading$method

  doc <- if (is.null(data)) seq_along(fit$documents) else document_rows(fit, data, id, missing(id), call)
  # A series holds every period from the first to the last, for every group.
  groups <- with_native_errors(
    document_groups(fit, by, time, unit, data, doc, call, dates_in_by = unit_given), call,
    what = "every period of every group's series", fix = "use a longer `unit`, or fewer groups")
  if (smooth != "none" && !groups$timed) {
    abort_input("`smooth` needs `time`: it smooths series over periods.", call)
  }
  keep <- !is.na(groups$index) & !empty_documents(fit)
  if (!any(keep)) {
    abort_input("No document with tokens has a group; check `by` and `time`.", call)
  }
  index <- groups$index[keep]
  G <- nrow(groups$keys)
  present <- sort(unique(index))
  # Groups are renumbered 1..G' over those with documents for the estimators.
  dense <- match(index, present)
  probs <- interval_probs(level)
  parts <- list()
  if ("prevalence" %in% measure && !is.null(coded)) {
    parts$prevalence <- coded_prevalence_part(reading, keep, dense, length(present), estimator,
      coded, level, group_names(groups$keys[present, , drop = FALSE]), call)
  } else if ("prevalence" %in% measure) {
    parts$prevalence <- with_native_errors(
      prevalence_part(reading, keep, dense, length(present), estimator, n_boot),
      call, what = "the bootstrap", fix = "use a smaller `n_boot`"
    )
  }
  topic_measures <- intersect(measure, c("label share", "pair share", "topic sentiment"))
  if (length(topic_measures) > 0L) {
    parts$topics <- with_native_errors(
      topic_part(reading, keep, dense, length(present), topic_measures, n_boot),
      call, what = "the bootstrap", fix = "use a smaller `n_boot`"
    )
  }
  smoother <- if (smooth != "none") {
    series_smoother(groups, present, tabulate(dense, length(present)), smooth, span, window)
  }
  rows <- with_native_errors(lapply(parts, function(part) {
    assemble_part(part, groups, present, tabulate(dense, length(present)), probs, smoother)
  }), call, what = "every period of every group's series", fix = "use a longer `unit`, or fewer groups")
  out <- do.call(rbind, rows)
  if (!is.null(coded)) out <- coded_columns(out, parts$prevalence, groups, present)
  change <- if (is.null(coded)) parts$prevalence$vocabulary_change
  if (!is.null(change) && change > vocabulary_tolerance) warn_vocabulary(change, "differences")
  key_cols <- names(groups$keys)
  ord <- do.call(order, c(unname(as.list(out[c(".group", ".row")]))))
  out <- out[ord, setdiff(names(out), c(".group", ".row")), drop = FALSE]
  rownames(out) <- NULL
  structure(out,
    class = c("velmora_by", "data.frame"), level = level, group_columns = groups$group_columns,
    time_column = if (groups$timed) "period", unit = if (groups$timed) unit,
    method = if ("prevalence" %in% measure) method,
    estimator = if ("prevalence" %in% measure) (if (is.null(coded)) estimator else "dsl"),
    smooth = smooth, slope = parts$prevalence$slope,
    coded = if (!is.null(coded)) coded_summary(parts$prevalence, estimator)
  )
}

# The columns of the result after the grouping columns.
by_columns <- c("period", "measure", "sentiment", "topic", "estimate", "lower", "upper",
                "difference", "difference_lower", "difference_upper", "interval", "n_documents")

by_measures <- c("prevalence", "label share", "pair share", "topic sentiment")

check_measures <- function(measure, fit, call) {
  shared <- !topics_per_label(fit)
  allowed <- if (shared) by_measures else setdiff(by_measures, "topic sentiment")
  if (!is.character(measure) || length(measure) == 0L || anyNA(measure) || !all(measure %in% by_measures)) {
    abort_input(sprintf("`measure` must be some of %s, not %s.", quote_words(allowed), describe_value(measure)), call)
  }
  if (!all(measure %in% allowed)) {
    abort_input(paste(
      "`measure = \"topic sentiment\"` needs a model whose labels share their topics",
      "(`jst_reversed()`): in JST each label has its own topics."
    ), call)
  }
  by_measures[by_measures %in% measure]
}

# The prevalence of every label the call gives probability to, per group,
# with the bootstrap draws (resamples x groups x labels) of the shares and of
# their differences from the share over all documents.
prevalence_part <- function(reading, keep, group, G, estimator, n_boot) {
  fit <- reading$fit
  chains <- if (is.null(reading$chain)) seq_len(reading$n) else reading$chain
  calls <- lapply(chains, function(k) {
    call_matrix(reading, if (reading$n > 1L) k)[keep, , drop = FALSE]
  })
  labels <- sort(unique(unlist(lapply(calls, prevalence_labels))))
  anchor <- read_lexicon_calls(reading)
  # The self-trained call's neutral label, if it has one.
  neutral <- if (reading$method == "self_trained") {
    neutral_label(fit$sentiments, match(polar_labels(fit), fit$sentiments))
  } else {
    NA
  }
  est <- prevalence_with_neutral(calls, group, G, anchor[keep], labels, estimator, n_boot, neutral)
  change <- NULL
  if (reading$method == "self_trained" && G > 1L) {
    balanced <- balanced_call(reading)
    if (!is.null(balanced)) {
      again <- prevalence_with_neutral(list(balanced[keep, , drop = FALSE]), group, G, anchor[keep],
        labels, estimator, 0L, neutral)
      change <- difference_change(est$difference, again$difference)
    }
  }
  frame <- data.frame(
    measure = factor("prevalence", levels = by_measures),
    sentiment = factor(fit$sentiments[labels], levels = fit$sentiments),
    topic = factor(NA, levels = fit$topics)
  )
  list(
    frame = frame, estimate = est$estimate, draws = est$draws,
    difference = est$difference, difference_draws = est$difference_draws,
    interval = if (n_boot > 0L) "bootstrap" else "none", slope = est$slope,
    vocabulary_change = change
  )
}

# The topic measures of every group, with their bootstrap draws; for a fit of
# several chains the label shares take the chains' values as draws instead.
topic_part <- function(reading, keep, group, G, measures, n_boot) {
  fit <- reading$fit
  shared <- !topics_per_label(fit)
  one <- read_topics(reading)
  pairs <- pair_probabilities(one)[keep, , drop = FALSE]
  frame <- measure_frame(fit, shared)
  chosen <- frame$measure %in% measures
  frame <- frame[chosen, , drop = FALSE]
  members <- split(seq_along(group), factor(group, levels = seq_len(G)))
  estimate <- t(vapply(members, function(docs) {
    group_measures(pairs[docs, , drop = FALSE], fit, shared)[chosen]
  }, numeric(sum(chosen))))
  estimate <- matrix(estimate, G)
  draws <- NULL
  if (n_boot > 0L) {
    tick <- progress_steps(n_boot * G, "bootstrap")
    draws <- array(NA_real_, c(n_boot, G, sum(chosen)))
    for (g in seq_len(G)) {
      draws[, g, ] <- bootstrap_measures(pairs[members[[g]], , drop = FALSE], fit, shared, n_boot, tick)[, chosen, drop = FALSE]
    }
  }
  interval <- rep(if (n_boot > 0L) "bootstrap" else "none", nrow(frame))
  share <- frame$measure == "label share"
  if (any(share) && is.null(reading$chain) && reading$n > 1L) {
    # Label shares: the chains' mean, and their values as the spread.
    per_chain <- vapply(seq_len(reading$n), function(k) {
      labels <- label_probabilities(read_chain(reading, k))[keep, , drop = FALSE]
      rowsum_groups(labels, group, G)
    }, matrix(0, G, length(fit$sentiments)))
    per_chain <- array(per_chain, c(G, length(fit$sentiments), n_chains(fit)))
    size <- tabulate(group, G)
    per_chain <- sweep(per_chain, 1L, size, "/")
    estimate[, share] <- apply(per_chain, c(1L, 2L), mean)
    chain_draws <- aperm(per_chain, c(3L, 1L, 2L))
    if (is.null(draws)) {
      draws <- array(NA_real_, c(n_chains(fit), G, sum(chosen)))
      draws[, , share] <- chain_draws
    } else {
      # Columns of different measures may hold different numbers of draws.
      draws <- list(boot = draws, chains = chain_draws, share = share)
    }
    interval[share] <- "chains"
  }
  list(frame = frame, estimate = estimate, draws = draws, interval = interval)
}

# The rows of one part: every group (and period) of `groups`, those without
# documents with NA, the estimates (smoothed by `smoother`) and their
# percentile intervals.
assemble_part <- function(part, groups, present, sizes, probs, smoother) {
  M <- nrow(part$frame)
  G <- nrow(groups$keys)
  # A local linear fit can leave the range of a share (or of a difference of
  # shares) at the ends of a series; it is kept within it.
  smoothed <- function(x, low = 0) {
    if (is.null(smoother)) x else pmin(pmax(smoother(x), low), 1)
  }
  full <- function(x, low = 0) {
    out <- matrix(NA_real_, G, M)
    out[present, ] <- smoothed(matrix(x, length(present)), low)
    out
  }
  bounds <- function(draws, low = 0) {
    if (is.null(draws)) return(list(lower = matrix(NA_real_, G, M), upper = matrix(NA_real_, G, M)))
    if (is.list(draws)) {
      a <- bounds(draws$boot)
      b <- bounds(draws$chains)
      a$lower[, draws$share] <- b$lower
      a$upper[, draws$share] <- b$upper
      return(a)
    }
    k <- dim(draws)[3L]
    lower <- upper <- matrix(NA_real_, length(present), k)
    smoothed_draws <- draws
    if (!is.null(smoother)) {
      for (b in seq_len(dim(draws)[1L])) smoothed_draws[b, , ] <- smoothed(matrix(draws[b, , ], length(present)), low)
    }
    q <- apply(smoothed_draws, c(2L, 3L), stats::quantile, probs = probs, names = FALSE, na.rm = TRUE)
    lower <- matrix(NA_real_, G, k)
    upper <- matrix(NA_real_, G, k)
    lower[present, ] <- q[1L, , ]
    upper[present, ] <- q[2L, , ]
    list(lower = lower, upper = upper)
  }
  estimate <- full(part$estimate)
  ci <- bounds(part$draws)
  if (!is.null(part$bounds)) {
    ci <- list(lower = full(part$bounds$lower), upper = full(part$bounds$upper))
    part$difference_draws <- NULL
  }
  difference <- if (!is.null(part$difference)) full(part$difference, -1) else matrix(NA_real_, G, M)
  diff_ci <- if (!is.null(part$bounds)) {
    list(lower = full(part$bounds$difference_lower, -1), upper = full(part$bounds$difference_upper, -1))
  } else if (!is.null(part$difference_draws)) {
    bounds(part$difference_draws, -1)
  } else {
    list(lower = matrix(NA_real_, G, M), upper = matrix(NA_real_, G, M))
  }
  n_documents <- integer(G)
  n_documents[present] <- sizes
  interval <- matrix(rep_len(part$interval, M), G, M, byrow = TRUE)
  interval[n_documents == 0L, ] <- "none"
  # One block of M rows per group, built at once: a series of many periods
  # has as many groups.
  g <- rep(seq_len(G), each = M)
  flat <- function(m) c(t(m))
  out <- part$frame[rep(seq_len(M), times = G), , drop = FALSE]
  out$estimate <- flat(estimate)
  out$lower <- flat(ci$lower)
  out$upper <- flat(ci$upper)
  out$difference <- flat(difference)
  out$difference_lower <- flat(diff_ci$lower)
  out$difference_upper <- flat(diff_ci$upper)
  out$n_documents <- n_documents[g]
  out$interval <- flat(interval)
  out$.group <- g
  out$.row <- rep(seq_len(M) + match(as.character(part$frame$measure[1L]), by_measures) * 1e6, times = G)
  cbind(groups$keys[g, , drop = FALSE], out, row.names = NULL)
}

# Which measures a fit gets, one row each, in the order of group_measures().
measure_frame <- function(fit, shared) {
  n_labels <- length(fit$sentiments)
  n_topics <- length(fit$topics)
  n_pairs <- n_labels * n_topics
  measure <- c(
    rep("label share", n_labels), rep("pair share", n_pairs),
    if (shared) rep("topic sentiment", n_pairs)
  )
  sentiment <- c(
    fit$sentiments, rep(fit$sentiments, each = n_topics),
    if (shared) rep(fit$sentiments, each = n_topics)
  )
  topic <- c(rep(NA, n_labels), rep(fit$topics, n_labels), if (shared) rep(fit$topics, n_labels))
  data.frame(
    measure = factor(measure, levels = by_measures),
    sentiment = factor(sentiment, levels = fit$sentiments),
    topic = factor(topic, levels = fit$topics),
    stringsAsFactors = FALSE
  )
}

# The measures of one group from the column sums of its pair probabilities
# (documents x label-topic pairs, labels slowest) over its n documents.
measures_from_sums <- function(sums, n, fit, shared) {
  n_topics <- length(fit$topics)
  pair <- sums / n
  label <- colSums(matrix(pair, nrow = n_topics))
  if (!shared) {
    return(c(label, pair))
  }
  by_topic <- matrix(pair, nrow = n_topics)
  c(label, pair, as.vector(by_topic / rowSums(by_topic)))
}

group_measures <- function(pairs, fit, shared) {
  measures_from_sums(colSums(pairs), nrow(pairs), fit, shared)
}

# Bootstrap over the documents of one group: each resample is a multinomial
# count of the documents, drawn with R's generator. Returns the resamples x
# measures matrix.
bootstrap_measures <- function(pairs, fit, shared, n_boot, tick = function(...) NULL) {
  n <- nrow(pairs)
  # Resamples in blocks, to keep the n x block weight matrix small.
  block <- max(1L, min(n_boot, floor(5e6 / n)))
  draws <- NULL
  done <- 0L
  while (done < n_boot) {
    b <- min(block, n_boot - done)
    weights <- stats::rmultinom(b, n, rep(1, n))
    sums <- crossprod(weights, pairs)
    draws <- rbind(draws, t(apply(sums, 1L, measures_from_sums, n = n, fit = fit, shared = shared)))
    done <- done + b
    tick(amount = b)
  }
  draws
}

# The columns of a grouping variable given as a vector, a column name or a
# one-sided formula over `data`; `n` values (one per row of `data`, or per
# document of the fit without data).
grouping_frame <- function(x, arg, data, D, call) {
  if (inherits(x, "formula") || (is.character(x) && length(x) == 1L && !is.null(data))) {
    if (is.null(data)) {
      abort_input(sprintf("A formula in `%s` needs `data`, the data frame it refers to.", arg), call)
    }
    if (is.character(x)) {
      if (!x %in% names(data)) {
        abort_input(sprintf("`data` has no column \"%s\" to %s.", x,
          if (arg == "by") "group by" else "read the time from"), call)
      }
      frame <- data[x]
    } else {
      if (length(x) != 2L) {
        abort_input(sprintf("`%s` must be a one-sided formula such as `~ source`.", arg), call)
      }
      frame <- tryCatch(
        stats::model.frame(x, data, na.action = stats::na.pass),
        error = function(e) abort_input(sprintf("`%s` can't be evaluated in `data`: %s", arg, conditionMessage(e)), call)
      )
    }
    return(as.data.frame(frame, stringsAsFactors = FALSE, optional = TRUE))
  }
  if (!is.atomic(x) || !is.null(dim(x)) || length(x) == 0L) {
    abort_input(sprintf(paste(
      "`%s` must be a vector of %s, a column name of `data` or a formula,",
      "not %s."
    ), arg, if (arg == "by") "groups" else "dates", describe_value(x)), call)
  }
  n <- if (is.null(data)) D else nrow(data)
  if (length(x) != n) {
    abort_input(sprintf(
      "`%s` must have one value per %s (%s), not %s.", arg,
      if (is.null(data)) "document of the fit" else "row of `data`",
      format_count(n), format_count(length(x))
    ), call)
  }
  stats::setNames(data.frame(x, stringsAsFactors = FALSE), if (arg == "by") "group" else "period")
}

# The group of every document of the fit: `index` (an integer per document,
# NA for none) into `keys` (a data frame with one row per group: the grouping
# columns, then `period` with a time). With a time, every group has every
# period from the first to the last.
document_groups <- function(fit, by, time, unit, data, doc, call, dates_in_by = FALSE) {
  D <- length(fit$documents)
  frame <- if (!is.null(by)) grouping_frame(by, "by", data, D, call)
  when <- if (!is.null(time)) grouping_frame(time, "time", data, D, call)
  # With a `unit` and no `time`, a column of dates in `by` is the time: one
  # group per day would ignore the unit.
  if (dates_in_by && is.null(when) && !is.null(frame)) {
    dated <- vapply(frame, inherits, TRUE, c("Date", "POSIXt"))
    if (sum(dated) > 1L) {
      abort_input(sprintf(paste(
        "`by` holds %d columns of dates (%s) and `unit` is given; name the one that is the time",
        "with `time =`, such as `time = ~ %s`."
      ), sum(dated), quote_words(names(frame)[dated]), names(frame)[dated][1L]), call)
    }
    if (any(dated)) {
      when <- frame[dated]
      frame <- if (all(dated)) NULL else frame[!dated]
    }
  }
  # A grouping column named like a column of the result (the bundled reviews'
  # `sentiment`) would give the result two columns of that name.
  if (!is.null(frame)) {
    taken <- names(frame) %in% by_columns
    names(frame)[taken] <- paste0(names(frame)[taken], "_group")
  }
  group_columns <- names(frame)
  rows <- if (is.null(data)) D else nrow(data)
  key <- if (is.null(frame)) {
    factor(rep("all", rows))
  } else {
    interaction(lapply(frame, factor), drop = TRUE, lex.order = TRUE)
  }
  first <- match(levels(key), key)
  keys <- if (is.null(frame)) data.frame(row.names = 1L) else frame[first, , drop = FALSE]
  rownames(keys) <- NULL
  row_index <- as.integer(key)
  if (!is.null(when)) {
    if (ncol(when) != 1L) abort_input("`time` must give one variable, a date or date-time.", call)
    period <- calendar_period(when[[1L]], unit, call)
    grid <- period_grid(period, unit)
    p <- match(period, grid)
    G0 <- nrow(keys)
    keys <- cbind(keys[rep(seq_len(G0), each = length(grid)), , drop = FALSE],
      period = rep(grid, times = G0))
    rownames(keys) <- NULL
    row_index <- ifelse(is.na(row_index) | is.na(p), NA_integer_, (row_index - 1L) * length(grid) + p)
  }
  index <- rep(NA_integer_, D)
  matched <- !is.na(doc)
  index[doc[matched]] <- row_index[matched]
  list(index = index, keys = keys, group_columns = group_columns, timed = !is.null(when))
}

#' @rdname sentiment_by
#' @order 4
#' @param n Number of rows to print.
#' @export
print.velmora_by <- function(x, n = 10, ...) {
  call <- sys.call()
  # A selection of its columns prints too, with what it still has.
  check_by_result(x, "x", call, columns = FALSE)
  n <- check_count(n, "n", min = 1, call = call)
  level <- attr(x, "level")
  groups <- intersect(attr(x, "group_columns"), names(x))
  n_groups <- if (length(groups)) nrow(unique(as.data.frame(x)[groups])) else 1L
  what <- c(
    if (length(groups)) count_noun(n_groups, "group"),
    if (!is.null(attr(x, "time_column")) && "period" %in% names(x)) {
      sprintf("%s by %s", count_noun(length(unique(x$period)), "period"), attr(x, "unit"))
    }
  )
  cat(sprintf("<velmora sentiment by %s> %s; intervals at %s%%\n",
    if (is.null(attr(x, "time_column"))) "group" else "period",
    paste(what, collapse = ", "), format(100 * level)))
  coded <- attr(x, "coded")
  if (!is.null(attr(x, "method")) && is.list(coded)) {
    cat(coded_header(coded, attr(x, "method")), sep = "\n")
  } else if (!is.null(attr(x, "method"))) {
    cat(sprintf(
      "# prevalence: estimator \"%s\" over the call of doc_sentiment(method = \"%s\"); its level is the call's own, read `difference`\n",
      attr(x, "estimator"), attr(x, "method")
    ))
  }
  if (!identical(attr(x, "smooth"), "none") && !is.null(attr(x, "smooth"))) {
    cat(sprintf("# smoothed: %s\n", attr(x, "smooth")))
  }
  shown <- unclass_by(x)
  passing_dots(print(utils::head(shown, n), ...), list(...), "print()", call)
  if (nrow(shown) > n) {
    cat(sprintf("# ... with %s more rows\n", format_count(nrow(shown) - n)))
  }
  invisible(x)
}

# What the methods of a result of sentiment_by() read of it: its attributes
# and, for plots (`columns`), its columns.
check_by_result <- function(x, arg, call, columns = TRUE) {
  check_result(x, arg, "sentiment_by",
    parts = if (columns) list(measure = "labels", sentiment = "labels", estimate = "numbers",
      lower = "numbers", upper = "numbers", n_documents = "numbers"),
    attrs = list(level = "share", group_columns = "strings", time_column = "string",
      unit = "string", method = "string", estimator = "string", smooth = "string"),
    optional = c("level", "group_columns", "time_column", "unit", "method", "estimator", "smooth"),
    rows = columns, call = call
  )
  if (!columns) {
    return(x)
  }
  missing_groups <- setdiff(attr(x, "group_columns"), names(x))
  if (length(missing_groups) > 0L) {
    abort_input(sprintf(
      "`%s` is not a complete result of sentiment_by(): it has no grouping column %s.",
      arg, quote_words(missing_groups)
    ), call)
  }
  if (!is.null(attr(x, "time_column"))) {
    check_result(x, arg, "sentiment_by", parts = list(period = "date"),
      attrs = list(unit = "string"), call = call)
  }
  # Prevalence panels are titled by its estimator and call.
  if ("prevalence" %in% as.character(x$measure)) {
    check_result(x, arg, "sentiment_by", attrs = list(method = "string", estimator = "string"),
      call = call)
  }
  if (!any(by_measures %in% as.character(x$measure))) {
    abort_input(sprintf(
      "`%s` is not a complete result of sentiment_by(): its column `measure` has none of %s.",
      arg, quote_words(by_measures)
    ), call)
  }
  x
}

unclass_by <- function(x) {
  for (a in c("level", "group_columns", "time_column", "unit", "method", "estimator", "smooth", "slope", "coded")) {
    attr(x, a) <- NULL
  }
  class(x) <- "data.frame"
  x
}

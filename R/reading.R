# One reading of a fit per user call. A verb checks its fit once and builds a
# reading of it (`read_fit()`), and reads everything through it:
# - which chains: the chain asked for (`chain`), or all of them. The chains'
#   topics are matched to chain 1's (R/align.R), so a topic means the same
#   in every chain; the topic-level results of several chains read their
#   estimates averaged (`read_topics()`), with the range of the chains'
#   values (`chain_range()`), and the label-level results the chains'
#   averages that the fit keeps (`fit$combined`), labels meaning the same in
#   every chain;
# - which document call: the method asked for, or the default, the first of
#   `call_methods`; a fit whose lexicon gives terms to fewer than two labels
#   teaches no classifier, so a verb left at its default then shows the
#   mixture and says so, once (`resolve_call()`); the call's probabilities
#   come from `call_probabilities()`, the one place that computes them.
# A reading memoises what it computes (the aligned chains, their average,
# each chain's classifier), so that a verb that reads a
# part several times computes it once. It lives for one call: a fit is plain
# data and keeps none of it.

# The document calls, the default first. Every verb that takes `method`
# writes this vector as its default (a test holds them to it).
call_methods <- c("self_trained", "mixture", "words")

# The reading of `fit` (checked here, as the argument `arg` of the user's
# `call`) for `chain` (NULL: all chains) and, when the verb shows a document
# call, `method` (`chosen`: given by the user, not left at its default; see
# resolve_call() for `needed`, `conditional` and `fallback`).
read_fit <- function(fit, arg = "fit", call = NULL, chain = NULL, method = NULL, chosen = FALSE,
                     needed = TRUE, conditional = FALSE, fallback = "showing the label mixture",
                     checked = FALSE) {
  # `checked`: the verb checked the fit already.
  if (!checked) check_fit(fit, arg, call)
  n <- n_chains(fit)
  if (!is.null(chain)) chain <- check_chain(chain, n, call)
  reading <- list(fit = fit, chain = chain, n = n, call = call, method = NULL,
                  cache = new.env(parent = emptyenv()))
  if (!is.null(method)) {
    reading$method <- resolve_call(fit, method, chosen, needed, conditional, fallback, call)
  }
  reading
}

# The reading with its call chosen (see resolve_call()), for a verb that
# learns what it shows only after the fit is checked.
# Scores of new documents (a "velmora_scored" stand-in, R/scoring.R) have
# the call they were made with, and only sentiment (`measure`: what the verb
# reads of them).
choose_call <- function(reading, method, chosen, needed = TRUE, conditional = FALSE,
                        fallback = "showing the label mixture", measure = "sentiment") {
  reading$method <- if (is_scored(reading$fit)) {
    scored_method(reading$fit, method, chosen, measure, reading$call)
  } else {
    resolve_call(reading$fit, method, chosen, needed, conditional, fallback, reading$call)
  }
  reading
}

# Which call a verb shows. A method given by the user is the one shown. Left
# at its default, the call is the first of `call_methods`, unless the verb
# reads probabilities conditional on a topic, or topics (`conditional`),
# which only the mixture gives, or unless the fit's lexicon gives terms to
# fewer than two labels: then the mixture, with the message `fallback` (what
# the verb shows instead) when the verb reads the call at all (`needed`).
resolve_call <- function(fit, method, chosen, needed, conditional, fallback, call) {
  method <- check_choice(method, call_methods, "method", call)
  if (chosen) {
    if (needed && method == "self_trained") check_classifier(fit, call)
    return(method)
  }
  if (conditional) {
    return("mixture")
  }
  if (needed && method == "self_trained" && length(polar_labels(fit)) < 2L) {
    say_mixture_fallback(fallback)
    return("mixture")
  }
  method
}

# A self-trained call asked for needs lexicon terms of two labels or more.
check_classifier <- function(fit, call) {
  polar <- polar_labels(fit)
  if (length(polar) < 2L) abort_no_classifier(if (length(polar)) polar else "none", call)
}

abort_no_classifier <- function(labels, call) {
  abort_input(paste0(
    "`method = \"self_trained\"` needs lexicon terms of at least two labels; ",
    "the fit has them for ", labels, ". Use `method = \"mixture\"`."
  ), call)
}

# The message of a verb that falls back to the label mixture because the
# fit's lexicon teaches no classifier; `what` says what the mixture then gives.
say_mixture_fallback <- function(what = "showing the label mixture") {
  message(
    "The fit's lexicon gives terms to fewer than two labels, so there is nothing to ",
    "teach a classifier; ", what, " (`method = \"mixture\"`)."
  )
}

# A part of the reading, computed once by `make()`.
remember <- function(reading, key, make) {
  cache <- reading$cache
  if (!exists(key, envir = cache, inherits = FALSE)) assign(key, make(), envir = cache)
  get(key, envir = cache, inherits = FALSE)
}

# The fit's token counts as a documents x terms matrix. Made anew each time
# (it is quick), so that a reading does not hold it while the verb works on.
read_tokens <- function(reading) fit_tokens(reading$fit)

# The fit with the chains' topics matched to chain 1's (see fit_alignment()).
aligned_fit <- function(reading) remember(reading, "aligned", function() fit_alignment(reading$fit))

# Chain `k` alone, as a one-chain fit, its topics matched to chain 1's.
read_chain <- function(reading, k) {
  if (reading$n == 1L) {
    return(reading$fit)
  }
  remember(reading, paste0("chain", k), function() chain_fit(aligned_fit(reading), k))
}

# Every chain alone, as one-chain fits with their topics matched.
read_chains <- function(reading) lapply(seq_len(reading$n), function(k) read_chain(reading, k))

# What the topic-level results read: chain `chain`, or (NULL) the chains'
# estimates averaged, their topics matched, with the chains themselves as
# `aligned_chains` for the ranges (chain_range()). A one-chain fit is read as
# it is.
read_topics <- function(reading, chain = reading$chain) {
  if (!is.null(chain)) {
    return(read_chain(reading, chain))
  }
  if (reading$n < 2L) {
    return(reading$fit)
  }
  remember(reading, "combined", function() {
    chains <- read_chains(reading)
    one <- chains[[1L]]
    for (name in estimate_names) {
      one[[name]] <- average(lapply(chains, `[[`, name))
    }
    one$aligned_chains <- chains
    one
  })
}

# The smallest and largest value among the aligned chains of `values(fit)`
# for a fit read by read_topics() without a chain; NULL for one chain.
chain_range <- function(fit, values) {
  if (is.null(fit$aligned_chains)) {
    return(NULL)
  }
  range_over(lapply(fit$aligned_chains, values))
}

# The elementwise range of equally shaped values (one per chain).
range_over <- function(each) list(lower = Reduce(pmin, each), upper = Reduce(pmax, each))

# The quantiles that bound an interval at `level`.
interval_probs <- function(level) c((1 - level) / 2, 1 - (1 - level) / 2)

average <- function(xs) Reduce(`+`, xs) / length(xs)

# P(label | document), D x S with the labels in the fit's order, under the
# reading's call (`reading$method`), as chain `chain` reads it (NULL: the
# chains together). Without `new`, of the fit's own documents; `new` (as
# new_tokens() gives it: `tokens` over the fit's vocabulary and `documents`)
# scores other documents with what the call learned from the fit. `topic`
# conditions the mixture or the word score on one topic.
#
# This is the one place where a call is computed for the fit's documents;
# new documents are scored with the same model (call_model(), call_scores())
# by predict()'s scorer (R/scoring.R). Scores of new documents read as a
# fit's give the probabilities they were made with.
call_probabilities <- function(reading, chain = reading$chain, new = NULL, topic = NULL) {
  if (is_scored(reading$fit)) {
    return(reading$fit$probs)
  }
  method <- reading$method
  if (method %in% learned_calls) {
    tokens <- if (is.null(new)) read_tokens(reading) else new$tokens
    outside <- if (is.null(new)) fit_outside_lexicon(reading$fit) else new$outside
    return(call_scores(method, call_model(reading, chain), tokens, outside))
  }
  switch(method,
    mixture = mixture_call(reading, chain, topic),
    words = words_call(reading, chain, new, topic)
  )
}

# The calls learned from the fit's documents: each has a model, learned once
# from the fit (call_model()), which scores any documents' tokens
# (call_scores()): the fit's own, or new ones on a worker that has the model
# and not the fit. A new call of this kind is a name here and in
# `call_methods` (first, to be the default) and a branch in each of the two.
learned_calls <- "self_trained"

# The model of the reading's call for chain `chain` (NULL: the chains
# together), learned once per reading. The self-trained call (the default;
# R/self_trained.R): the classifier learned from the fit's documents, with
# the labels' shares of the corpus tokens under the chain (or the chains
# combined) as its prior.
call_model <- function(reading, chain = reading$chain) {
  method <- reading$method
  remember(reading, paste0(method, "_model", if (is.null(chain)) "" else chain), function() {
    switch(method,
      self_trained = fit_self_trained_model(reading$fit, chain, reading$call)
    )
  })
}

# D x S matrix of P(label | document) of documents with counts `tokens` over
# the fit's vocabulary under a learned call's model; labels the call does
# not give get probability 0. It draws no random numbers.
# `outside` (D x S, or NULL) counts the documents' lexicon words that the
# fit's vocabulary does not have (R/neutral.R).
call_scores <- function(method, model, tokens, outside = NULL) {
  switch(method,
    self_trained = self_trained_scores(model, tokens, outside)
  )
}

# The lexicon's call of every document of the fit (R/prevalence.R), or the
# one that scores of new documents keep.
read_lexicon_calls <- function(reading) {
  fit <- reading$fit
  if (is_scored(fit)) {
    return(fit$lexicon)
  }
  remember(reading, "lexicon_calls", function() {
    lexicon_calls(presence(read_tokens(reading)), lexicon_term_labels(fit), length(fit$sentiments))
  })
}

# call_probabilities() as a documents x labels matrix whose columns are
# named by the labels, as the columns of doc_sentiment() are.
call_matrix <- function(reading, chain = reading$chain) {
  probs <- call_probabilities(reading, chain)
  dimnames(probs) <- list(NULL, reading$fit$sentiments)
  probs
}

# The model's label mixture of the fit's documents: for several chains read
# together, the chains' average the fit keeps.
mixture_call <- function(reading, chain, topic = NULL) {
  fit <- reading$fit
  if (is.null(topic) && is.null(chain) && reading$n > 1L) {
    return(fit$combined$sentiment)
  }
  label_probabilities(read_topics(reading, chain), topic)
}

# The word score (a naive Bayes classifier over the fit's label-level word
# distributions). The fit's own documents, read over several chains, are
# scored by the chains' averaged distributions the fit keeps; new documents
# by every chain, the scores averaged.
words_call <- function(reading, chain, new = NULL, topic = NULL) {
  fit <- reading$fit
  several <- is.null(topic) && is.null(chain) && reading$n > 1L
  if (is.null(new)) {
    if (several) {
      return(word_scores(fit$combined$words, label_weights(fit$combined$sentiment, fit$doc_length),
        read_tokens(reading), fit$documents))
    }
    return(word_label_probabilities(read_topics(reading, chain), read_tokens(reading),
      fit$documents, topic))
  }
  if (several) {
    return(average(lapply(read_chains(reading), function(one) {
      word_label_probabilities(one, new$tokens, new$documents)
    })))
  }
  word_label_probabilities(read_topics(reading, chain), new$tokens, new$documents, topic)
}

# The chains of a fit, read one at a time. A fit of several chains is chain
# 1's fit plus `chains`: each chain's log-likelihood and seconds and, for
# chains 2, ..., its estimates (chain 1's are the fit's own, stored once).

n_chains <- function(fit) if (is.null(fit[["chains"]])) 1L else length(fit[["chains"]])

# The fit of chain `chain` alone, as a one-chain fit.
chain_fit <- function(fit, chain = 1L, call = NULL) {
  n <- n_chains(fit)
  chain <- check_chain(chain, n, call)
  if (n == 1L) {
    return(fit)
  }
  one <- fit
  one[estimate_names] <- chain_estimates(fit, chain)
  one$chains <- NULL
  one$combined <- NULL
  one$alignment <- NULL
  one$settings$chains <- NULL
  one
}

# The estimates of chain `k` of a fit of several chains: those its `chains`
# hold, or, for chain 1, the fit's own (a fit stores them once, but an older
# or edited one may hold them in `chains[[1]]` too).
chain_estimates <- function(fit, k) {
  stored <- fit$chains[[k]]
  out <- lapply(estimate_names, function(e) if (k == 1L && is.null(stored[[e]])) fit[[e]] else stored[[e]])
  stats::setNames(out, estimate_names)
}

# What a plot of a fit of several chains shows, for its title.
chain_note <- function(fit, chain, averaged) {
  n <- n_chains(fit)
  if (n == 1L) {
    return("")
  }
  if (is.null(chain)) {
    return(sprintf(if (averaged) ", averaged over %d chains" else ", %d aligned chains combined", n))
  }
  sprintf(", chain %d of %d", as.integer(chain), n)
}

# `measure` (logLik or perplexity) of one chain of `fit`, or of each chain as
# a named vector; a log-likelihood keeps its class and attributes.
per_chain <- function(fit, chain, call, measure, ...) {
  n <- n_chains(fit)
  chains <- if (is.null(chain)) seq_len(n) else check_chain(chain, n, call)
  values <- lapply(chains, function(k) measure(chain_fit(fit, k), ...))
  out <- vapply(values, as.numeric, numeric(1))
  if (is.null(chain)) names(out) <- names(fit$chains)
  attributes(out) <- c(attributes(out), attributes(values[[1L]])[c("nobs", "df", "class")])
  out
}

# The alignment table of a fit of several chains: the one stored by the fit,
# or (for a fit made before chains were aligned) one computed now, together
# with the chains put in order.
fit_alignment <- function(fit) {
  if (n_chains(fit) < 2L || !is.null(fit$alignment)) {
    return(fit)
  }
  fits <- lapply(seq_len(n_chains(fit)), function(k) chain_fit(fit, k))
  aligned <- align_fits(fits)
  for (k in seq_along(fits)[-1L]) {
    fit$chains[[k]][estimate_names] <- aligned$fits[[k]][estimate_names]
  }
  fit$alignment <- aligned$alignment
  fit
}

# Fitting one setting: the checks, the coerced input and the priors that make
# a chain's task, and the call of the routine.

# Checks the settings, coerces the matrix and matches the lexicon: returns the
# `task` that a chain samples and the function that `build`s the fit from the
# routine's result.
prepare_fit <- function(model, x, lexicon, n_topics, sentiments, n_iter, update_every,
                        alpha, beta, gamma, glob, ignore_case, verbose, call, error_call,
                        text = "text", doc_id = "doc_id") {
  # missing() sees through the caller's argument of the same name.
  if (missing(lexicon)) {
    abort_missing_lexicon(error_call)
  }
  int_max <- .Machine$integer.max
  n_topics <- check_count(n_topics, "n_topics", min = 1, call = error_call)
  sentiments <- check_sentiments(sentiments, call = error_call)
  if (as.double(n_topics) * length(sentiments) > int_max) {
    abort_input(sprintf(
      "`n_topics` times the number of `sentiments` must not exceed %s.", format_count(int_max)
    ), error_call)
  }
  # One limit for both models, low enough for every routine's iteration count.
  n_iter <- check_count(n_iter, "n_iter", min = 0, max = int_max - 1, call = error_call)
  update_every <- check_count(update_every, "update_every", min = 0, call = error_call)
  alpha <- check_prior(alpha, "alpha", error_call)
  beta <- check_prior(beta, "beta", error_call)
  gamma <- check_prior(gamma, "gamma", error_call)
  glob <- check_flag(glob, "glob", error_call)
  ignore_case <- check_flag(ignore_case, "ignore_case", error_call)
  verbose <- check_flag(verbose, "verbose", error_call)

  entries <- as_lexicon_entries(lexicon, error_call)
  input <- fit_input(x, text, doc_id, "x", error_call)
  dtm <- as_dtm(input$x, "x", error_call)
  pipeline <- input$pipeline
  if (!is.null(pipeline)) pipeline$vocabulary <- colnames(dtm)
  lex <- match_lexicon(entries, colnames(dtm), sentiments, glob, ignore_case, error_call)
  report_lexicon(lex, given = !is.null(lexicon), verbose = verbose)
  outside <- outside_lexicon_counts(input$dropped, entries, sentiments, glob, ignore_case)

  priors <- derive_priors(model, dtm, length(sentiments), n_topics, alpha, beta, gamma)
  check_prior_range(priors, length(sentiments), n_topics, ncol(dtm), length(lex$words) > 0L,
    call = error_call
  )
  # Counted once: the kept tokens and their sums per document go into the fit.
  tokens <- compact_tokens(dtm)
  doc_length <- token_row_sums(tokens)
  warn_empty_documents(doc_length, "x")
  list(
    task = list(
      model = model, dtm = dtm, lex = lex, n_sentiments = length(sentiments),
      n_topics = n_topics, n_iter = n_iter, update_every = update_every, priors = priors,
      verbose = verbose
    ),
    build = function(raw) {
      fit <- new_velmora_fit(
        raw, model,
        dtm = dtm, lex = lex, sentiments = sentiments,
        settings = list(
          n_topics = n_topics, n_iter = n_iter, update_every = update_every, glob = glob,
          ignore_case = ignore_case
        ),
        priors = priors, call = call, tokens = tokens, doc_length = doc_length
      )
      if (is.null(fit)) return(invisible(NULL))
      # The pipeline reads new texts for predict(); the texts are there to be read.
      fit$pipeline <- pipeline
      fit$texts <- input$texts
      # The lexicon terms the vocabulary dropped as rare, per document (R/neutral.R).
      fit$outside_lexicon <- outside
      fit
    }
  )
}

# The engine's defaults, derived here so that the fit can report the values it
# used; they are passed to the engine explicitly.
derive_priors <- function(model, dtm, n_sentiments, n_topics, alpha, beta, gamma) {
  ave_length <- sum(trunc(Matrix::rowSums(dtm))) / nrow(dtm)
  defaults <- model_description(model)$default_priors(ave_length, n_sentiments, n_topics)
  list(
    alpha = if (is.null(alpha)) defaults$alpha else alpha,
    beta = if (is.null(beta)) defaults$beta else beta,
    gamma = if (is.null(gamma)) defaults$gamma else gamma
  )
}

# A document without tokens has nothing for the sampler to assign: its
# mixtures are the prior's, so the fit names no label or topic for it.
warn_empty_documents <- function(doc_length, arg) {
  n_empty <- sum(doc_length == 0L)
  if (n_empty > 0L) {
    warn_velmora("velmora_warning_empty_documents", sprintf(paste(
      "%s of the %s documents of `%s` %s no tokens; %s most likely label and",
      "topic are NA in doc_sentiment() and doc_topics()."
    ), format_count(n_empty), format_count(length(doc_length)), arg,
    if (n_empty == 1) "has" else "have", if (n_empty == 1) "its" else "their"))
  }
  invisible(n_empty)
}

run_sampler <- function(model, dtm, lex, n_sentiments, n_topics, n_iter,
                        update_every, priors, verbose) {
  kind <- model_description(model)
  sample <- function() {
    kind$routine(
      dtm, lex$words, lex$labels, as.integer(n_sentiments),
      as.integer(n_topics), as.integer(kind$num_iters(n_iter)), as.integer(update_every),
      priors$alpha, priors$beta, priors$gamma
    )
  }
  if (verbose) {
    return(sample())
  }
  quietly(sample())
}

# Runs `expr` with R's message stream (where the progress bar is drawn) sent to
# the null device, then gives the stream back to whatever held it before. An
# error is caught and raised again once the stream is back, so that its message
# is not lost in the sink.
quietly <- function(expr) {
  previous <- sink.number(type = "message")
  sink_to <- file(nullfile(), open = "wt")
  sink(sink_to, type = "message")
  restored <- FALSE
  restore <- function() {
    if (!restored) {
      if (previous == 2L) {
        sink(type = "message")
      } else {
        sink(getConnection(previous), type = "message")
      }
      close(sink_to)
      restored <<- TRUE
    }
  }
  on.exit(restore())
  # Warnings are held back too: under options(warn = 1) they would be printed
  # into the sink at once and never seen.
  held <- list()
  result <- withCallingHandlers(
    tryCatch(expr, error = function(e) e),
    warning = function(w) {
      held[[length(held) + 1L]] <<- w
      invokeRestart("muffleWarning")
    }
  )
  restore()
  for (w in held) warning(w)
  if (inherits(result, "error")) {
    stop(result)
  }
  result
}

#' Fit a joint sentiment-topic model
#'
#' `jst()` fits the joint sentiment-topic (JST) model: each token of a document
#' draws a sentiment label from the document's label mixture, then a topic from
#' the document's topic mixture for that label, then the word from the word
#' distribution of that label and topic. `jst_reversed()` fits the reversed
#' model, in which a token draws the topic first and then the label given the
#' topic. Both are fitted by collapsed Gibbs sampling, guided by a sentiment
#' lexicon.
#'
#' @section Lexicon:
#' Every term of the vocabulary that a lexicon entry matches gets 90% of its
#' prior word mass under the entry's label, and its tokens start the sampler
#' with that label. Entries are matched against the column names of `x`,
#' ignoring case by default (`ignore_case = TRUE`), as quanteda's dictionaries
#' and seededlda do: a vocabulary that kept capitals ("Great" at the start of a
#' sentence) then still meets a lower-case lexicon, and "Great" and "great"
#' both get the entry's label. With `glob = TRUE`, an entry that contains `*`
#' or `?` is a glob pattern (`"good*"` matches "good", "goodness", ...), as in
#' most quanteda dictionaries. The default `glob = FALSE` takes every entry
#' literally, because word lists such as [sentiment_lexicon] contain words like
#' "f**k" that would otherwise match unrelated terms; entries that look like
#' patterns (`"good*"`, `"*ful"`) and match nothing literally draw a warning.
#' When several entries match the same term, the first of them decides the
#' term's label.
#'
#' A negated term of the vocabulary, `not_<word>` as [text_dtm()] marks the
#' terms in a negator's scope, counts for the opposite label of `<word>`'s
#' entry: the lexicon is extended with the negated form of every entry,
#' matched after the entries themselves (so an entry for "not_good" itself
#' decides). With two labels besides "neutral" (such as "positive" and
#' "negative", whatever their names) each takes the other's negated words; a
#' neutral word's negated form stays neutral; a score (AFINN style) flips its
#' sign. With one label or more than two (emotions), a negated word gets no
#' label, since its negation does not say which other label holds. The
#' negated forms that match a term are listed after the given entries in the
#' fit's `lexicon`. A matrix built some other way gets the same, as long as
#' its negated terms are written `not_<word>`.
#'
#' A data frame whose label column is numeric (such as AFINN's `word`,
#' `value`) is read as scores: positive scores give "positive", negative ones
#' "negative", and zeros are left out; [polarity_lexicon()] sets a wider
#' neutral band.
#'
#' The fit reports how many entries it matched (see `verbose`). It warns when
#' none matched, and when the vocabulary looks stemmed ("happi", "realli")
#' while the lexicon does not, so that most entries match only in a shortened
#' form.
#'
#' @section Priors:
#' `jst_reversed()` gives the word prior `beta` as 0.05 unless told otherwise
#' (see the Defaults section). A prior given as `NULL` or 0 gets its derived
#' default, computed from the average document length \eqn{L} (the mean over documents of the integer part
#' of the row sum), the number of sentiment labels \eqn{S} and of topics
#' \eqn{T}:
#'
#' | Prior | Role | `jst()` | `jst_reversed()` |
#' |---|---|---|---|
#' | `alpha` | topic prior | \eqn{0.05 L / (S T)} | \eqn{0.05 L / T} |
#' | `beta` | word prior | 0.01 | 0.01 |
#' | `gamma` | label prior | \eqn{0.05 L / S} | \eqn{0.05 L / (S T)} |
#'
#' A prior must keep every value the fit forms from it a finite, normal
#' double: its rows summed over the topics (`alpha`), the labels (`gamma`) or
#' the vocabulary (`beta`) must not overflow, and neither a value nor a
#' lexicon term's share of `beta` may fall below `.Machine$double.xmin`. Other
#' values are refused with an error that gives the range for the fit.
#'
#' Every `update_every` sweeps the sampler re-estimates one prior from the
#' current counts: the topic prior of each label (`jst()`) or the label prior
#' of each topic (`jst_reversed()`). The `priors` element of the result holds
#' the scalar starting values; the re-estimated values are not returned.
#'
#' @section Defaults:
#' The defaults were chosen on labelled reviews and sentences of several
#' sources (see [velmora_benchmarks]), without using the labels in
#' the fit:
#'
#' * `n_iter = 200`: held-out perplexity gains three quarters or more of
#'   what it gains from 50 to 500 sweeps by 200 sweeps (on the bundled
#'   sentences and on movie reviews), while the label mixtures drift away from
#'   the documents' polarity as the chain runs longer (on the bundled
#'   sentences, JST with 10 topics calls 0.70 of them right after 50 sweeps,
#'   0.67 after 200 and 0.63 after 1,000); a fit takes a fifth of the time of
#'   1,000 sweeps.
#' * `beta = 0.05` for `jst_reversed()`: chosen for topics that come back
#'   when the seed changes (see "Topic stability" in [velmora_benchmarks]:
#'   fits of seeds 1 to 3 on a corpus of four review domains and on movie
#'   reviews, topics matched between seeds, held-out corpora checked after the
#'   choice). With the derived word prior of 0.01 the matched topics of two
#'   seeds have a median similarity (1 - Hellinger distance) of 0.24 to 0.26;
#'   at 0.05 it is 0.37 to 0.38, while the top words agree as much or more and
#'   their coherence (NPMI) stays within 0.01 of the derived prior's. A larger
#'   `beta` (0.1, 0.2) raises the similarity further, partly by smoothing
#'   every distribution towards the same prior, but lowers the coherence of
#'   the top words. `jst()` keeps the derived word prior and re-estimates its
#'   topic prior every 25 sweeps: the only setting that made its topics more
#'   stable without losing coherence (`beta = 0.05`, `update_every = 0`,
#'   median similarity 0.16 to 0.18 rising to 0.27 to 0.29) lowered the
#'   default call's accuracy on one of fourteen labelled corpora by 0.9
#'   points. The topics of both models are less reproducible than those of
#'   LDA with as many word distributions: read them from several chains
#'   (`chains = 4`), whose combined topics come back better (see Several
#'   chains), and check them with [topic_alignment()].
#' * `update_every = 0` for `jst_reversed()`: re-estimating the reversed
#'   model's label prior of each topic squeezes the neutral label to a few
#'   percent of the documents and tilts the mixture's calls (2 to 3 points
#'   worse on movie reviews and on the bundled sentences).
#' * `n_topics = 10` and one chain: [doc_sentiment()] calls sentiment with a
#'   classifier that depends on the topics, the sweeps and the chain only
#'   through the labels' shares of the corpus (its prior),
#'   so topics are there for reading and further chains for checking a fit;
#'   and ten topics per label predict held-out words much better than three
#'   (on the bundled sentences, see [compare_settings()]). Four chains
#'   combined give topics that come back much better across seeds than one
#'   chain, but cost four times the sampling (the same wall time only with
#'   four free cores, `workers = 4`), so one chain stays the default and
#'   `chains = 4` is the setting for reading topics.
#'
#' @section Sweeps and reproducibility:
#' `n_iter` is the number of full Gibbs sweeps over the corpus for both
#' models; `n_iter = 0` gives estimates from the random initial assignment.
#' All random numbers come from R's generator, so a fit repeats exactly after
#' the same [set.seed()]. A progress bar is drawn on the console while the
#' sampler runs. Interrupting it (Ctrl-C or Esc) stops the fit after the
#' current sweep; the function then returns `NULL` invisibly.
#'
#' @section Several chains:
#' `chains = 4` runs four independent chains, `workers` of them at a time:
#' in forked processes where the operating system allows it (not on Windows
#' and not inside RStudio), otherwise in a socket cluster. When a `future`
#' plan other than the default sequential one is set (`future::plan()`), the
#' chains run as futures under that plan instead, and `workers` is not used.
#'
#' Each chain draws from its own L'Ecuyer-CMRG stream. The streams are derived
#' from one number drawn from R's generator at the call, so the fit repeats
#' exactly after the same [set.seed()], whatever the number of workers; the
#' caller's generator kind is kept, and its state has moved on by that one
#' draw. `chains = 1` (the default) does none of this and samples directly
#' from R's generator. With one worker each chain draws its progress bar;
#' parallel workers report each finished chain instead. An interrupt stops
#' every chain and returns `NULL` (under a `future` plan, futures already
#' running in other processes are left to finish, as the plan decides).
#'
#' The fit of several chains is a `velmora_fit` like any other: its
#' estimates `pi`, `theta`, `phi` and `term_scores` are those of chain 1, and
#' it has two more elements. `chains` holds every chain's log-likelihood
#' (`log_lik`) and sampling time (`seconds`), and the estimates of chains 2,
#' 3, ... (chain 1's are the fit's own, stored once; `tidy(fit, chain = 1)`
#' or `as.data.frame()` read any chain's). `combined` holds
#' what means the same in every chain, averaged over the chains: `sentiment`, the \eqn{D \times S} matrix
#' of P(label | document), and `words`, the \eqn{V \times S} matrix of
#' P(term | label), the word distributions of each label's topics weighted by
#' the topics' share of the label's tokens. Topics are numbered arbitrarily in
#' each chain, so nothing topic-level is averaged. The label mixture of
#' [doc_sentiment()] (`method = "mixture"`) averages the chains, results by topic read chain 1 unless a `chain` is given, and
#' `print()`, `summary()` and [chain_stability()] report how much the chains
#' agree.
#'
#' @section Result:
#' An object of class `c("velmora_jst", "velmora_fit")` or
#' `c("velmora_reversed", "velmora_fit")`, a list of plain R data (it can be
#' saved with [saveRDS()]). Its methods (`print()`, `predict()`, ...) are
#' velmora's: in a new session, call `library(velmora)` before `readRDS()` of
#' a saved fit (a fit made by this version loads velmora when it is read, if
#' velmora is installed; an older one would print as a bare list and find no
#' `predict()` method). `str()` shows it compactly. Its estimates are arrays with named dimnames, where
#' \eqn{D} is the number of documents and \eqn{V} of terms:
#'
#' | Element | `jst()` | `jst_reversed()` |
#' |---|---|---|
#' | `pi` | \eqn{D \times S}{D x S}: P(label \| document) | \eqn{D \times S \times T}{D x S x T}: P(label \| document, topic) |
#' | `theta` | \eqn{D \times T \times S}{D x T x S}: P(topic \| document, label) | \eqn{D \times T}{D x T}: P(topic \| document) |
#' | `phi` | \eqn{V \times T \times S}{V x T x S}: P(term \| topic, label) | the same |
#' | `term_scores` | \eqn{V \times T \times S}{V x T x S} | the same |
#'
#' So the second dimension of `pi` and `theta` and the first of `phi` are the
#' ones that sum to one, and `phi` and `term_scores` have the same layout in
#' both models (`phi[, "topic1", "positive"]` is a word distribution). A term
#' score is \eqn{\phi \log(\phi / g)}{phi log(phi / g)}, where \eqn{g} is the geometric mean of
#' the term's probability over all label-topic pairs (`jst()`) or over the
#' labels of the same topic (`jst_reversed()`); it is high for terms that are
#' typical of one pair.
#'
#' The other elements are `documents` and `vocabulary` (the dimnames),
#' `sentiments` and `topics` (the labels), `doc_length` (tokens per document),
#' `lexicon` (the lexicon entries with `matched` and `n_terms`, the number of
#' vocabulary terms each entry matched), `lexicon_terms` (each matched term with
#' its label and the entry that gave it), `settings` (`n_topics`, `n_iter`,
#' `update_every`, `glob`, `ignore_case`), `priors` (`alpha`, `beta`, `gamma` as used),
#' `model` (`"jst"` or `"reversed"`), `tokens` (the integer parts of the
#' counts of `x` in compressed-column form, 8 bytes per nonzero entry, kept for
#' [logLik()][logLik.velmora_fit], [predict()][predict.velmora_fit] and
#' [coherence()]), `call` and `version` (the velmora version that made the
#' fit). A fit made with `trace` has `trace` too, the log-likelihood of every
#' chain at its checkpoints (see [log_lik_trace()]).
#'
#' @param x Texts, or a document-term matrix. Texts are a character vector
#'   (names are the document ids), a quanteda corpus or tokens object, a tm
#'   corpus, or a data frame with a column of texts and one of ids (`text`,
#'   `doc_id`); they are read by [text_dtm()]'s default pipeline, which marks
#'   negated terms ("not_good"), and the fit keeps the pipeline (`pipeline`,
#'   for [predict()][predict.velmora_fit] on new texts) and the texts
#'   (`texts`). A document-term matrix has documents as rows and terms as named
#'   columns: a sparse matrix of the Matrix package (such as a dgCMatrix), a
#'   quanteda `dfm`, a tm `DocumentTermMatrix` or `TermDocumentMatrix` (which is
#'   transposed), a slam `simple_triplet_matrix`, or a numeric matrix (such as
#'   a two-way [table()] of documents by terms). Values
#'   are counts; only their integer parts become tokens. A tm matrix or a
#'   quanteda `dfm` weighted otherwise than by counts or presence (tf-idf,
#'   proportions) is refused. Documents without row
#'   names are called "doc1", "doc2", ...; document names must be distinct.
#'   The fit warns about documents without tokens (see [doc_sentiment()]).
#' @param lexicon Words with sentiment labels: a data frame with a word column
#'   (named `word`, `term`, `feature` or `pattern`, else the first column) and a
#'   label column (named `sentiment`, `label` or `polarity`, else the next
#'   column); a named list of character vectors such as
#'   `list(positive = c("good", "great"), negative = "bad")`; or a quanteda
#'   dictionary. `NULL` fits the model without a lexicon.
#' @param n_topics Number of topics \eqn{T}.
#' @param sentiments The sentiment labels, in the order of the model's label
#'   index; every label of `lexicon` must be among them. A label without
#'   lexicon words (such as "neutral") collects what the others do not.
#' @param n_iter Number of Gibbs sweeps (see the Defaults section).
#' @param update_every Re-estimate the hyperparameters every `update_every`
#'   sweeps; 0 never. By default every 25 sweeps for `jst()` and never for
#'   `jst_reversed()` (see the Defaults section).
#' @param alpha,beta,gamma Scalar Dirichlet priors (see the Priors section);
#'   `NULL` or 0 gives the derived default. `jst_reversed()` gives `beta` as
#'   0.05 by default, `jst()` leaves it to the derived default (see the
#'   Defaults section).
#' @param glob Treat lexicon entries containing `*` or `?` as glob patterns
#'   (see the Lexicon section).
#' @param ignore_case Match lexicon entries to terms regardless of case (see
#'   the Lexicon section).
#' @param verbose Report the lexicon matches and show the progress bar.
#' @param chains Number of independent chains (see the Several chains
#'   section), at most 1000.
#' @param workers How many chains run at once; by default the option
#'   `mc.cores`, or 1.
#' @param text,doc_id For a data frame `x`, the names of its column of texts
#'   and of its column of document ids (without one, "doc1", "doc2", ...).
#' @param trace Keep the log-likelihood trace of every chain (see
#'   [log_lik_trace()]): `TRUE` at 10 evenly spaced sweeps, or a number of
#'   them. Off by default: the routines return only their final estimates, so
#'   a trace of \eqn{k} sweeps refits each chain \eqn{k - 1} times and costs
#'   about \eqn{(k + 1) / 2} times the sweeps of the fit (5.5 times for
#'   `TRUE`); the fit itself is the same as without it.
#'
#' @return A fitted model (see the Result section), or `NULL` invisibly when
#'   the fit was interrupted.
#' @references
#' Lin, C. and He, Y. (2009). Joint sentiment/topic model for sentiment
#' analysis. In *Proceedings of the 18th ACM Conference on Information and
#' Knowledge Management (CIKM '09)*, 375--384. \doi{10.1145/1645953.1646003}
#'
#' Lin, C., He, Y., Everson, R. and Rüger, S. (2012). Weakly supervised joint
#' sentiment-topic detection from text. *IEEE Transactions on Knowledge and
#' Data Engineering*, 24(6), 1134--1145. \doi{10.1109/TKDE.2011.48}
#' @seealso [top_words()], [doc_sentiment()], [doc_topics()],
#'   [plot.velmora_fit()], [seed_words()], [polarity_lexicon()].
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' fit
#' top_words(fit, n = 5)
#' head(doc_sentiment(fit))
#'
#' rev <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 20, verbose = FALSE)
#' head(doc_topics(rev))
#'
#' # Two chains, and how much they agree on each document's label
#' fit2 <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   chains = 2, verbose = FALSE)
#' fit2
#' @export
jst <- function(x, lexicon, n_topics = 10,
                sentiments = c("neutral", "positive", "negative"),
                n_iter = 200, update_every = 25,
                alpha = NULL, beta = NULL, gamma = NULL,
                glob = FALSE, ignore_case = TRUE, verbose = TRUE, chains = 1,
                workers = getOption("mc.cores", 1L), text = "text", doc_id = "doc_id",
                trace = FALSE) {
  fit_sentiment_model(
    "jst", x, lexicon, n_topics, sentiments, n_iter, update_every,
    alpha, beta, gamma, glob, ignore_case, verbose, chains, workers,
    call = match.call(), error_call = sys.call(), text = text, doc_id = doc_id, trace = trace
  )
}

#' @rdname jst
#' @export
jst_reversed <- function(x, lexicon, n_topics = 10,
                         sentiments = c("neutral", "positive", "negative"),
                         n_iter = 200, update_every = 0,
                         alpha = NULL, beta = 0.05, gamma = NULL,
                         glob = FALSE, ignore_case = TRUE, verbose = TRUE, chains = 1,
                         workers = getOption("mc.cores", 1L), text = "text", doc_id = "doc_id",
                         trace = FALSE) {
  fit_sentiment_model(
    "reversed", x, lexicon, n_topics, sentiments, n_iter, update_every,
    alpha, beta, gamma, glob, ignore_case, verbose, chains, workers,
    call = match.call(), error_call = sys.call(), text = text, doc_id = doc_id, trace = trace
  )
}

fit_sentiment_model <- function(model, x, lexicon, n_topics, sentiments, n_iter,
                                update_every, alpha, beta, gamma, glob, ignore_case,
                                verbose, chains, workers, call, error_call,
                                text = "text", doc_id = "doc_id", trace = FALSE) {
  # Each chain keeps its own copy of the estimates; thousands of them would
  # exhaust memory before they told more than a few dozen.
  chains <- check_count(chains, "chains", min = 1, max = 1000, call = error_call)
  workers <- check_workers(workers, error_call)
  if (!isFALSE(trace)) {
    # Checked with n_iter once the settings are checked.
    trace_checkpoints(trace, 2L, error_call)
  }
  fit <- prepare_fit(
    model, x, lexicon, n_topics, sentiments, n_iter, update_every, alpha, beta, gamma,
    glob, ignore_case, verbose, call, error_call, text, doc_id
  )
  task <- fit$task
  checkpoints <- trace_checkpoints(trace, task$n_iter, error_call)
  if (chains == 1L) {
    rows <- NULL
    if (!is.null(checkpoints)) {
      rows <- with_native_errors(
        run_trace(task, fit$build, list(current_stream()), checkpoints, workers, task$verbose),
        call = error_call
      )
      if (is.null(rows)) {
        return(fit$build(list()))
      }
    }
    # The routine's lists go straight into a store (see result_store()), so
    # that the conversion can free each vector once it is copied.
    one <- with_native_errors(
      fit$build(result_store(run_sampler(
        model, task$dtm, task$lex, task$n_sentiments, task$n_topics, task$n_iter,
        task$update_every, task$priors, task$verbose
      ))),
      call = error_call
    )
    if (is.null(one)) {
      return(invisible(NULL))
    }
    if (is.null(rows)) {
      return(one)
    }
    return(attach_trace(one, rows))
  }
  fits <- with_native_errors(
    run_chains(list(task), list(fit$build), chains, workers, task$verbose,
      checkpoints = checkpoints),
    call = error_call
  )
  if (is.null(fits)) {
    return(fit$build(list()))
  }
  fits[[1L]]
}

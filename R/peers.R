# Verbs that topic-model packages share with velmora. topicmodels
# (perplexity(), topics(); S4 generics) and seededlda (perplexity(),
# topics(), terms(); S3 generics) define their own, so with both packages
# attached the one attached last masks the other's. Each side must then keep
# working on its own models:
# - velmora's generics hand other models to the peer's function
#   (forward_to_peer(), from their default methods);
# - velmora's methods are registered with the peers' generics: with
#   seededlda's by the S3method() directives below, with topicmodels' S4
#   generics when topicmodels is loaded (register_peer_methods()).

#' @rawNamespace S3method(seededlda::perplexity, velmora_fit)
#' @rawNamespace S3method(seededlda::terms, velmora_fit)
#' @rawNamespace S3method(seededlda::topics, velmora_fit)
#' @rawNamespace S3method(sentimentr::sentiment_by, velmora_fit, sentiment_by_of_fit)
#' @rawNamespace S3method(sentimentr::sentiment_by, velmora_sentiment, sentiment_by_of_fit)
NULL

# sentimentr has a sentiment_by() of texts, an S3 generic, which the help
# pages suggest beside velmora's. Whichever is attached last masks the other:
# - sentimentr's generic hands a fit, or the scores of predict(), to
#   velmora's verb (sentiment_by_of_fit(), registered above), with its third
#   positional argument read as `data`, as velmora's would;
# - velmora's verb hands sentimentr's inputs (texts, its sentences and
#   results) to sentimentr's generic when sentimentr is loaded
#   (sentimentr_call()), and otherwise says which function was meant.
sentiment_by_of_fit <- function(text.var, by = NULL, averaging.function, group.names, ...) {
  mc <- match.call()
  given <- names(mc)
  if ("group.names" %in% given) {
    abort_input(paste(
      "`group.names` is an argument of sentimentr's sentiment_by(); velmora's, for a fit,",
      "names its groups by the columns of `by`."
    ), sys.call())
  }
  # Extras go to velmora's verb, which takes none beyond its arguments.
  check_dots(list(...), setdiff(names(formals(sentiment_by)), "fit"), "sentiment_by",
    sys.call())
  names(mc)[given == "text.var"] <- "fit"
  if ("averaging.function" %in% given) {
    if ("data" %in% given) {
      abort_input(paste(
        "`averaging.function` is an argument of sentimentr's sentiment_by(); velmora's, for a fit,",
        "takes `fit`, `by` and `data` (see ?velmora::sentiment_by)."
      ), sys.call())
    }
    names(mc)[given == "averaging.function"] <- "data"
  }
  mc[[1L]] <- quote(velmora::sentiment_by)
  eval(mc, parent.frame())
}

# What sentimentr's sentiment_by() takes: texts, its sentences, its results.
sentimentr_input <- function(x) {
  is.character(x) || inherits(x, c("get_sentences", "get_sentences_character",
    "get_sentences_data_frame", "sentiment", "sentiment_by"))
}

# The call `call` of velmora's verb, given sentimentr's input, made to
# sentimentr's generic instead when sentimentr is loaded (the user attached
# it, and velmora's verb masks it); NULL when the verb was called as
# velmora::sentiment_by(), or sentimentr is not loaded, which is then
# refused with the fix.
sentimentr_call <- function(x, call, env) {
  if (isNamespaceLoaded("sentimentr") && !identical(call[[1L]], quote(velmora::sentiment_by))) {
    call[[1L]] <- quote(sentimentr::sentiment_by)
    return(list(value = eval(call, env)))
  }
  abort_input(sprintf(paste(
    "`fit` must be a model fitted by `jst()` or `jst_reversed()`, not %s. For the",
    "sentiment of texts by sentimentr, call `sentimentr::sentiment_by()`."
  ), describe_value(x)), call)
}

# The peers whose functions of these names a velmora generic can mask.
peer_packages <- c("topicmodels", "seededlda")

# Calls the masked function `verb` of the peer that has a method for `object`,
# with `args`; without one, `object` is not a fit of any known model.
forward_to_peer <- function(verb, object, args, call) {
  for (pkg in peer_packages) {
    if (!isNamespaceLoaded(pkg) || !verb %in% getNamespaceExports(pkg)) next
    fun <- getExportedValue(pkg, verb)
    if (peer_applies(fun, verb, object, pkg)) {
      return(do.call(fun, c(list(object), args)))
    }
  }
  check_fit(object, if (verb == "topics") "x" else "object", call)
}

# topicmodels' generics are S4 and dispatch on its S4 classes (perplexity()
# also takes a list of its Gibbs fits); seededlda's are S3.
peer_applies <- function(fun, verb, object, pkg) {
  if (methods::is(fun, "standardGeneric")) {
    return(isS4(object) || is.list(object) && length(object) > 0L &&
      all(vapply(object, isS4, TRUE)))
  }
  any(vapply(class(object), function(cl) {
    !is.null(utils::getS3method(verb, cl, optional = TRUE, envir = asNamespace(pkg)))
  }, TRUE))
}

# Holds the S4 class and method definitions made for topicmodels' generics:
# the namespace is sealed by the time topicmodels is loaded, this
# environment's contents are not.
peer_methods <- new.env()

# velmora's methods for topicmodels' S4 generics perplexity() and topics(),
# so that those generics, when they mask velmora's, still serve velmora fits.
register_peer_methods <- function(...) {
  if (!isNamespaceLoaded("topicmodels")) {
    return(invisible(FALSE))
  }
  where <- peer_methods
  for (kind in model_kinds) {
    methods::setOldClass(c(kind$class, "velmora_fit"), where = where)
  }
  tm <- asNamespace("topicmodels")
  if (exists("perplexity", envir = tm) && methods::isGeneric("perplexity", where = tm)) {
    # topicmodels dispatches on both arguments, and has methods for any object
    # with a base or tm matrix as newdata: those get their own velmora method,
    # so that no signature is ambiguous.
    perplexity_method <- function(object, newdata, ...) {
      if (missing(newdata)) newdata <- NULL
      perplexity.velmora_fit(object, newdata, ...)
    }
    for (newdata in c("ANY", "matrix", "DocumentTermMatrix")) {
      if (newdata == "ANY" || methods::isClass(newdata, where = tm)) {
        methods::setMethod(methods::getGeneric("perplexity", where = tm),
          methods::signature("velmora_fit", newdata), perplexity_method, where = where)
      }
    }
  }
  if (exists("topics", envir = tm) && methods::isGeneric("topics", where = tm)) {
    methods::setMethod(methods::getGeneric("topics", where = tm), "velmora_fit",
      function(x, ...) topics.velmora_fit(x, ...), where = where)
  }
  invisible(TRUE)
}

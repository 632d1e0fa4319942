#' An interactive view of the label-topic pairs
#'
#' `view_topics()` writes a self-contained HTML page of a fit: one panel per
#' label-topic pair with its share of the corpus tokens, its top words as
#' bars of their weight, and its most representative documents (snippets of
#' their texts when the fit keeps them, see [top_docs()]). Buttons show the
#' pairs of one label or all of them. The page needs no network: its data,
#' script and style are inline.
#'
#' `as_ldavis()` gives the pairs as the arguments of `LDAvis::createJSON()`
#' (each label-topic pair one LDAvis topic), and `ldavis_json()` calls it, so
#' that `LDAvis::serVis(ldavis_json(fit))` shows the fit in LDAvis. LDAvis
#' numbers its topics by their share of the tokens, largest first: LDAvis
#' topic k is the k-th name of `attr(json, "pairs")`. Terms without counts
#' in the corpus are left out of the JSON, since LDAvis divides by each
#' term's frequency.
#'
#' A fit of several chains shows the chains' estimates averaged, with every
#' chain's topics matched to the first's.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param file The HTML file to write; by default a temporary file.
#' @param n Number of top words per pair.
#' @param by Rank words by `"probability"`, `"term_score"`, `"frex"` or
#'   `"lift"` (see [top_words()]).
#' @param docs Number of representative documents per pair (0 for none).
#' @param open Open the page in the browser (by default when R is
#'   interactive).
#' @param title The page's title.
#' @param only_stable For a fit of several chains, show only the stable
#'   label-topic pairs (see [topic_alignment()]); without it, the unstable
#'   ones are marked "(unstable)" and drawn dashed.
#' @return `view_topics()`: the path of the page, invisibly. `as_ldavis()`: a
#'   list of `phi` (pairs x terms), `theta` (documents x pairs),
#'   `doc.length`, `vocab` and `term.frequency`, with the attribute `pairs`
#'   (the pairs' names, labels varying slowest). `ldavis_json()`: the JSON
#'   string of `LDAvis::createJSON()`, with the attribute `pairs` (the pairs'
#'   names in LDAvis's order).
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' page <- view_topics(fit, open = FALSE)
#' str(as_ldavis(fit), max.level = 1)
#' if (requireNamespace("LDAvis", quietly = TRUE)) {
#'   json <- ldavis_json(fit)
#' }
#' @export
view_topics <- function(fit, file = NULL, n = 10,
                        by = c("probability", "term_score", "frex", "lift"), docs = 3,
                        open = interactive(), title = NULL, only_stable = FALSE) {
  call <- sys.call()
  reading <- read_fit(fit, call = call)
  n <- check_count(n, "n", min = 1, call = call)
  by <- check_choice(by, word_rankings, "by", call)
  only_stable <- check_only_stable(only_stable, fit, call)
  docs <- check_count(docs, "docs", min = 0, call = call)
  open <- check_flag(open, "open", call)
  if (is.null(file)) file <- tempfile("velmora-", fileext = ".html")
  check_string(file, "file", allow_empty = FALSE, what = "a file path", call = call)
  if (!dir.exists(dirname(file))) {
    abort_input(sprintf("`file` must be in a folder that exists; \"%s\" is not one.", dirname(file)), call)
  }
  if (dir.exists(file)) {
    abort_input(sprintf("`file` must be a file path, but \"%s\" is a folder.", file), call)
  }
  if (is.null(title)) title <- sprintf("velmora: %s", model_title(fit))
  check_string(title, "title", call = call)
  est <- averaged_estimates(reading)
  values <- switch(by,
    probability = est$phi, term_score = est$term_scores, frex = frex_values(est$phi, 0.5),
    lift = lift_values(est$phi, word_frequencies(fit))
  )
  # A term without tokens has no lift and ranks last.
  values[is.na(values)] <- -Inf
  stable <- pair_stability(fit)
  if (only_stable && !any(stable)) warn_none_stable()
  S <- length(fit$sentiments)
  n_topics <- length(fit$topics)
  share <- est$tokens / sum(est$tokens)
  top <- if (docs > 0L) {
    ranked_documents(reading, docs, fit$sentiments, fit$topics, eligible_documents(fit, 1, call), 160)
  }
  colours <- stats::setNames(sentiment_colours(fit$sentiments), fit$sentiments)
  n <- min(n, length(fit$vocabulary))
  pairs <- character(S * n_topics)
  k <- 0L
  for (l in seq_len(S)) {
    for (z in seq_len(n_topics)) {
      k <- k + 1L
      if (only_stable && !stable[l, z]) next
      v <- values[, z, l]
      words <- top_index(v, n)
      shown <- if (is.null(top)) NULL else {
        top[top$sentiment %in% fit$sentiments[l] & top$topic %in% fit$topics[z], , drop = FALSE]
      }
      doc_json <- if (is.null(shown)) "[]" else {
        text <- if (is.null(shown$snippet)) rep("", nrow(shown)) else shown$snippet
        json_array(sprintf('{"id":%s,"value":%s,"text":%s}',
          json_string(shown$document), json_number(shown$value), json_string(text)))
      }
      pairs[k] <- sprintf(
        '{"sentiment":%s,"topic":%s,"colour":%s,"share":%s,"words":%s,"weights":%s,"docs":%s,"stable":%s}',
        json_string(fit$sentiments[l]), json_string(fit$topics[z]), json_string(colours[[l]]),
        json_number(share[z, l]), json_array(json_string(fit$vocabulary[words])),
        json_array(json_number(v[words])), doc_json,
        if (is.null(stable)) "null" else if (stable[l, z]) "true" else "false"
      )
    }
  }
  pairs <- pairs[nzchar(pairs)]
  data <- sprintf(
    '{"title":%s,"summary":%s,"measure":%s,"sentiments":%s,"colours":%s,"pairs":%s}',
    json_string(title), json_string(view_summary(fit, stable, only_stable)),
    json_string(ranking_axis[[by]]),
    json_array(json_string(fit$sentiments)), json_array(json_string(unname(colours))),
    json_array(pairs)
  )
  page <- sprintf(view_template, html_escape(title), view_style, data, view_script)
  write_file(charToRaw(enc2utf8(page)), file, call)
  if (open) utils::browseURL(file)
  invisible(file)
}

# Writes `bytes` to `file` whole or not at all: into a temporary file beside
# it, renamed over it once every byte is written, so that a full disk or a
# quota leaves no page cut short (and the old file, if any, as it was). A
# file that is not a regular one (a device, a pipe) is written in place, as
# renaming over it would replace it. A failed write is an error.
write_file <- function(bytes, file, call = NULL) {
  failed <- function(e) {
    abort_velmora("velmora_error_file", sprintf(
      "`file` could not be written (\"%s\"): %s", file, conditionMessage(e)
    ), call, parent = e)
  }
  in_place <- file.exists(file) && !is_regular_file(file)
  target <- if (in_place) file else tempfile(".velmora-", tmpdir = dirname(file), fileext = ".part")
  done <- FALSE
  on.exit(if (!done && !in_place) unlink(target))
  tryCatch(withCallingHandlers({
    con <- file(target, open = "wb", raw = TRUE)
    tryCatch(writeBin(bytes, con), finally = close(con))
  }, warning = function(w) stop(conditionMessage(w), call. = FALSE)), error = failed)
  if (!in_place) {
    if (!identical(file.size(target), as.numeric(length(bytes)))) {
      failed(simpleError(sprintf("%s of %s bytes were written", format_count(file.size(target)),
        format_count(length(bytes)))))
    }
    if (!file.rename(target, file)) failed(simpleError("the written file could not be renamed"))
  }
  done <- TRUE
  invisible(file)
}

# TRUE for a regular file, FALSE for a device, pipe or socket (on Windows,
# every file that exists counts as regular).
is_regular_file <- function(path) {
  if (.Platform$OS.type != "unix") return(TRUE)
  identical(suppressWarnings(system2("test", c("-f", shQuote(path)), stdout = FALSE, stderr = FALSE)), 0L)
}

view_summary <- function(fit, stable = NULL, only_stable = FALSE) {
  sprintf("%s documents, %s terms, %s tokens; %d labels x %d topics%s%s",
    format_count(length(fit$documents)), format_count(length(fit$vocabulary)),
    format_count(sum(fit$doc_length)), length(fit$sentiments), length(fit$topics),
    if (n_chains(fit) > 1L) sprintf("; %d chains averaged", n_chains(fit)) else "",
    if (is.null(stable)) "" else sprintf("; %d of %d label-topic pairs stable across the chains%s",
      sum(stable), length(stable), if (only_stable) " (only they are shown)" else ""))
}

# phi, term scores and the expected tokens of each pair (T x S), averaged
# over the chains with their topics matched to the first chain's.
averaged_estimates <- function(reading) {
  K <- reading$n
  out <- list(phi = 0, term_scores = 0, tokens = 0)
  for (one in read_chains(reading)) {
    out$phi <- out$phi + one$phi / K
    out$term_scores <- out$term_scores + one$term_scores / K
    out$tokens <- out$tokens + pair_tokens(one) / K
  }
  out
}

#' @rdname view_topics
#' @export
as_ldavis <- function(fit) {
  ldavis_args(read_fit(fit, call = sys.call()))
}

# The arguments of LDAvis::createJSON() (as_ldavis()) from a reading.
ldavis_args <- function(reading) {
  fit <- reading$fit
  K <- reading$n
  phi <- 0
  theta <- 0
  for (one in read_chains(reading)) {
    phi <- phi + one$phi / K
    theta <- theta + pair_probabilities(one) / K
  }
  V <- length(fit$vocabulary)
  # V x T x S -> pairs x terms, labels varying slowest as in pair_names().
  phi <- t(matrix(phi, V))
  dimnames(phi) <- list(pair_names(fit), fit$vocabulary)
  # LDAvis wants rows that sum to 1 to within its tolerance.
  phi <- phi / rowSums(phi)
  theta <- theta / rowSums(theta)
  structure(list(
    phi = phi,
    theta = theta,
    doc.length = unname(as.vector(fit$doc_length)),
    vocab = fit$vocabulary,
    term.frequency = unname(Matrix::colSums(read_tokens(reading)))
  ), pairs = pair_names(fit))
}

#' @rdname view_topics
#' @param ... Passed to `LDAvis::createJSON()` (such as `R`, the number of
#'   terms shown, or `lambda.step`).
#' @export
ldavis_json <- function(fit, ...) {
  call <- sys.call()
  if (!requireNamespace("LDAvis", quietly = TRUE)) {
    abort_velmora("velmora_error_package",
      "ldavis_json() needs the LDAvis package; install it with install.packages(\"LDAvis\").", call)
  }
  dots <- list(...)
  # The fit gives the model's arguments; only LDAvis's display settings may be added.
  check_dots(dots, c("R", "lambda.step", "mds.method", "cluster", "plot.opts"), "ldavis_json", call)
  if (!is.null(dots$R)) check_count(dots$R, "R", min = 1, call = call)
  if (!is.null(dots$lambda.step)) {
    check_number(dots$lambda.step, "lambda.step", 0, 1, open = c(TRUE, FALSE), call = call)
  }
  args <- ldavis_args(read_fit(fit, call = call))
  pairs <- attr(args, "pairs")
  if (!all(args$doc.length >= 0) || !any(args$doc.length > 0)) {
    abort_input("`fit` is not a complete fitted model: its `doc_length` must be counts, not all 0.",
      call)
  }
  # LDAvis divides by each term's frequency, both the corpus's and the one it
  # derives from the estimates; a term without counts has none.
  implied <- colSums(args$phi * colSums(args$theta * args$doc.length))
  used <- args$term.frequency > 0 & implied > 0
  if (!any(used)) {
    abort_input("`fit` has no term with counts in its corpus to show.", call)
  }
  if (sum(used) < 2L) {
    abort_input("`fit` has one term with counts in its corpus; LDAvis needs two or more to show.", call)
  }
  args$phi <- args$phi[, used, drop = FALSE]
  # LDAvis takes the logarithm of every cell; an estimate is never 0.
  if (!all(args$phi > 0)) {
    abort_input("`fit` is not a complete fitted model: its `phi` must be positive.", call)
  }
  args$phi <- args$phi / rowSums(args$phi)
  args$vocab <- args$vocab[used]
  args$term.frequency <- args$term.frequency[used]
  json <- passing_dots(do.call(LDAvis::createJSON, c(unclass(args), dots)), dots,
    "LDAvis::createJSON()", call)
  # "<" only occurs in its strings: escaped, no term can close a <script>
  # element the JSON is inlined in, as in view_topics().
  json <- gsub("<", "\\u003c", json, fixed = TRUE)
  # LDAvis numbers its topics by their share of the tokens, largest first.
  share <- colSums(args$theta * args$doc.length)
  structure(json, pairs = pairs[order(share, decreasing = TRUE)])
}

# Minimal JSON writers for the page's data: strings escaped (and "<" too, so
# that no text can close the script element), numbers in full precision.
json_string <- function(x) {
  x <- enc2utf8(as.character(x))
  x[is.na(x)] <- ""
  x <- gsub("\\", "\\\\", x, fixed = TRUE)
  x <- gsub("\"", "\\\"", x, fixed = TRUE)
  x <- gsub("\n", "\\n", x, fixed = TRUE)
  x <- gsub("\r", "\\r", x, fixed = TRUE)
  x <- gsub("\t", "\\t", x, fixed = TRUE)
  x <- gsub("<", "\\u003c", x, fixed = TRUE)
  # Other control characters.
  x <- gsub("[\001-\037]", " ", x, perl = TRUE)
  paste0("\"", x, "\"")
}

json_number <- function(x) {
  out <- formatC(as.numeric(x), digits = 6, format = "g")
  out[!is.finite(x)] <- "null"
  out
}

json_array <- function(x) paste0("[", paste(x, collapse = ","), "]")

html_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  gsub(">", "&gt;", x, fixed = TRUE)
}

view_template <- paste(
  "<!DOCTYPE html>",
  "<html lang=\"en\"><head><meta charset=\"utf-8\">",
  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
  "<title>%s</title>",
  "<style>%s</style></head><body>",
  "<header><h1 id=\"title\"></h1><p id=\"summary\"></p><nav id=\"filters\"></nav></header>",
  "<main id=\"pairs\"></main>",
  "<script type=\"application/json\" id=\"velmora-data\">%s</script>",
  "<script>%s</script>",
  "</body></html>\n",
  sep = "\n"
)

view_style <- paste(
  "body{font-family:system-ui,-apple-system,'Segoe UI',Helvetica,Arial,sans-serif;margin:1.5em;color:#222;background:#fafafa}",
  "h1{font-size:1.4em;margin:0 0 .2em}#summary{color:#555;margin:0 0 .8em}",
  "nav button{margin:0 .4em .8em 0;padding:.3em .8em;border:1px solid #999;border-radius:3px;background:#fff;cursor:pointer}",
  "nav button.on{background:#333;color:#fff;border-color:#333}",
  "main{display:grid;grid-template-columns:repeat(auto-fill,minmax(260px,1fr));gap:12px}",
  ".pair{background:#fff;border:1px solid #ddd;border-top:5px solid var(--c);border-radius:4px;padding:.6em .8em}",
  ".pair h2{font-size:1em;margin:0 0 .1em}.pair .share{color:#666;font-size:.85em;margin-bottom:.5em}",
  ".pair.unstable{border-style:dashed;border-top-style:solid;opacity:.7}.pair.unstable h2{color:#666}",
  ".word{display:flex;align-items:center;font-size:.85em;margin:2px 0}",
  ".word span{flex:none;width:7.5em;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}",
  ".bar{height:.8em;background:var(--c);opacity:.8;border-radius:2px}",
  ".docs{margin-top:.6em;font-size:.8em;color:#444;border-top:1px solid #eee;padding-top:.4em}",
  ".docs p{margin:.3em 0}.docs b{color:#222}",
  sep = "\n"
)

view_script <- paste(
  "(function(){",
  "var d=JSON.parse(document.getElementById('velmora-data').textContent);",
  "function el(t,c,x){var e=document.createElement(t);if(c)e.className=c;if(x!==undefined)e.textContent=x;return e;}",
  "document.getElementById('title').textContent=d.title;",
  "document.getElementById('summary').textContent=d.summary+'; bars: '+d.measure;",
  "var main=document.getElementById('pairs'),nav=document.getElementById('filters');",
  "d.pairs.forEach(function(p){",
  "  var s=el('section','pair');s.style.setProperty('--c',p.colour);s.setAttribute('data-sentiment',p.sentiment);",
  "  if(p.stable===false)s.className+=' unstable';",
  "  s.appendChild(el('h2',null,p.sentiment+' \\u00b7 '+p.topic+(p.stable===false?' (unstable)':'')));",
  "  s.appendChild(el('div','share',(100*p.share).toFixed(1)+'% of tokens'));",
  "  var top=Math.max.apply(null,p.weights.concat([1e-300]));",
  "  p.words.forEach(function(w,i){var r=el('div','word');var n=el('span',null,w);n.title=w+': '+p.weights[i];",
  "    var b=el('div','bar');b.style.width=(70*p.weights[i]/top)+'%';r.appendChild(n);r.appendChild(b);s.appendChild(r);});",
  "  if(p.docs.length){var ds=el('div','docs');p.docs.forEach(function(x){var q=el('p');q.appendChild(el('b',null,x.id));",
  "    q.appendChild(document.createTextNode(' ('+(100*x.value).toFixed(0)+'%) '+x.text));ds.appendChild(q);});s.appendChild(ds);}",
  "  main.appendChild(s);});",
  "function show(l){Array.prototype.forEach.call(main.children,function(s){s.style.display=(l===null||s.getAttribute('data-sentiment')===l)?'':'none';});",
  "  Array.prototype.forEach.call(nav.children,function(b){b.className=(b.getAttribute('data-l')===String(l))?'on':'';});}",
  "[null].concat(d.sentiments).forEach(function(l){var b=el('button',null,l===null?'all labels':l);b.setAttribute('data-l',String(l));",
  "  b.onclick=function(){show(l);};nav.appendChild(b);});",
  "show(null);",
  "})();",
  sep = "\n"
)

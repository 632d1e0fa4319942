# A small corpus whose sizes all differ (D = 6 documents, V = 8 terms; the
# fits use S = 3 labels and T = 2 topics), so that a swapped dimension shows.
toy_counts <- function() {
  m <- rbind(
    c(2, 1, 0, 0, 0, 3, 0, 0),
    c(0, 0, 1, 0, 0, 2, 1, 0),
    c(0, 0, 0, 2, 1, 0, 3, 0),
    c(1, 0, 0, 0, 2, 0, 0, 2),
    c(0, 3, 1, 0, 0, 0, 0, 1),
    c(0, 0, 0, 1, 1, 1, 1, 1)
  )
  dimnames(m) <- list(
    paste0("review", 1:6),
    c("good", "great", "love", "bad", "awful", "phone", "film", "food")
  )
  m
}

toy_dtm <- function() {
  methods::as(methods::as(toy_counts(), "CsparseMatrix"), "generalMatrix")
}

# "meh" is not in the vocabulary.
toy_lexicon <- function() {
  data.frame(
    word = c("good", "great", "love", "bad", "awful", "meh"),
    sentiment = c("positive", "positive", "positive", "negative", "negative", "negative"),
    stringsAsFactors = FALSE
  )
}

fit_toy <- function(fun = jst, x = toy_dtm(), lexicon = toy_lexicon(), seed = 42,
                    n_topics = 2, n_iter = 5, ...) {
  set.seed(seed)
  fun(x, lexicon, n_topics = n_topics, n_iter = n_iter, verbose = FALSE, ...)
}

# The value and the messages of a verbose fit; the progress bar, which is drawn
# on the message stream, is kept out of the test output.
fit_messages <- function(expr) {
  messages <- character()
  value <- withCallingHandlers(velmora:::quietly(expr), message = function(m) {
    messages <<- c(messages, sub("\n$", "", conditionMessage(m)))
    invokeRestart("muffleMessage")
  })
  list(value = value, messages = messages)
}

estimates <- function(fit) fit[c("pi", "theta", "phi", "term_scores")]

models <- list(jst = jst, jst_reversed = jst_reversed)

# Stand-ins for quanteda classes, which are not installed here: a dfm is an S4
# subclass of dgCMatrix, a dictionary an S4 list of class "dictionary2".
test_classes <- new.env()
methods::setClass("velmora_test_dfm",
  contains = "dgCMatrix",
  slots = c(docvars = "data.frame"), where = test_classes
)
methods::setClass("dictionary2",
  contains = "list",
  slots = c(meta = "list"), where = test_classes
)

as_test_dfm <- function(m) {
  methods::new("velmora_test_dfm", m, docvars = data.frame(row = seq_len(nrow(m))))
}

# Draws the calling test's plots on a temporary PDF device, closed (and the
# file removed) when the test ends.
local_pdf_device <- function(env = parent.frame()) {
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  device <- grDevices::dev.cur()
  close <- function() {
    grDevices::dev.off(device)
    unlink(path)
  }
  do.call(on.exit, list(call("close_device", close), add = TRUE), envir = env)
  invisible(path)
}

close_device <- function(close) close()

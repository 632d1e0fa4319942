count_matches <- function(pattern, text) {
  m <- gregexpr(pattern, text, fixed = TRUE)[[1]]
  if (m[1] == -1) 0L else length(m)
}

test_that("the page draws every label-topic pair in a real browser", {
  browser <- chromium_path()
  skip_if(!nzchar(browser), "no Chromium on the PATH")
  for (fit in planted_fits()$fits) {
    # Texts that would break a page written carelessly.
    fit$texts <- stats::setNames(rep("He said \"fine\" </script><b>bold</b> & \\ left \u00e9t\u00e9", 200),
      fit$documents)
    file <- view_topics(fit, file = tempfile(fileext = ".html"), n = 6, docs = 2, open = FALSE)
    dom <- dump_dom(file, browser)
    pairs <- length(fit$sentiments) * length(fit$topics)
    expect_equal(count_matches("<section class=\"pair\"", dom), pairs)
    expect_equal(count_matches("<div class=\"bar\"", dom), pairs * 6)
    # One filter button per label and one for all of them.
    expect_equal(count_matches("<button", dom), length(fit$sentiments) + 1L)
    # Each panel's heading and words are the fit's.
    words <- top_words(fit, n = 6)
    for (k in seq_len(pairs)) {
      heading <- sprintf("<h2>%s \u00b7 %s</h2>", fit$sentiments[(k - 1) %/% length(fit$topics) + 1],
        fit$topics[(k - 1) %% length(fit$topics) + 1])
      expect_equal(count_matches(heading, dom), 1L)
    }
    expect_true(all(vapply(unique(words$word), function(w) grepl(sprintf("<span title=\"%s: ", w), dom), TRUE)))
    expect_equal(count_matches("&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt; &amp; \\ left", dom), pairs * 2)
  }
})

test_that("the page's data is written without a browser", {
  fit <- planted_fits()$fits$jst
  file <- view_topics(fit, file = tempfile(fileext = ".html"), by = "term_score", docs = 0,
    open = FALSE, title = "Planted <fit>")
  page <- paste(readLines(file, encoding = "UTF-8"), collapse = "\n")
  expect_match(page, "<title>Planted &lt;fit&gt;</title>", fixed = TRUE)
  expect_match(page, "\"measure\":\"term score\"", fixed = TRUE)
  expect_false(grepl("https?://", page))
  expect_equal(count_matches("\"sentiment\":", page), 6L)
  negative <- fit
  negative$doc_length[1] <- -1
  zero_phi <- fit
  zero_phi$phi[1, 1, 1] <- 0
  one_term <- suppressWarnings(fit_toy(x = toy_dtm()[, 1, drop = FALSE]))
  cases <- list(
    list(quote(view_topics(fit, n = 0, open = FALSE)), "`n` must be"),
    list(quote(view_topics(fit, docs = -1, open = FALSE)), "`docs` must be"),
    list(quote(view_topics(fit, file = NA, open = FALSE)), "`file` must be a file path"),
    list(quote(view_topics(fit, file = file.path(tempfile(), "page.html"), open = FALSE)),
      "`file` must be in a folder that exists"),
    list(quote(view_topics(fit, open = NA)), "`open` must be"),
    list(quote(view_topics(fit, file = tempdir(), open = FALSE)), "`file` must be a file path, but"),
    list(quote(view_topics(fit, open = FALSE, title = "a\xffb")), "`title` has characters that are not valid"),
    list(quote(view_topics(fit, by = "salience", open = FALSE)), "`by` must be one of"),
    list(quote(as_ldavis(1)), "`fit` must be a model"),
    # LDAvis weighs each pair by the document lengths; a negative one leaves terms without frequency.
    list(quote(as_ldavis(negative)), "its `doc_length` must hold")
  )
  if (requireNamespace("LDAvis", quietly = TRUE)) {
    cases <- c(cases, list(
      list(quote(ldavis_json(negative)), "its `doc_length` must hold"),
      # The fit gives LDAvis's data; extras are its display settings only.
      list(quote(ldavis_json(fit, gamma = 2)), "`gamma` is not an argument of ldavis_json()"),
      list(quote(ldavis_json(fit, NULL)), "`...` of ldavis_json() for a velmora fit takes no unnamed argument."),
      list(quote(ldavis_json(fit, R = 0)), "`R` must be a positive whole number"),
      list(quote(ldavis_json(fit, lambda.step = NA)), "`lambda.step` must be a number above 0 and at most 1"),
      list(quote(ldavis_json(fit, mds.method = 1)), "`...` was passed on to LDAvis::createJSON(), which refused it"),
      # LDAvis takes logarithms of the estimates and needs two terms
      list(quote(ldavis_json(zero_phi)), "its `phi` must be positive"),
      list(quote(ldavis_json(one_term)), "LDAvis needs two or more")
    ))
  }
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
})

test_that("a page is written whole or not at all", {
  fit <- fit_toy()
  dir <- tempfile()
  dir.create(dir)
  file <- file.path(dir, "page.html")
  writeLines("the old page", file)
  # A write that fails (here before its first byte) is an error that leaves
  # the old file as it was and no part of the new one.
  expect_error(velmora:::write_file(list("not bytes"), file), "`file` could not be written",
    class = "velmora_error_file")
  expect_identical(readLines(file), "the old page")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "page.html")
  expect_identical(view_topics(fit, file = file, open = FALSE), file)
  expect_match(paste(readLines(file), collapse = "\n"), "</html>", fixed = TRUE)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "page.html")
  # A device is written in place, not replaced; a full one is an error.
  skip_on_os(c("windows", "mac"))
  skip_if_not(file.exists("/dev/full"))
  expect_error(view_topics(fit, file = "/dev/full", open = FALSE), "`file` could not be written",
    class = "velmora_error_file")
  expect_identical(velmora:::is_regular_file("/dev/full"), FALSE)
})

test_that("the pairs go to LDAvis as its topics", {
  for (fit in planted_fits()$fits) {
    vis <- as_ldavis(fit)
    K <- length(fit$sentiments) * length(fit$topics)
    expect_equal(dim(vis$phi), c(K, length(fit$vocabulary)))
    expect_equal(dim(vis$theta), c(length(fit$documents), K))
    expect_equal(unname(rowSums(vis$phi)), rep(1, K))
    expect_equal(unname(rowSums(vis$theta)), rep(1, length(fit$documents)))
    expect_equal(vis$phi["negative_topic2", ], fit$phi[, "topic2", "negative"] / sum(fit$phi[, "topic2", "negative"]))
    expect_equal(vis$term.frequency, unname(Matrix::colSums(planted_fits()$corpus$dtm[planted_fits()$train, ])))
    expect_equal(vis$doc.length, unname(as.vector(fit$doc_length)))
    skip_if_not_installed("LDAvis")
    skip_if_not_installed("jsonlite")
    json <- ldavis_json(fit, R = 10)
    parsed <- jsonlite::fromJSON(json)
    expect_equal(length(parsed$topic.order), K)
    # LDAvis orders topics by size; the attribute names them in that order.
    expect_equal(attr(json, "pairs"), colnames(vis$theta)[parsed$topic.order])
  }
  # No term can close a <script> element the JSON is inlined in.
  fit <- fit_toy(x = `colnames<-`(toy_dtm(), c("</script><b>", colnames(toy_dtm())[-1])))
  json <- ldavis_json(fit, R = 5)
  expect_false(grepl("<", json, fixed = TRUE))
  expect_true("</script><b>" %in% jsonlite::fromJSON(json)$tinfo$Term)
})

test_that("the lexicon forms agree with each other", {
  lex <- toy_lexicon()
  as_list <- list(
    positive = c("good", "great", "love"),
    negative = c("bad", "awful", "meh")
  )
  nested <- methods::new("dictionary2", list(
    positive = list(strong = c("good", "great"), mild = "love"),
    negative = list(c("bad", "awful"), "meh")
  ))
  forms <- list(
    renamed = data.frame(term = lex$word, label = lex$sentiment),
    columns_swapped = data.frame(polarity = lex$sentiment, feature = lex$word),
    unnamed_columns = stats::setNames(lex, c("V1", "V2")),
    factors = data.frame(word = factor(lex$word), sentiment = factor(lex$sentiment)),
    list = as_list,
    list_of_factors = lapply(as_list, factor),
    dictionary = nested
  )
  for (name in names(models)) {
    reference <- fit_toy(models[[name]], lexicon = lex)
    expect_identical(
      reference$lexicon_terms$term, c("good", "great", "love", "bad", "awful")
    )
    for (form in names(forms)) {
      fit <- fit_toy(models[[name]], lexicon = forms[[form]])
      expect_identical(estimates(fit), estimates(reference), label = paste(name, form))
      expect_identical(fit$lexicon_terms, reference$lexicon_terms, label = form)
    }
  }
})

test_that("lexicon labels reach the sampler as the right label index", {
  # With no sweep, every token of a lexicon word keeps its lexicon label, so a
  # document made only of positive words is positive whatever the label order.
  m <- toy_counts()
  m["review5", ] <- c(0, 3, 1, 0, 0, 0, 0, 0)
  for (sentiments in list(
    c("neutral", "positive", "negative"),
    c("negative", "neutral", "positive"),
    c("positive", "negative")
  )) {
    for (name in names(models)) {
      fit <- fit_toy(models[[name]], x = m, n_iter = 0, sentiments = sentiments)
      ds <- doc_sentiment(fit)
      expect_identical(as.character(ds$sentiment[5]), "positive", label = name)
      expect_identical(
        as.character(fit$lexicon_terms$sentiment),
        c("positive", "positive", "positive", "negative", "negative")
      )
    }
  }
})

test_that("the lexicon as used records entries, matches and terms", {
  fit <- fit_toy()
  expect_identical(fit$lexicon$word, toy_lexicon()$word)
  expect_identical(fit$lexicon$matched, c(TRUE, TRUE, TRUE, TRUE, TRUE, FALSE))
  expect_identical(fit$lexicon$n_terms, c(1L, 1L, 1L, 1L, 1L, 0L))
  expect_identical(fit$lexicon_terms$entry, fit$lexicon_terms$term)
})

test_that("glob patterns match several terms only when `glob = TRUE`", {
  m <- toy_counts()
  colnames(m)[c(2, 3)] <- c("goodness", "goods")
  lex <- data.frame(word = c("good*", "f*lm"), sentiment = c("positive", "negative"))
  fit <- fit_toy(x = m, lexicon = lex, glob = TRUE)
  expect_identical(fit$lexicon_terms$term, c("good", "goodness", "goods", "film"))
  expect_identical(fit$lexicon_terms$entry, c("good*", "good*", "good*", "f*lm"))
  expect_identical(fit$lexicon$n_terms, c(3L, 1L))
  # Only "*" and "?" are special in a pattern.
  colnames(m)[4:8] <- c("c++", "cc", "a.b", "axb", "what")
  special <- data.frame(word = c("c+*", "a.?", "wh?t"), sentiment = "negative")
  fit <- fit_toy(x = m, lexicon = special, glob = TRUE)
  expect_identical(fit$lexicon_terms$term, c("c++", "a.b", "what"))
  literal <- data.frame(word = c("good*", "good"), sentiment = c("negative", "positive"))
  fit <- fit_toy(x = m, lexicon = literal, glob = FALSE)
  expect_identical(fit$lexicon_terms$term, "good")
  expect_identical(fit$lexicon$matched, c(FALSE, TRUE))
})

test_that("the first entry of a word decides its label", {
  first_wins <- data.frame(
    word = c("good", "bad", "good", "great"),
    sentiment = c("positive", "negative", "negative", "positive")
  )
  deduplicated <- first_wins[-3, ]
  set.seed(42)
  res <- fit_messages(jst(toy_dtm(), first_wins, n_topics = 2, n_iter = 5))
  fit <- res$value
  expect_identical(res$messages[2], "1 term is listed under more than one label; the first entry decides.")
  expect_identical(
    fit$lexicon_terms[c("term", "sentiment")],
    data.frame(term = c("good", "bad", "great"), sentiment = c("positive", "negative", "positive"))
  )
  expect_identical(estimates(fit), estimates(fit_toy(lexicon = deduplicated)))
  # A glob entry listed after a literal one does not override it.
  glob_after <- data.frame(word = c("bad", "*"), sentiment = c("negative", "positive"))
  fit <- fit_toy(lexicon = glob_after, glob = TRUE)
  expect_identical(fit$lexicon_terms$sentiment[fit$lexicon_terms$term == "bad"], "negative")
  expect_identical(nrow(fit$lexicon_terms), 8L)
})

test_that("the fit reports the lexicon matches and warns when none match", {
  expect_identical(
    fit_messages(jst(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 1))$messages,
    "Lexicon: 5 of 6 entries matched 5 terms of the vocabulary (positive: 3, negative: 2)."
  )
  expect_silent(fit_toy())
  unmatched <- data.frame(word = c("nice", "ugly"), sentiment = c("positive", "negative"))
  for (name in names(models)) {
    expect_warning(
      fit <- fit_toy(models[[name]], lexicon = unmatched),
      "None of the 2 lexicon entries matched a term of `x`"
    )
    expect_identical(nrow(fit$lexicon_terms), 0L)
    expect_identical(estimates(fit), estimates(fit_toy(models[[name]], lexicon = NULL)))
  }
  expect_identical(
    fit_messages(jst(toy_dtm(), NULL, n_topics = 2, n_iter = 1))$messages,
    "No lexicon given: the sentiment labels are not guided."
  )
})

test_that("malformed lexicons are refused with a message naming `lexicon`", {
  cases <- list(
    list(
      data.frame(word = "good", sentiment = "pos"),
      "`lexicon` has labels that are not in `sentiments` (\"neutral\", \"positive\", \"negative\"): \"pos\"."
    ),
    list(list(positive = "good", happy = "love", sad = "bad"), "\"happy\", \"sad\"."),
    list(data.frame(word = c("good", NA), sentiment = "positive"), "`lexicon` can't contain missing words."),
    list(data.frame(word = "good", sentiment = NA_character_), "`lexicon` can't contain missing sentiment labels."),
    list(data.frame(word = "good"), "`lexicon` must have a column of words and a column of sentiment labels."),
    list(data.frame(word = 1:2, sentiment = "positive"), "The word column `word` of `lexicon` must be character, not integer."),
    list(data.frame(word = "good", sentiment = 1), "The sentiment column `sentiment` of `lexicon` must be character, not double."),
    list(list(c("good", "great")), "`lexicon` given as a list must name every element"),
    list(list(positive = "good", 3), "`lexicon` given as a list must name every element"),
    list(list(positive = 1:3), "Element \"positive\" of `lexicon` must be a character vector of words"),
    list(c("good", "bad"), "`lexicon` must be a data frame (word, sentiment), a named list"),
    list(toy_counts(), "`lexicon` must be a data frame")
  )
  for (case in cases) {
    expect_error(
      fit_toy(lexicon = case[[1]]),
      regexp = case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
  expect_error(jst(toy_dtm()), "`lexicon` is missing", class = "velmora_error_input")
  expect_error(jst_reversed(toy_dtm()), "`lexicon` is missing", class = "velmora_error_input")
})

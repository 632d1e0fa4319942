test_that("the lexicon forms agree with each other", {
  lex <- toy_lexicon()
  as_list <- list(
    positive = c("good", "great", "love"),
    negative = c("bad", "awful", "meh")
  )
  forms <- list(
    renamed = data.frame(term = lex$word, label = lex$sentiment),
    columns_swapped = data.frame(polarity = lex$sentiment, feature = lex$word),
    unnamed_columns = stats::setNames(lex, c("V1", "V2")),
    factors = data.frame(word = factor(lex$word), sentiment = factor(lex$sentiment)),
    list = as_list,
    list_of_factors = lapply(as_list, factor)
  )
  # A nested dictionary: quanteda's own when it is installed (its validity
  # check refuses the stand-in of helper-interface.R once it is loaded).
  nested <- list(
    positive = list(strong = c("good", "great"), mild = "love"),
    negative = list(c("bad", "awful"), "meh")
  )
  forms$dictionary <- if (requireNamespace("quanteda", quietly = TRUE)) {
    quanteda::dictionary(nested)
  } else {
    methods::new("dictionary2", nested)
  }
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
      ds <- doc_sentiment(fit, method = "mixture")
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
  # Only "*" and "?" are special in a pattern; every other character is literal.
  vocabulary <- c(
    "c++", "cc", "a.b", "axb", "what", "fork", "fk", "a|b", "a", "x{2}", "xx",
    "(a)", "[ab]", "^x", "a\\b", "$x", "b"
  )
  cases <- list(
    "c+*" = "c++", "a.?" = "a.b", "wh?t" = "what", "f**k" = c("fork", "fk"),
    "a|b" = "a|b", "x{2}*" = "x{2}", "(a)" = "(a)", "[ab]" = "[ab]", "^x*" = "^x",
    "a\\b" = "a\\b", "$x" = "$x"
  )
  for (pattern in names(cases)) {
    hits <- velmora:::lexicon_hits(pattern, vocabulary, glob = TRUE, ignore_case = FALSE)[[1]]
    expect_identical(vocabulary[hits], cases[[pattern]], label = pattern)
  }
  literal <- data.frame(word = c("good*", "good"), sentiment = c("negative", "positive"))
  expect_warning(
    fit <- fit_toy(x = m, lexicon = literal, glob = FALSE),
    "1 lexicon entry looks like a glob pattern (\"good*\") but is matched literally; use `glob = TRUE` to match it as a pattern.",
    fixed = TRUE
  )
  expect_identical(fit$lexicon_terms$term, "good")
  expect_identical(fit$lexicon$matched, c(FALSE, TRUE))
})

test_that("prefix patterns find the terms their regular expressions find", {
  set.seed(5)
  pieces <- c("a", "b", "A", "B", "ab", "Ab", "+", ".", "\\", "(", "\u00e9", "\u00c9", "\u00df", "k", "K")
  vocabulary <- unique(replicate(3000, paste(sample(pieces, sample(1:4, 1), TRUE), collapse = "")))
  stems <- unique(replicate(200, paste(sample(pieces, sample(1:3, 1), TRUE), collapse = "")))
  patterns <- paste0(stems, "*")
  simple <- velmora:::is_ascii_prefix(patterns)
  expect_gt(sum(simple), 50)
  for (ignore_case in c(TRUE, FALSE)) {
    expected <- lapply(patterns[simple], function(p) {
      grep(velmora:::glob_to_regex(p), vocabulary, perl = TRUE, ignore.case = ignore_case)
    })
    expect_identical(velmora:::prefix_hits(patterns[simple], vocabulary, ignore_case), expected)
  }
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
    "Lexicon: 5 of 6 entries matched 5 terms: 3 positive, 2 negative."
  )
  expect_silent(fit_toy())
  unmatched <- data.frame(word = c("nice", "ugly"), sentiment = c("positive", "negative"))
  for (name in names(models)) {
    expect_warning(
      fit <- fit_toy(models[[name]], lexicon = unmatched),
      "None of the 2 lexicon entries matched a term of `x`", class = "velmora_warning_lexicon"
    )
    expect_identical(nrow(fit$lexicon_terms), 0L)
    expect_identical(estimates(fit), estimates(fit_toy(models[[name]], lexicon = NULL)))
  }
  expect_identical(
    fit_messages(jst(toy_dtm(), NULL, n_topics = 2, n_iter = 1))$messages,
    "No lexicon given: the sentiment labels are not guided."
  )
  # A lexicon of no entries, in each of its forms, is an unmatched lexicon.
  for (empty in list(list(), stats::setNames(list(), character()), list(positive = character()),
                     toy_lexicon()[0, ])) {
    expect_warning(fit <- fit_toy(lexicon = empty), "None of the 0 lexicon entries matched",
                   class = "velmora_warning_lexicon")
    expect_identical(estimates(fit), estimates(fit_toy(lexicon = NULL)))
  }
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
    list(data.frame(word = "good", sentiment = TRUE), "The sentiment column `sentiment` of `lexicon` must be character or numeric scores, not logical."),
    list(data.frame(word = "good", value = NA_real_), "The score column `value` of `lexicon` can't contain missing or infinite values."),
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

test_that("matching ignores case unless `ignore_case = FALSE`", {
  m <- toy_counts()
  colnames(m)[c(1, 2, 4)] <- c("Good", "GREAT", "Bad")
  m <- cbind(m, good = c(1, 0, 0, 0, 0, 1))
  for (name in names(models)) {
    fit <- fit_toy(models[[name]], x = m)
    expect_identical(fit$lexicon_terms$term, c("Good", "good", "GREAT", "love", "Bad", "awful"))
    expect_identical(fit$lexicon$n_terms, c(2L, 1L, 1L, 1L, 1L, 0L))
    expect_true(fit$settings$ignore_case)
    fit <- fit_toy(models[[name]], x = m, ignore_case = FALSE)
    expect_identical(fit$lexicon_terms$term, c("good", "love", "awful"))
  }
  # A lower-case vocabulary fits exactly as before case folding existed.
  expect_identical(estimates(fit_toy()), estimates(fit_toy(ignore_case = FALSE)))
  upper <- toy_counts()
  colnames(upper) <- toupper(colnames(upper))
  expect_warning(
    fit_toy(x = upper, ignore_case = FALSE),
    "None of the 6 lexicon entries matched a term of `x` (matching is case-sensitive; try `ignore_case = TRUE`)",
    fixed = TRUE
  )
  expect_warning(
    fit_toy(x = upper, lexicon = list(positive = "nice")),
    "(matching ignores case)", fixed = TRUE
  )
  expect_error(fit_toy(ignore_case = NA), "`ignore_case` must be `TRUE` or `FALSE`, not NA.")
})

test_that("strings invalid in their encoding are refused, naming where they are", {
  skip_if_not(l10n_info()[["UTF-8"]])
  latin1 <- "caf\xe9"
  m <- toy_counts()
  colnames(m)[6] <- latin1
  for (ignore_case in c(TRUE, FALSE)) {
    expect_error(fit_toy(x = m, ignore_case = ignore_case),
      "`x` has term names that are not valid in their encoding (\"caf<e9>\"); convert them with `iconv()`.",
      fixed = TRUE, class = "velmora_error_input"
    )
    expect_error(fit_toy(lexicon = list(positive = latin1), ignore_case = ignore_case),
      "`lexicon` has words that are not valid", class = "velmora_error_input"
    )
  }
  expect_error(predict(fit_toy(), m), "`newdata` has term names", class = "velmora_error_input")
  # The same word marked as latin-1 is valid, and matches.
  marked <- latin1
  Encoding(marked) <- "latin1"
  colnames(m)[6] <- marked
  fit <- fit_toy(x = m, lexicon = list(positive = c("good", enc2utf8(marked))))
  expect_identical(fit$lexicon_terms$term, c("good", marked))
})

test_that("entries that look like patterns warn when glob is off", {
  m <- toy_counts()
  colnames(m)[2] <- "goodness"
  dictionary <- list(positive = c("good*", "*ness"), negative = c("bad", "colo?r"))
  expect_warning(
    fit_toy(x = m, lexicon = dictionary),
    paste(
      "3 lexicon entries look like glob patterns (\"good*\", \"*ness\", \"colo?r\") but are",
      "matched literally; use `glob = TRUE` to match them as patterns."
    ),
    fixed = TRUE
  )
  expect_silent(fit_toy(x = m, lexicon = dictionary, glob = TRUE))
  # Censored words are not taken for patterns, nor is a pattern that matched.
  censored <- list(negative = c("bad", "f**k", "d*mn", "bull****"))
  expect_silent(fit_toy(lexicon = censored))
  matched <- m
  colnames(matched)[3] <- "good*"
  expect_silent(fit_toy(x = matched, lexicon = list(positive = "good*")))
})

test_that("a stemmed vocabulary against an unstemmed lexicon warns", {
  skip_if_not_installed("SnowballC")
  # Columns with the same stem are summed.
  stems <- factor(SnowballC::wordStem(colnames(reviews_dtm), "english"))
  stemmed <- reviews_dtm %*% Matrix::sparseMatrix(
    seq_along(stems), as.integer(stems), x = 1, dimnames = list(NULL, levels(stems))
  )
  set.seed(1)
  expect_warning(
    jst(stemmed, sentiment_lexicon, n_topics = 1, n_iter = 0, verbose = FALSE),
    "The vocabulary of `x` looks stemmed but the lexicon does not: 154 of 6,780 entries matched"
  )
  # The same lexicon stemmed the same way, or the unstemmed matrix: no warning.
  stemmed_lexicon <- sentiment_lexicon
  stemmed_lexicon$word <- SnowballC::wordStem(stemmed_lexicon$word, "english")
  expect_silent(jst(stemmed, stemmed_lexicon, n_topics = 1, n_iter = 0, verbose = FALSE))
  expect_silent(jst(reviews_dtm, sentiment_lexicon, n_topics = 1, n_iter = 0, verbose = FALSE))
})

test_that("numeric lexicons give labels by sign, outside a neutral band", {
  scores <- data.frame(
    word = c("good", "great", "love", "bad", "awful", "phone"),
    value = c(3, 1, 2, -2, -1, 0)
  )
  labelled <- data.frame(
    word = c("good", "great", "love", "bad", "awful"),
    sentiment = c("positive", "positive", "positive", "negative", "negative")
  )
  for (name in names(models)) {
    expect_identical(
      estimates(fit_toy(models[[name]], lexicon = scores)),
      estimates(fit_toy(models[[name]], lexicon = labelled))
    )
  }
  expect_identical(polarity_lexicon(scores), labelled)
  expect_identical(polarity_lexicon(scores, threshold = 1), labelled[c(1, 3, 4), ], ignore_attr = TRUE)
  expect_identical(
    polarity_lexicon(c(nice = 0.5, ugly = -4)),
    data.frame(word = c("nice", "ugly"), sentiment = c("positive", "negative"))
  )
  expect_identical(nrow(polarity_lexicon(scores, threshold = 10)), 0L)
  expect_error(polarity_lexicon(scores, threshold = -1), "`threshold` must be a number of 0 or more, not -1.")
  expect_error(polarity_lexicon(scores, threshold = array(1, c(1, 1, 1))), "`threshold` must be a number",
    class = "velmora_error_input"
  )
  expect_error(polarity_lexicon(labelled), "The score column `sentiment` of `x` must be numeric, not character.")
  expect_error(polarity_lexicon(1:3), "`x` must be a data frame (word, score) or a named numeric vector", fixed = TRUE)
})

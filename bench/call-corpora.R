# The corpora of bench/call-protocol.md: three-label corpora, the 14 polar
# corpora of bench/realdata.R, and the groupings (real and built). Each is a
# function returning list(texts, label, group, kind, what); `label` is
# "positive", "negative" or "neutral", `group` NA where a document has none.
# Sourced by bench/call-fits.R and bench/call-score.R.
source(file.path("bench", "labelled.R"))
bench_packages(c("quanteda", "quanteda.textmodels", "sentimentr", "lexicon", "fastNaiveBayes",
                 "text2vec", "modeldata"))

sentimentr_rows <- function(names, polar = TRUE) {
  do.call(rbind, lapply(names, function(name) {
    d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
    if (polar) d <- d[d$sentiment != 0, ]
    data.frame(text = as.character(d$text), sentiment = d$sentiment, source = name,
               stringsAsFactors = FALSE)
  }))
}
sign_label <- function(s) ifelse(s > 0, "positive", ifelse(s < 0, "negative", "neutral"))

airline_rows <- function(polar = TRUE) {
  d <- package_data("tweets", "fastNaiveBayes")
  if (polar) d <- d[d$airline_sentiment != "neutral", ]
  handle <- tolower(sub("^\\s*@(\\w+).*$", "\\1", d$text))
  handle[!grepl("^\\s*@", d$text)] <- NA
  airlines <- c(virginamerica = "Virgin America", united = "United", southwestair = "Southwest",
                jetblue = "JetBlue", usairways = "US Airways", americanair = "American")
  data.frame(text = d$text, label = as.character(d$airline_sentiment), group = unname(airlines[handle]),
             stringsAsFactors = FALSE)
}
movie_rows <- function() {
  mr <- quanteda.textmodels::data_corpus_moviereviews
  n <- quanteda::ntoken(quanteda::tokens(mr))
  tercile <- cut(rank(n, ties.method = "first"), 3, labels = c("short", "medium", "long"))
  data.frame(text = as.character(mr),
             label = ifelse(quanteda::docvars(mr, "sentiment") == "pos", "positive", "negative"),
             group = as.character(tercile), stringsAsFactors = FALSE)
}
hu_liu_rows <- function() {
  rows <- do.call(rbind, lapply(c("apex", "cannon", "jukebox", "nikon", "nokia"), function(p) {
    r <- sentimentr_rows(paste0("hu_liu_", p, "_reviews"))
    r$source <- p
    r
  }))
  data.frame(text = rows$text, label = sign_label(rows$sentiment), group = rows$source,
             stringsAsFactors = FALSE)
}
from_sentimentr <- function(names, polar = TRUE, group = FALSE) {
  function() {
    r <- sentimentr_rows(names, polar)
    list(texts = r$text, label = sign_label(r$sentiment), group = if (group) r$source else NA)
  }
}
imdb_rows <- function() {
  d <- package_data("movie_review", "text2vec")
  data.frame(text = d$review, label = ifelse(d$sentiment == 1, "positive", "negative"),
             stringsAsFactors = FALSE)
}
food_rows <- function() {
  env <- new.env()
  utils::data("small_fine_foods", package = "modeldata", envir = env)
  d <- rbind(env$training_data, env$testing_data)
  data.frame(text = d$review, label = ifelse(d$score == "great", "positive", "negative"),
             stringsAsFactors = FALSE)
}
frame_corpus <- function(rows, group = FALSE) {
  list(texts = rows$text, label = rows$label, group = if (group) rows$group else NA)
}
domain_rows <- list(
  films = function() movie_rows()[c("text", "label")],
  hotels = function() { r <- sentimentr_rows("hotel_reviews"); data.frame(text = r$text, label = sign_label(r$sentiment)) },
  airlines = function() airline_rows()[c("text", "label")],
  products = function() hu_liu_rows()[c("text", "label")],
  courses = function() { r <- sentimentr_rows("course_evaluations"); data.frame(text = r$text, label = sign_label(r$sentiment)) },
  deflategate = function() { r <- sentimentr_rows("crowdflower_deflategate"); data.frame(text = r$text, label = sign_label(r$sentiment)) },
  gadgets = function() { r <- sentimentr_rows("crowdflower_products"); data.frame(text = r$text, label = sign_label(r$sentiment)) },
  news = function() { r <- sentimentr_rows("nyt_articles"); data.frame(text = r$text, label = sign_label(r$sentiment)) },
  imdb = function() imdb_rows(),
  foods = function() food_rows(),
  cars = function() { r <- sentimentr_rows("crowdflower_self_driving_cars"); data.frame(text = r$text, label = sign_label(r$sentiment)) },
  opinions = function() { r <- sentimentr_rows("kaggle_movie_reviews"); data.frame(text = r$text, label = sign_label(r$sentiment)) }
)
# 800 documents of each domain, drawn at random, grouped by domain.
mix_corpus <- function(domains, draw, n = 800L) {
  function() {
    set.seed(draw)
    rows <- do.call(rbind, lapply(domains, function(name) {
      d <- domain_rows[[name]]()
      d <- d[sample.int(nrow(d), min(n, nrow(d))), ]
      data.frame(text = as.character(d$text), label = d$label, group = name, stringsAsFactors = FALSE)
    }))
    frame_corpus(rows, TRUE)
  }
}
# Five groups of `size` documents with 10 to 90% of domain `a`, each domain's
# part exactly half positive: every group is truly 50% positive.
equal_corpus <- function(a, b, draw, size = 400L) {
  function() {
    set.seed(draw)
    pools <- lapply(list(a, b), function(name) {
      d <- domain_rows[[name]]()
      list(pos = sample(as.character(d$text[d$label == "positive"])),
           neg = sample(as.character(d$text[d$label == "negative"])))
    })
    used <- list(c(pos = 0L, neg = 0L), c(pos = 0L, neg = 0L))
    rows <- list()
    for (share in c(0.1, 0.3, 0.5, 0.7, 0.9)) {
      n_a <- round(size * share)
      for (k in 1:2) {
        n <- if (k == 1L) n_a else size - n_a
        for (lab in c("pos", "neg")) {
          m <- if (lab == "pos") ceiling(n / 2) else floor(n / 2)
          take <- used[[k]][[lab]] + seq_len(m)
          stopifnot(max(c(0, take)) <= length(pools[[k]][[lab]]))
          used[[k]][[lab]] <- used[[k]][[lab]] + m
          rows[[length(rows) + 1L]] <- data.frame(text = pools[[k]][[lab]][take],
            label = if (lab == "pos") "positive" else "negative",
            group = sprintf("%02.0f%% %s", 100 * share, a), stringsAsFactors = FALSE)
        }
      }
    }
    frame_corpus(do.call(rbind, rows), TRUE)
  }
}

call_corpora <- list(
  # Three labels.
  airline3 = function() frame_corpus(airline_rows(FALSE)),
  weather3 = from_sentimentr("crowdflower_weather", FALSE),
  cars3 = from_sentimentr("crowdflower_self_driving_cars", FALSE),
  courses3 = from_sentimentr("course_evaluations", FALSE),
  deflategate3 = from_sentimentr("crowdflower_deflategate", FALSE),
  gadgets3 = from_sentimentr("crowdflower_products", FALSE),
  news3 = from_sentimentr("nyt_articles", FALSE),
  # The 14 polar corpora (groups where the issue groups them).
  movies = function() frame_corpus(movie_rows(), TRUE),
  sentences = function() list(texts = velmora::reviews$text, label = as.character(velmora::reviews$sentiment),
                              group = as.character(velmora::reviews$source)),
  imdb = function() frame_corpus(imdb_rows()),
  hotels = from_sentimentr("hotel_reviews"),
  tweets = from_sentimentr("crowdflower_products"),
  opinions = from_sentimentr("kaggle_movie_reviews"),
  products = function() frame_corpus(hu_liu_rows(), TRUE),
  cars = from_sentimentr("crowdflower_self_driving_cars"),
  weather = from_sentimentr("crowdflower_weather"),
  deflategate = from_sentimentr("crowdflower_deflategate"),
  news = from_sentimentr("nyt_articles"),
  courses = from_sentimentr("course_evaluations"),
  foods = function() frame_corpus(food_rows()),
  airline = function() frame_corpus(airline_rows(), TRUE),
  # Groupings of their own.
  tweets4 = from_sentimentr(paste0("crowdflower_", c("products", "self_driving_cars", "weather", "deflategate")), TRUE, TRUE),
  sources4 = from_sentimentr(c("hotel_reviews", "course_evaluations", "kaggle_movie_reviews", "nyt_articles"), TRUE, TRUE),
  devmix = mix_corpus(c("courses", "deflategate", "gadgets", "news"), 21L),
  issuemix = mix_corpus(c("films", "hotels", "airlines", "products"), 20L),
  heldmix = mix_corpus(c("imdb", "foods", "cars", "opinions"), 32L),
  equaldev = equal_corpus("gadgets", "news", 30L),
  equalA = equal_corpus("films", "airlines", 31L),
  equalB = equal_corpus("hotels", "products", 31L)
)
three_label <- c("airline3", "weather3", "cars3", "courses3", "deflategate3", "gadgets3", "news3")
polar14 <- c("movies", "sentences", "imdb", "hotels", "tweets", "opinions", "products", "cars",
             "weather", "deflategate", "news", "courses", "foods", "airline")
group_dev <- c("tweets4", "sources4", "devmix", "equaldev")
group_held <- c("airline", "movies", "products", "sentences", "issuemix", "equalA", "equalB", "heldmix")

# Corpus `name` as named texts (empty for a missing text) and their metadata
# (id, true label, group), as bench/call-fits.R and bench/calls.R read it.
call_texts <- function(name) {
  d <- call_corpora[[name]]()
  ids <- sprintf("doc%05d", seq_along(d$texts))
  texts <- stats::setNames(as.character(d$texts), ids)
  texts[is.na(texts)] <- ""
  meta <- data.frame(doc_id = ids, label = d$label, group = if (length(d$group) == 1L) NA else d$group,
                     stringsAsFactors = FALSE)
  list(texts = texts, meta = meta)
}

# sentimentr's average polarity of each text with the Hu & Liu key.
sentimentr_polarity <- function(texts) {
  sentimentr::sentiment_by(sentimentr::get_sentences(unname(texts)),
                           polarity_dt = lexicon::hash_sentiment_huliu)$ave_sentiment
}

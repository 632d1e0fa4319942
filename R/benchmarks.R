#' How velmora's defaults were measured
#'
#' The help pages quote figures from benchmarks run on labelled corpora. The
#' scripts and their full reports are in velmora's source tree (`bench/`),
#' which an installed package does not carry; this page says what they
#' measured, so that a figure quoted elsewhere can be read in its context.
#' Labels are used only to score, never in a fit, and no setting is chosen
#' per corpus.
#'
#' @section Document sentiment on fourteen corpora:
#' Accuracy of `doc_sentiment(jst(texts, lexicon))`, every default, against
#' the human labels (polar documents only; a tie counts half; the mean of 5
#' seeds), beside counting the lexicon's words, sentimentr 2.9.0 with the
#' same Hu and Liu lexicon, and naive Bayes trained on the labels
#' (10-fold cross-validation, the supervised reference):
#'
#' | corpus | documents | counting | velmora | sentimentr | naive Bayes |
#' |---|---|---|---|---|---|
#' | movies: Pang and Lee movie reviews | 2,000 | 0.702 | 0.756 | 0.729 | 0.818 |
#' | sentences: [reviews] | 3,088 | 0.735 | 0.791 | 0.801 | 0.801 |
#' | imdb: IMDB reviews | 5,000 | 0.726 | 0.819 | 0.749 | 0.843 |
#' | hotels: TripAdvisor reviews | 4,999 | 0.896 | 0.928 | 0.909 | 0.912 |
#' | tweets: product tweets | 3,548 | 0.684 | 0.777 | 0.709 | 0.798 |
#' | opinions: sentences on books and films | 7,086 | 0.883 | 0.856 | 0.845 | 0.984 |
#' | products: product review sentences | 1,716 | 0.721 | 0.840 | 0.807 | 0.797 |
#' | cars: tweets on self-driving cars | 2,698 | 0.625 | 0.704 | 0.647 | 0.735 |
#' | weather: tweets on the weather | 502 | 0.664 | 0.747 | 0.693 | 0.773 |
#' | deflategate: tweets | 8,621 | 0.471 | 0.434 | 0.475 | 0.717 |
#' | news: newspaper sentences | 4,900 | 0.607 | 0.588 | 0.640 | 0.634 |
#' | courses: course evaluations | 517 | 0.687 | 0.866 | 0.818 | 0.737 |
#' | foods: fine-food reviews | 5,000 | 0.705 | 0.772 | 0.744 | 0.765 |
#' | airline: tweets on US airlines | 11,541 | 0.651 | 0.781 | 0.684 | 0.880 |
#'
#' The text pipeline's defaults (see [text_dtm()]) were fixed by a rule
#' written before any setting was scored, with seven of these corpora to
#' decide on (movies, imdb, sentences, tweets, opinions, cars, news) and the
#' other seven held out to confirm; every alternative tried failed on the
#' held-out ones.
#'
#' The options of [text_pipeline()] that drop @mentions and the bare
#' negators from the terms were scored on the same 14 corpora (3 seeds)
#' against a rule written first: no corpus may lose more than 0.5 points,
#' and the topics' mean NPMI coherence may not fall. Dropping the negators
#' lost 1.7 points on the bundled sentences, 0.7 on product tweets and on
#' tweets on cars; dropping @mentions lost at most 0.4 (tweets on the
#' deflated footballs) and raised the NPMI on airline tweets (0.024 to
#' 0.055) but lowered it on the other four corpora of tweets. Neither is on
#' by default.
#'
#' Since the table was measured, texts whose only polar words are rare ones that the fit's
#' vocabulary dropped are called by those words (see "Neutral" in
#' [doc_sentiment()]). At seeds 1–3, from text, that moved the velmora
#' column by +4.1 points on news, +2.7 on sentences, +1.7 on cars, +1.6 on
#' products, +0.5 on tweets, +0.4 on deflategate, +0.3 on opinions, and by
#' at most 0.05 either way on the others. A fit of a matrix is unchanged.
#'
#' @section Three labels:
#' Macro-F1 over neutral, positive and negative (every document, neutral ones
#' included; seeds 1–3; sentimentr with the Hu and Liu key, an average
#' polarity of 0 its neutral call; counting: as many positive as negative
#' words is neutral). The rule (written before scoring) decided on the
#' airline and weather tweets; the first two choices it made failed on the
#' held-out corpora, and the call used now was chosen with all of them in
#' view, so the figures below the first two rows are not a confirmation:
#'
#' | corpus | documents | neutral | counting | sentimentr | velmora | two-label call before |
#' |---|---|---|---|---|---|---|
#' | airline tweets | 14,640 | 21% | 0.497 | 0.527 | 0.534 | 0.427 |
#' | weather tweets | 763 | 34% | 0.564 | 0.572 | 0.585 | 0.360 |
#' | self-driving-car tweets | 6,943 | 61% | 0.480 | 0.495 | 0.502 | 0.234 |
#' | course evaluations | 566 | 9% | 0.600 | 0.611 | 0.648 | 0.548 |
#' | deflategate tweets | 11,786 | 27% | 0.280 | 0.302 | 0.299 | 0.238 |
#' | product tweets | 8,937 | 60% | 0.468 | 0.489 | 0.484 | 0.236 |
#' | newspaper sentences | 5,179 | 5% | 0.303 | 0.408 | 0.419 | 0.381 |
#'
#' @section Group shares:
#' [sentiment_by()]'s default estimator was chosen on two development
#' groupings (tweets of four sources, sentences of four sources) and scored
#' on three held out: airline tweets by airline, movie reviews by length,
#' product sentences by product. The groups' shares were 21.4, 6.5 and 6.0
#' points off their true shares (counting: 24.3, 3.4, 6.2), almost all of it
#' the level: around the groups' mean the airlines' shares were 1.6 points
#' off (counting 5.5).
#'
#' @section Topic sentiment:
#' [topic_sentiment()] was scored on corpora that mix four domains (films,
#' hotels, airlines, products; 800 polar documents each), with one topic per
#' domain, against each domain's true positive share.
#'
#' @section Topic stability:
#' The word prior `beta = 0.05` of [jst_reversed()] was chosen by a rule
#' written before scoring, on two development corpora (800 polar documents
#' each of movie reviews, hotel reviews, airline tweets and product
#' sentences; and the 2,000 movie reviews), from candidates of `beta` 0.01 to
#' 0.2, LDA's topic prior, a flatter label prior, with and without JST's
#' prior re-estimation, and 200 to 1,000 sweeps. Each setting was fitted with
#' seeds 1 to 3 to the same document-term matrix ([text_dtm()]); the topics of
#' each pair of seeds were matched one to one on 1 - Hellinger distance of
#' their word distributions (all S T label-topic distributions in JST; in the
#' reversed model each topic's label distributions weighted by its label
#' shares); NPMI is the mean over distributions of the top 10 words' pairwise
#' NPMI from document co-occurrence. The rule took the largest gain in
#' similarity whose NPMI stayed within 0.01 of the former defaults' or of
#' LDA's and whose top words agreed at least as well, provided the default
#' call lost no more than 0.5 points of accuracy on any of the fourteen
#' corpora above. Median similarity / shared top 10 words / NPMI:
#'
#' | setting | four domains | movie reviews |
#' |---|---|---|
#' | `jst_reversed()`, `beta` 0.01 (former default) | 0.26 / 3 / 0.308 | 0.24 / 4 / 0.043 |
#' | `jst_reversed()`, defaults (`beta` 0.05) | 0.38 / 4 / 0.302 | 0.37 / 4 / 0.047 |
#' | `jst()`, defaults | 0.18 / 3 / 0.261 | 0.16 / 2 / 0.068 |
#' | `jst(beta = 0.05, update_every = 0)` | 0.29 / 4 / 0.281 | 0.27 / 3 / 0.068 |
#' | topicmodels Gibbs LDA, K = 30 | 0.38 / 4 / 0.292 | 0.40 / 5 / 0.064 |
#' | topicmodels Gibbs LDA, K = 10 | 0.52 / 7 / 0.333 | 0.48 / 7 / 0.046 |
#'
#' `jst(beta = 0.05, update_every = 0)` was the rule's choice for `jst()`,
#' but lowered the default call's accuracy on the deflategate tweets from
#' 0.434 to 0.424 (mean of 5 seeds; every other corpus within 0.5 points), so
#' `jst()` keeps its defaults. A larger `beta` raised the similarity further
#' (0.54 at 0.2 in the reversed model), partly by smoothing every distribution
#' towards the same prior, while the top words agreed no better and NPMI fell
#' (0.165 on the four domains). velmora's topics remain less reproducible
#' than LDA's with the same number of distributions. Four chains combined
#' (seeds 1 to 4 against seeds 5 to 8, each set aligned and averaged as
#' `chains = 4` does) reach a median similarity of 0.58 and 0.56 in the
#' reversed model at its defaults, and 0.35 and 0.32 in JST, on the two
#' corpora.
#'
#' @name velmora_benchmarks
#' @seealso [doc_sentiment()], [sentiment_by()], [topic_sentiment()],
#'   [text_dtm()], [jst()], [topic_alignment()]
NULL

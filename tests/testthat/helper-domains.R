# A corpus of documents from `T` domains, each with its own positive share:
# every document belongs to one domain and is positive with its domain's
# share. Of its `n_tokens` tokens, a share `domain_weight` are words of its
# domain (15 per domain), and of the rest 80% sentiment words of its label and
# 20% of the other label (6 of each, the lexicon). Topics and labels are both planted, so fitted topics
# can be matched to domains, and their sentiment to the domain's share.
planted_domains <- function(D = 400, shares = c(0.2, 0.5, 0.8), n_tokens = 60, seed = 7,
                            domain_weight = 0.7) {
  set.seed(seed)
  T <- length(shares)
  per_domain <- 15
  domain_words <- sprintf("d%d_w%02d", rep(seq_len(T), each = per_domain), seq_len(per_domain))
  positive <- sprintf("pos%d", 1:6)
  negative <- sprintf("neg%d", 1:6)
  vocab <- c(domain_words, positive, negative)
  domain <- rep_len(seq_len(T), D)
  label <- ifelse(stats::runif(D) < shares[domain], "positive", "negative")
  counts <- matrix(0, D, length(vocab), dimnames = list(sprintf("doc%03d", seq_len(D)), vocab))
  for (d in seq_len(D)) {
    own <- if (label[d] == "positive") positive else negative
    other <- if (label[d] == "positive") negative else positive
    words <- c(domain_words[(domain[d] - 1) * per_domain + seq_len(per_domain)], own, other)
    rest <- 1 - domain_weight
    prob <- c(rep(domain_weight / per_domain, per_domain), rep(0.8 * rest / 6, 6), rep(0.2 * rest / 6, 6))
    drawn <- sample(words, n_tokens, replace = TRUE, prob = prob)
    tab <- table(drawn)
    counts[d, names(tab)] <- as.numeric(tab)
  }
  list(
    dtm = methods::as(methods::as(counts, "CsparseMatrix"), "generalMatrix"),
    lexicon = data.frame(word = c(positive, negative),
      sentiment = rep(c("positive", "negative"), each = 6), stringsAsFactors = FALSE),
    domain = domain, label = label, shares = shares
  )
}

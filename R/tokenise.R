# The tokeniser of the text pipeline, in time linear in the length of the text.
#
# A token is a match of one regular expression: a number with separators
# ("4.5", "1,000"), a word (letters, marks, digits and underscores joined by
# inner apostrophes and hyphens, with a leading # or @), or a run of clause
# marks. Run by gregexpr(perl = TRUE) over a text with any character outside
# ASCII, the match is in UTF-8 mode, where PCRE checks the rest of the subject
# at every match and R counts the characters from the start of the string for
# every match and every substring(): time quadratic in the length of one text
# (45 s for 560,000 characters). So each character is first replaced by an
# ASCII stand-in of its class (a letter or mark by "a", a digit by "0", a
# clause mark or separator by itself, anything else by a space), the same
# expression over those classes runs on the stand-ins byte by byte, and the
# tokens are cut from the text by byte offsets. The expression reads nothing
# but the classes of the characters, so its matches are the ones it has over
# the text itself; the classes are decided by the UTF-8 expressions they
# stand for, so they are Unicode's.

# Texts are read in batches of about this many characters, so that the
# working vectors stay small and an interrupt is honoured between batches; a
# longer text is cut at white space, which no token or URL spans.
tokenise_batch_chars <- 2^22

# Every token of `texts` in order, with its document index. `batch_chars` is
# an argument so that the tests can cross many batches and cuts.
tokenise <- function(texts, batch_chars = tokenise_batch_chars) {
  texts <- enc2utf8(as.character(texts))
  if (length(texts) == 0L) return(list(tokens = character(), doc = integer()))
  doc <- seq_along(texts)
  size <- nchar(texts, type = "chars")
  long <- which(size > batch_chars)
  if (length(long) > 0L) {
    pieces <- lapply(long, function(k) cut_at_spaces(texts[[k]], batch_chars))
    expand <- rep.int(1L, length(texts))
    expand[long] <- lengths(pieces)
    doc <- rep.int(doc, expand)
    parts <- as.list(texts)
    parts[long] <- pieces
    texts <- unlist(parts, use.names = FALSE)
    size <- nchar(texts, type = "chars")
  }
  batch <- floor(cumsum(as.numeric(size) + 1) / batch_chars)
  batches <- split(seq_along(texts), batch)
  out <- lapply(batches, function(b) {
    stream <- tokenise_batch(texts[b])
    stream$doc <- doc[b][stream$doc]
    stream
  })
  tokens <- unlist(lapply(out, `[[`, "tokens"), use.names = FALSE)
  doc <- unlist(lapply(out, `[[`, "doc"), use.names = FALSE)
  if (is.null(tokens)) tokens <- character()
  if (is.null(doc)) doc <- integer()
  # Numbers are dropped here; they break no clause.
  number <- grepl("^\\p{N}+(?:[.,:/]\\p{N}+)*$", tokens, perl = TRUE)
  list(tokens = tokens[!number], doc = doc[!number])
}

# The tokens of a few texts at once, joined by new lines into one string.
tokenise_batch <- function(texts) {
  lower <- tolower(texts)
  starts <- cumsum(c(1, nchar(lower, type = "chars")[-length(lower)] + 1))
  text <- paste(lower, collapse = "\n")
  bytes <- charToRaw(text)
  ascii <- !any(bytes >= as.raw(0x80))
  cp <- if (ascii) as.integer(bytes) else utf8ToInt(text)
  if (length(cp) == 0L) return(list(tokens = character(), doc = integer()))
  chars <- which(tabulate(cp, max(cp)) > 0L)
  glyphs <- intToUtf8(chars, multiple = TRUE)
  # Curly apostrophes count as straight ones.
  curly <- chars %in% c(0x2018L, 0x2019L, 0x02BCL)
  glyphs[curly] <- "'"
  class <- rep.int(32L, length(chars))
  class[utf8_grepl("^[\\p{L}\\p{M}\\p{N}_]$", glyphs)] <- 97L # "a"
  class[utf8_grepl("^\\p{N}$", glyphs)] <- 48L # "0"
  marks <- c(".", ",", ":", "/", "#", "@", "'", "-", ";", "!", "?", "\u2026")
  k <- match(glyphs, marks)
  class[!is.na(k)] <- utf8ToInt(".,:/#@'-;!?!")[k[!is.na(k)]]
  # A table indexed by code point is faster than match() over the text.
  table <- integer(max(cp))
  table[chars] <- class
  stand_ins <- table[cp]
  # URLs are dropped. Their expression runs over the text with every
  # character outside ASCII replaced by a space if it is one, else by "~".
  if (grepl("http", text, fixed = TRUE) || grepl("www.", text, fixed = TRUE)) {
    space <- utf8_grepl("^\\s$", glyphs)
    table[chars] <- ifelse(chars < 128L, chars, ifelse(space, 32L, 126L))
    url <- gregexpr("(?:https?://|www\\.)\\S+", rawToChar(as.raw(table[cp])), perl = TRUE)[[1]]
    if (url[1L] > 0L) {
      stand_ins[sequence(attr(url, "match.length"), from = as.integer(url))] <- 32L
    }
  }
  m <- gregexpr(
    "0+(?:[.,:/]0+)+|[#@]?[a0]+(?:['\\-][a0]+)*|[.,;:!?]+", rawToChar(as.raw(stand_ins)), perl = TRUE
  )[[1]]
  if (m[1L] < 0L) return(list(tokens = character(), doc = integer()))
  first <- as.integer(m)
  last <- first + attr(m, "match.length") - 1L
  if (ascii) {
    tokens <- substring(text, first, last)
  } else {
    # Byte offsets: each character past U+007F, U+07FF and U+FFFF takes one byte more.
    extra <- cumsum((cp >= 0x80L) + (cp >= 0x800L) + (cp >= 0x10000L))
    Encoding(text) <- "bytes"
    tokens <- substring(text, first + c(0L, extra)[first], last + extra[last])
    Encoding(tokens) <- "UTF-8"
    if (any(curly)) tokens <- gsub("[\u2018\u2019\u02bc]", "'", tokens, perl = TRUE)
  }
  list(tokens = tokens, doc = findInterval(first, starts))
}

# grepl() in UTF-8 mode (as for a pattern that holds a character outside
# ASCII), whatever the strings hold.
utf8_grepl <- function(pattern, x) {
  grepl(pattern, c("\u2026", x), perl = TRUE)[-1L]
}

# `text` cut after white space into pieces of about `size` characters (or
# more, where no white space comes sooner). The cuts are made on the bytes:
# an ASCII byte is always a whole character in UTF-8.
cut_at_spaces <- function(text, size) {
  bytes <- text
  Encoding(bytes) <- "bytes"
  n <- nchar(bytes, type = "bytes")
  cuts <- integer()
  at <- size
  while (at < n) {
    window <- substr(bytes, at, min(n, at + 65535L))
    hit <- regexpr("[ \t\n\r]", window, useBytes = TRUE)
    if (hit > 0L) {
      cuts <- c(cuts, at + hit - 1L)
      at <- at + hit - 1L + size
    } else {
      at <- at + 65536L
    }
  }
  first <- c(1L, cuts + 1L)
  pieces <- substring(bytes, first, c(cuts, n))
  Encoding(pieces) <- "UTF-8"
  pieces
}

# Tokens and their matrix take memory in proportion to the texts; R running
# out of it is the classed memory error.
with_text_memory <- function(expr, call) {
  with_native_errors(expr, call, what = "the tokens of these texts",
    fix = "give the texts in parts, or fewer of them")
}

# Formatting helpers shared by the printers, the plots and the messages.

model_title <- function(x) fit_model(x)$title

format_count <- function(x) format(x, big.mark = ",", scientific = FALSE, trim = TRUE)

# "1 term", "6,780 terms"
count_noun <- function(n, noun) {
  paste(format_count(n), if (n == 1) noun else paste0(noun, "s"))
}

format_prior <- function(x) format(signif(x, 4), scientific = FALSE, trim = TRUE)

# Three significant digits, rounded inwards so that the bound itself passes.
format_bound <- function(x, up) {
  unit <- 10^(floor(log10(x)) - 2)
  format((if (up) ceiling(x / unit) else floor(x / unit)) * unit, digits = 3)
}

# Control characters in names (an ESC from a scraped page, say) shown as R's
# print() shows them ("\033"), so that cat() of a header or a list of words
# writes no control sequence to the console.
escape_controls <- function(x) {
  x <- as.character(x)
  for (k in which(grepl("[[:cntrl:]]", x, useBytes = TRUE) | !validEnc(x))) {
    s <- x[k]
    if (!validEnc(s)) s <- iconv(s, to = "UTF-8", sub = "byte")
    chars <- strsplit(s, "")[[1L]]
    control <- grepl("[[:cntrl:]]", chars)
    chars[control] <- vapply(chars[control], encodeString, "")
    x[k] <- paste(chars, collapse = "")
  }
  x
}

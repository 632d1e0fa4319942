# Headless Chromium, for the tests that open a page: the first of the usual
# names on the PATH, or "" when there is none.
chromium_path <- function() {
  found <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
  found <- found[nzchar(found)]
  if (length(found) == 0L) "" else unname(found[1L])
}

# The DOM of `file` after its scripts have run. Chromium refuses its sandbox
# to root, so it runs without one only then.
dump_dom <- function(file, browser = chromium_path()) {
  profile <- tempfile("chromium-profile-")
  dir.create(profile)
  on.exit(unlink(profile, recursive = TRUE))
  args <- c(
    "--headless", "--disable-gpu", "--disable-background-networking", "--no-first-run",
    paste0("--user-data-dir=", profile),
    if (identical(Sys.info()[["effective_user"]], "root")) "--no-sandbox",
    "--dump-dom", paste0("file://", normalizePath(file))
  )
  # The browser is not ours to sanitize: under the sanitizer build the
  # preloaded runtime would be loaded into every Chromium process.
  out <- system2(browser, args, stdout = TRUE, stderr = FALSE, timeout = 120,
    env = c("LD_PRELOAD=", "ASAN_OPTIONS=", "UBSAN_OPTIONS="))
  paste(out, collapse = "\n")
}

# Calendar periods and the smoothing of series over them, for sentiment_by()'s
# `time`: the first day of each date's period, the grid of every period from the
# first to the last, and the linear smoothers applied to estimates and to every
# bootstrap resample alike.

# The first day of the calendar period of each date or date-time.
calendar_period <- function(x, unit, call) {
  # Calendar periods are read from the written dates, which have four-digit years.
  days <- if (inherits(x, "POSIXt")) as.numeric(as.POSIXct(x)) / 86400 else if (inherits(x, "Date")) unclass(x)
  known <- days[!is.na(days)]
  if (length(known) > 0L && (any(!is.finite(known)) || min(known) < unclass(as.Date("0001-01-01")) ||
    max(known) > unclass(as.Date("9999-12-31")))) {
    abort_input("`time` has dates that are not finite or fall outside the years 1 to 9999.", call)
  }
  if (inherits(x, "POSIXt")) {
    tz <- attr(as.POSIXlt(x), "tzone")[1L]
    x <- as.Date(format(x, "%Y-%m-%d", tz = if (is.null(tz)) "" else tz))
  }
  if (!inherits(x, "Date")) {
    abort_input(sprintf(
      "`time` must be dates or date-times (`Date` or `POSIXct`), not %s; convert it with `as.Date()`.",
      describe_value(x)
    ), call)
  }
  if (all(is.na(x))) abort_input("`time` has no date that is not `NA`.", call)
  switch(unit,
    day = x,
    week = x - (as.integer(format(x, "%u")) - 1L),
    month = as.Date(format(x, "%Y-%m-01")),
    quarter = as.Date(sprintf("%s-%02d-01", format(x, "%Y"),
      (as.integer(format(x, "%m")) - 1L) %/% 3L * 3L + 1L)),
    year = as.Date(format(x, "%Y-01-01"))
  )
}

period_grid <- function(period, unit) {
  by <- switch(unit, day = "day", week = "week", month = "month", quarter = "3 months", year = "year")
  seq(min(period, na.rm = TRUE), max(period, na.rm = TRUE), by = by)
}

# A function that smooths the columns of a (groups with documents) x values
# matrix along the periods of each group's series, weighting each period by
# its documents.
series_smoother <- function(groups, present, sizes, smooth, span, window) {
  keys <- groups$keys
  n_periods <- length(unique(keys$period))
  series <- (present - 1L) %/% n_periods
  position <- (present - 1L) %% n_periods + 1L
  matrices <- lapply(split(seq_along(present), series), function(rows) {
    list(rows = rows, L = smoother_matrix(position[rows], sizes[rows], smooth, span, window))
  })
  function(x) {
    out <- x
    for (m in matrices) out[m$rows, ] <- m$L %*% x[m$rows, , drop = FALSE]
    out
  }
}

# The linear smoother of a series observed at periods `at` (integers) with
# weights `n`: row i gives the weights of the observations in the smoothed
# value at at[i].
smoother_matrix <- function(at, n, smooth, span, window) {
  k <- length(at)
  L <- matrix(0, k, k)
  for (i in seq_len(k)) {
    d <- abs(at - at[i])
    if (smooth == "moving_average") {
      w <- n * (d <= (window - 1L) / 2)
      L[i, ] <- w / sum(w)
      next
    }
    q <- max(2L, ceiling(span * k))
    if (k < 3L) {
      L[i, i] <- 1
      next
    }
    h <- sort(d)[min(q, k)] * (1 + 1e-9)
    w <- n * pmax(0, 1 - (d / h)^3)^3
    X <- cbind(1, at - at[i])
    XtW <- t(X * w)
    A <- XtW %*% X
    L[i, ] <- if (abs(det(A)) < 1e-12) w / sum(w) else solve(A, XtW)[1L, ]
  }
  L
}

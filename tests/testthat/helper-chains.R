# Fits of several chains of the toy corpus, and their chains without the
# sampling times (which differ from run to run).
drop_seconds <- function(fit) lapply(fit$chains, function(ch) ch[names(ch) != "seconds"])

fit_chains <- function(fun = jst, chains = 3, workers = 1, seed = 7, ...) {
  fit_toy(fun, seed = seed, n_iter = 10, chains = chains, workers = workers, ...)
}

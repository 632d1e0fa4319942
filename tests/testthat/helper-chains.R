# Fits of several chains of the toy corpus, and their chains without the
# sampling times (which differ from run to run).
drop_seconds <- function(fit) lapply(fit$chains, function(ch) ch[names(ch) != "seconds"])

# One estimate of every chain of a fit (chain 1's is the fit's own).
chain_parts <- function(fit, name) {
  lapply(seq_along(fit$chains), function(k) velmora:::chain_estimates(fit, k)[[name]])
}

fit_chains <- function(fun = jst, chains = 3, workers = 1, seed = 7, ...) {
  fit_toy(fun, seed = seed, n_iter = 10, chains = chains, workers = workers, ...)
}

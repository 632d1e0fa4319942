#' @keywords internal
#' @useDynLib velmora, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom methods as is new
#' @importClassesFrom Matrix dgCMatrix
"_PACKAGE"

#' The file's content as kvxdump's JSON document
#'
#' Exactly what `jsonlite::fromJSON()` makes of `kvxdump --json` of the
#' file: the document is written by kvxdump's own code (the same keys, the
#' same values, its schema `kvxdump.schema.json`) and parsed by jsonlite,
#' which must be installed. The file is read again; if it has changed since
#' it was read, this is an error.
#'
#' @param d A `kvx_diagram` from [read_kvx()].
#' @param ... Passed on to `jsonlite::fromJSON()`.
#' @return A list.
#' @examples
#' if (requireNamespace("jsonlite", quietly = TRUE)) {
#'   d <- read_kvx(system.file("extdata", "SAMPLE.KVX", package = "kvx"))
#'   doc <- kvx_to_list(d)
#'   doc$counts
#' }
#' @export
kvx_to_list <- function(d, ...) {
  stopifnot(inherits(d, "kvx_diagram"))
  if (!requireNamespace("jsonlite", quietly = TRUE)) {
    stop("kvx_to_list() needs the jsonlite package (Debian: r-cran-jsonlite)", call. = FALSE)
  }
  s <- same_file(d)
  r <- kvx_json_(s$path, s$encoding)
  if (r$outcome != "trailing") signal_outcome(r, s$partial)
  jsonlite::fromJSON(r$json, ...)
}

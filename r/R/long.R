#' The data entries as a long table
#'
#' One row per data entry, in file order, with the columns of
#' `kvxdump --csv=long`: `variable` (its number, from 1), `code`, `name`,
#' `column` (its column in `d$data`), `entry` (from 1), `level`,
#' `level_name`, `value`, and the bits of the entry's flag byte (`null`,
#' `num`, `rare`, `string`, `unused`). A rare entry has `rare` 1. An empty
#' entry's `value` is `NA`, as are `level` and `level_name` of an entry
#' past the levels. This is the shape tidypaleo's plots take, one row per
#' level and variable.
#'
#' The file is read again: the table is as large as the file's entries, so
#' [read_kvx()] keeps none of it. If the file has changed since it was read,
#' this is an error.
#'
#' @param d A `kvx_diagram` from [read_kvx()].
#' @return A data frame (a tibble when tibble is installed).
#' @examples
#' d <- read_kvx(system.file("extdata", "SAMPLE.KVX", package = "kvx"))
#' long <- kvx_long(d)
#' head(long)
#'
#' # A panel per variable, depth downwards, with ggplot2.
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   library(ggplot2)
#'   long$column <- factor(long$column, levels = unique(long$column))
#'   print(ggplot(long, aes(x = value, y = level)) +
#'     geom_col(orientation = "y", width = 4) +
#'     scale_y_reverse() +
#'     facet_wrap(vars(column), nrow = 1, scales = "free_x"))
#' }
#'
#' # The same table in tidypaleo's diagram, and the data in rioja's
#' # (neither package is in Debian):
#' \dontrun{
#' library(tidypaleo)
#' ggplot(long, aes(x = value, y = level)) +
#'   geom_col_segsh() +
#'   scale_y_reverse() +
#'   facet_abundanceh(vars(column))
#'
#' rioja::strat.plot(d$data[-(1:2)], yvar = d$data$level, y.rev = TRUE)
#' }
#' @export
kvx_long <- function(d) {
  stopifnot(inherits(d, "kvx_diagram"))
  s <- same_file(d)
  r <- kvx_long_(s$path)
  # Read already: a warning for bytes after the last section was given then.
  if (r$outcome != "trailing") signal_outcome(r, s$partial)
  shape <- kvx_long_columns_()
  v <- r$variable
  e <- r$entry
  vars <- d$variables
  columns <- list(
    v, vars$code[v], vars$name[v], vars$column[v], e,
    s$levels[e], s$level_names[e], r$value
  )
  names(columns) <- shape$columns
  for (i in seq_along(shape$flag_names)) {
    mask <- shape$flag_masks[[i]]
    shift <- 0L
    while (bitwAnd(mask, bitwShiftL(1L, shift)) == 0L) shift <- shift + 1L
    columns[[shape$flag_names[[i]]]] <- bitwShiftR(bitwAnd(r$flag, mask), shift)
  }
  as_table(columns, length(v))
}

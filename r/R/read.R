#' Read a diagram file
#'
#' Reads a stratigraphic diagram file (`.KVX`) of any format version from
#' 1.10 on, by the same code that `kvxdump` and `kvxcnvt` read it with.
#'
#' The data entries become a data frame with one row per level and one
#' numeric column per variable, named as the columns of `kvxdump --csv`:
#' the variable's name, or its code where the name is empty, or
#' `variable N` where both are, with `_2`, `_3`, ... added to a name that an
#' earlier column (or `level`, `level_name`) took. A value is the float
#' stored in the file, exactly; an empty entry, and a row that a variable's
#' block does not reach, is `NA`. Where a block is longer than the levels,
#' the rows past the levels have `level` `NA`.
#'
#' @param path The file's path.
#' @param encoding The character set of the file's texts: `"cp437"` (the
#'   default), `"cp850"`, `"cp1252"` or `"latin1"`. Texts come back in UTF-8.
#' @param partial For a file that ends inside a record: `FALSE` signals an
#'   error; `TRUE` gives what could be read, with `complete` `FALSE` and
#'   `ends` saying where the file ends.
#' @return A `kvx_diagram`, a list with
#'   \describe{
#'     \item{`version`}{the version the file's header names;}
#'     \item{`complete`}{`FALSE` for a cut file read with `partial = TRUE`;}
#'     \item{`ends`}{`NULL`, or for a cut file a list of `section`,
#'       `record`, `index`, `variable`, `offset` and `file_size`;}
#'     \item{`counts`}{the counts record, a named integer vector;}
#'     \item{`layouts`}{the layout each section is stored in, a named
#'       character vector, as kvxdump's JSON names them;}
#'     \item{`data`}{the data frame (a tibble when the tibble package is
#'       installed): `level`, `level_name` and a column per variable;}
#'     \item{`variables`}{one row per variable: `code`, `name`, `column`
#'       (its column in `data`), `entries` (how many its block holds) and
#'       the other fields of its description;}
#'     \item{`zones`, `dates`, `lithology`, `groups`}{data frames of those
#'       records, one column per field as kvxdump names them.}
#'   }
#' @section Errors:
#'   A file that is not a diagram file, one too old to read, or one that
#'   ends inside a record (without `partial`) signals a condition of class
#'   `kvx_format_error` with fields `offset`, `section` and `record` (`NA`
#'   where the file was refused for its header). A file that cannot be
#'   opened signals an ordinary R error. A file with bytes after its last
#'   section is read whole, with a warning: its counts may be damaged.
#' @seealso [kvx_long()], [kvx_to_list()], [kvx_svg()], [kvx_check()],
#'   [kvx_convert()]
#' @examples
#' path <- system.file("extdata", "SAMPLE.KVX", package = "kvx")
#' d <- read_kvx(path)
#' d
#' head(d$data[, 1:5])
#' d$variables[, c("code", "name", "column")]
#' @export
read_kvx <- function(path, encoding = "cp437", partial = FALSE) {
  path <- file_path(path)
  encoding <- check_encoding(encoding)
  stopifnot(is.logical(partial), length(partial) == 1, !is.na(partial))
  stamp <- file_stamp(path)
  r <- kvx_read_(path, encoding, partial)
  signal_outcome(r, partial)
  d <- structure(list(
    version = r$version,
    complete = is.null(r$ends),
    ends = r$ends,
    counts = r$counts,
    layouts = r$layouts,
    data = data_table(r),
    variables = variables_table(r),
    zones = table_of(r$zones),
    dates = table_of(r$dates),
    lithology = table_of(r$lithology),
    groups = table_of(r$groups)
  ), class = "kvx_diagram")
  attr(d, "source") <- list(
    path = path, encoding = encoding, partial = partial, stamp = stamp,
    levels = r$levels, level_names = r$level_names
  )
  d
}

# --- what the core gives back, made into R's conditions ----------------------

# The outcome of a reading, signalled: nothing for a whole file, a warning
# for bytes after the last section, a kvx_format_error for what the file
# holds, an R error for what the system refused.
signal_outcome <- function(r, partial = FALSE, call = sys.call(-1)) {
  switch(r$outcome,
    read = invisible(),
    trailing = warning(warningCondition(r$message, class = "kvx_trailing_bytes", call = call)),
    cut = if (!partial) stop(format_error(r$message, r$ends, call)),
    refused = stop(format_error(r$message, NULL, call)),
    stop(simpleError(r$message, call))
  )
}

format_error <- function(message, ends, call) {
  errorCondition(message,
    class = "kvx_format_error", call = call,
    offset = if (is.null(ends)) NA_real_ else ends$offset,
    section = if (is.null(ends)) NA_character_ else ends$section,
    record = if (is.null(ends)) NA_character_ else ends$record
  )
}

file_path <- function(path) {
  if (!is.character(path) || length(path) != 1 || is.na(path)) {
    stop("path must be one file name", call. = FALSE)
  }
  enc2native(path.expand(path))
}

check_encoding <- function(encoding) {
  known <- kvx_constants_()$encodings
  if (!is.character(encoding) || length(encoding) != 1 || !encoding %in% known) {
    stop("encoding must be one of ", paste0('"', known, '"', collapse = ", "), call. = FALSE)
  }
  encoding
}

# The file's size and time when it was read, which a later look at it
# compares with, so that it never describes another file.
file_stamp <- function(path) {
  info <- file.info(path, extra_cols = FALSE)
  list(size = info$size, mtime = as.numeric(info$mtime))
}

# Stop where the file has changed since it was read.
same_file <- function(d, call = sys.call(-1)) {
  s <- attr(d, "source")
  if (!identical(file_stamp(s$path), s$stamp)) {
    stop(errorCondition("the file has changed since it was read; read it again",
      class = "kvx_changed_file", call = call
    ))
  }
  s
}

# --- tables -------------------------------------------------------------------

as_table <- function(columns, n) {
  if (requireNamespace("tibble", quietly = TRUE)) {
    return(tibble::new_tibble(columns, nrow = n))
  }
  structure(columns, class = "data.frame", row.names = .set_row_names(n))
}

table_of <- function(columns) {
  n <- if (length(columns)) length(columns[[1]]) else 0L
  as_table(columns, n)
}

# level, level_name and the variables' columns, without copying a column.
data_table <- function(r) {
  n <- as.integer(r$rows)
  levels <- r$levels
  level_names <- r$level_names
  length(levels) <- n
  length(level_names) <- n
  columns <- c(list(level = levels, level_name = level_names), r$columns)
  names(columns) <- c("level", "level_name", r$column_names)
  as_table(columns, n)
}

variables_table <- function(r) {
  v <- r$variables
  n <- length(r$column_names)
  described <- lapply(v, function(x) {
    length(x) <- n
    x
  })
  entries <- r$lengths
  length(entries) <- n
  entries[is.na(entries)] <- 0L
  columns <- c(
    list(code = described$code, name = described$name, column = r$column_names, entries = entries),
    described[setdiff(names(described), c("code", "name"))]
  )
  table_of(columns)
}

# --- showing a diagram ----------------------------------------------------------

#' @export
format.kvx_diagram <- function(x, ...) {
  c(
    paste0(
      "<kvx_diagram> version ", sprintf("%.2f", x$version), ", ",
      x$counts[["vars"]], " variables, ", x$counts[["levs"]], " levels",
      if (!x$complete) ", incomplete" else ""
    ),
    paste0("  file: ", attr(x, "source")$path),
    paste0(
      "  ", nrow(x$zones), " zones, ", nrow(x$dates), " dates, ",
      nrow(x$lithology), " lithology boxes, ", nrow(x$groups), " groups",
      if (x$counts[["dend"]] != 0) ", a dendrogram" else ""
    ),
    if (!x$complete) {
      paste0("  ends in ", x$ends$section, " (", x$ends$record, ") at byte ", format(x$ends$offset, scientific = FALSE))
    }
  )
}

#' @export
print.kvx_diagram <- function(x, ...) {
  writeLines(format(x, ...))
  invisible(x)
}

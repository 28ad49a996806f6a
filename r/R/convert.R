#' What a conversion would do to files
#'
#' Checks each file as [kvx_convert()] would convert it, writing nothing:
#' the fields of `kvxcnvt --check --json`, one row per file. Each path names
#' one file exactly (no wildcards; [list.files()] finds a folder's files).
#'
#' @param paths File paths.
#' @param drop_trailing Judge each file as `kvx_convert(drop_trailing =
#'   TRUE)` would.
#' @return A data frame (a tibble when tibble is installed): `name` (as
#'   given), `disk_name` (the file's name as it is on disk), `verdict`
#'   (`"can be converted"`, `"current already"` or `"cannot be converted"`),
#'   `version`, `bytes`, `bytes_after` (its size after a conversion),
#'   `reason` (why it cannot be converted) and `offset` (where it ends early,
#'   where the bytes after its last section begin, or where a read failed);
#'   `NA` where a field has no value.
#' @examples
#' sample <- system.file("extdata", "SAMPLE.KVX", package = "kvx")
#' kvx_check(sample)
#' @export
kvx_check <- function(paths, drop_trailing = FALSE) {
  if (!is.character(paths) || anyNA(paths)) stop("paths must be file names", call. = FALSE)
  stopifnot(isTRUE(drop_trailing) || isFALSE(drop_trailing))
  rows <- lapply(paths, function(p) kvx_check_(enc2native(path.expand(p)), enc2native(p), drop_trailing))
  field <- function(name, empty) {
    if (!length(rows)) return(empty)
    unlist(lapply(rows, `[[`, name))
  }
  table_of(list(
    name = as.character(paths),
    disk_name = field("disk_name", character()),
    verdict = field("verdict", character()),
    version = field("version", numeric()),
    bytes = field("bytes", numeric()),
    bytes_after = field("bytes_after", numeric()),
    reason = field("reason", character()),
    offset = field("offset", numeric())
  ))
}

#' Convert a file in place to the current version
#'
#' Converts one diagram file to format version @KVX_CURRENT_FORMAT@ as `kvxcnvt` does, by
#' its own code: into a temporary file beside it, `ZZZZ1234.KVX`, brought
#' to the disk, given the original's owner, permissions and extended
#' attributes, then renamed over the original in one step. A file already
#' current, which a conversion would not change, is left alone. A file that
#' cannot be converted is left exactly as it was, and so is one whose
#' conversion an interrupt (Ctrl-C, Esc) stops: nothing is left beside it.
#'
#' @param path The file's path.
#' @param drop_trailing Convert a file with bytes after its last section
#'   (its counts may be damaged), without them; such a file is refused
#'   otherwise.
#' @param keep_time Give the converted file the original's time of last
#'   modification.
#' @return Invisibly, a list of `status` (`"converted"` or `"current"`),
#'   `version` (the original's), `bytes` and `bytes_after`.
#' @section Errors:
#'   What the file holds (not a diagram file, too old, ending inside a
#'   record, bytes after its last section) signals a `kvx_format_error`,
#'   with `offset`, `section` and `record` where the file ends early; what
#'   the system refused (opening, writing, replacing) an ordinary R error.
#' @examples
#' path <- tempfile(fileext = ".KVX")
#' file.copy(system.file("extdata", "SAMPLE.KVX", package = "kvx"), path)
#' kvx_convert(path)
#' read_kvx(path)$version
#' unlink(path)
#' @export
kvx_convert <- function(path, drop_trailing = FALSE, keep_time = FALSE) {
  given <- path
  path <- file_path(path)
  stopifnot(isTRUE(drop_trailing) || isFALSE(drop_trailing), isTRUE(keep_time) || isFALSE(keep_time))
  r <- kvx_convert_(path, enc2native(given), drop_trailing, keep_time)
  if (r$interrupted) {
    # The interrupt that stopped the conversion (or came during it), as R
    # signals one: handlers for "interrupt" see it, then R stops.
    signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = sys.call())))
    invokeRestart("abort")
  }
  if (!r$status %in% c("converted", "current")) {
    if (r$about_the_content) {
      ends <- if (is.na(r$section)) NULL else list(offset = r$offset, section = r$section, record = r$record)
      e <- format_error(r$words, ends, sys.call())
      if (is.null(ends)) e$offset <- r$offset
      stop(e)
    }
    stop(simpleError(r$words, sys.call()))
  }
  invisible(list(status = r$status, version = r$version, bytes = r$bytes, bytes_after = r$bytes_after))
}

#' The diagram file exported as LiPD
#'
#' `kvxdump --lipd`'s export of the file, made by its own code, byte for
#' byte: a LiPD file (Linked Paleo Data, `.lpd`: a zipped BagIt bag of
#' `metadata.jsonld` and a CSV per table), checked against LiPD's rules before
#' it is written, and written whole or not at all. What the file does not hold
#' is given as `meta` (a JSON file as `kvxdump --meta` reads it) and as the
#' arguments, which win.
#'
#' @param d A `kvx_diagram` from [read_kvx()].
#' @param file The `.lpd` file to write.
#' @param meta `NULL`, or the name of a JSON file of the metadata
#'   (`lipd-metadata.schema.json`).
#' @param dataset The dataset's name: letters, digits, `.`, `-` and `_`.
#' @param site The site's name.
#' @param latitude,longitude The site's place, decimal degrees (WGS84).
#' @param elevation The site's elevation in metres.
#' @param archive LiPD's archive type: `"lake sediment"`, `"peat"`, ...
#' @param depth_unit The depths' unit: `"cm"`, `"m"`, ...
#' @param kind,units What every variable's values are (`"percent"`,
#'   `"counts"`, `"concentration"` or `"other"`) and their units.
#' @param kinds,units_by_code The same for some variables, as named
#'   character vectors by code: `kinds = c(QUER = "counts")`.
#' @param check `TRUE` to write nothing and give the problems.
#' @return `file`, invisibly; with `check = TRUE`, the problems as a character
#'   vector, empty when the export is valid. An export that breaks LiPD's rules
#'   is an error of class `kvx_lipd_error`, whose `problems` lists each
#'   missing or wrong item with the argument that fills it.
#' @examples
#' d <- read_kvx(system.file("extdata", "SAMPLE.KVX", package = "kvx"))
#' out <- tempfile(fileext = ".lpd")
#' kvx_to_lipd(d, out, dataset = "Tarnmere.TM2", site = "Lake Tarnmere", latitude = 54.25,
#'             longitude = -2.5, archive = "lake sediment", depth_unit = "cm", kind = "percent")
#' kvx_to_lipd(d, check = TRUE)
#' unlink(out)
#' @export
kvx_to_lipd <- function(d, file = NULL, meta = NULL, dataset = NULL, site = NULL, latitude = NULL,
                        longitude = NULL, elevation = NULL, archive = NULL, depth_unit = NULL, kind = NULL,
                        units = NULL, kinds = NULL, units_by_code = NULL, check = FALSE) {
  stopifnot(inherits(d, "kvx_diagram"), isTRUE(check) || isFALSE(check))
  one_text <- function(x, what) {
    if (is.null(x)) return(NA_character_)
    if (!is.character(x) || length(x) != 1 || is.na(x)) stop(what, " must be one text", call. = FALSE)
    enc2utf8(x)
  }
  one_number <- function(x, what) {
    if (is.null(x)) return(NA_real_)
    if (!is.numeric(x) || length(x) != 1 || is.na(x)) stop(what, " must be one number", call. = FALSE)
    as.double(x)
  }
  by_code <- function(x, what) {
    if (is.null(x)) return(list(codes = character(), values = character()))
    if (!is.character(x) || is.null(names(x)) || anyNA(x) || any(names(x) == "")) {
      stop(what, " must be a character vector named by variable codes", call. = FALSE)
    }
    list(codes = enc2utf8(names(x)), values = enc2utf8(unname(x)))
  }
  if (!check && (!is.character(file) || length(file) != 1 || is.na(file))) {
    stop("file must name the .lpd file to write", call. = FALSE)
  }
  s <- same_file(d)
  texts <- c(one_text(dataset, "dataset"), one_text(site, "site"), one_text(archive, "archive"),
             one_text(depth_unit, "depth_unit"), one_text(kind, "kind"), one_text(units, "units"))
  numbers <- c(one_number(latitude, "latitude"), one_number(longitude, "longitude"),
               one_number(elevation, "elevation"))
  k <- by_code(kinds, "kinds")
  u <- by_code(units_by_code, "units_by_code")
  meta_path <- if (is.null(meta)) NA_character_ else enc2native(path.expand(meta))
  target <- if (check) NA_character_ else enc2native(path.expand(file))
  r <- kvx_lipd_(s$path, s$encoding, meta_path, texts, numbers, k$codes, k$values, u$codes, u$values, check,
                 target)
  if (r$outcome == "trailing") stop(format_error(r$message, NULL, sys.call()))
  signal_outcome(r)
  if (!is.null(r$meta_error)) stop(simpleError(r$meta_error, sys.call()))
  if (check) return(r$problems)
  if (length(r$problems)) {
    stop(errorCondition(paste(c("the export is not valid LiPD; nothing was written:", paste("  -", r$problems)),
                              collapse = "\n"),
                        problems = r$problems, class = "kvx_lipd_error", call = sys.call()))
  }
  if (!is.null(r$write_error)) stop(simpleError(r$write_error, sys.call()))
  invisible(file)
}

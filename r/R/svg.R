#' The diagram drawn as SVG
#'
#' kvxplot's picture of the file, drawn by kvxplot's own code, its texts
#' editable: as a string, or into a file.
#'
#' @param d A `kvx_diagram` from [read_kvx()].
#' @param file `NULL` for the picture as a string, or a file to write it to.
#' @param style `"area"` (a filled silhouette, the default), `"line"` or
#'   `"bars"`.
#' @param exaggerate Where a variable's graph style asks for exaggeration, a
#'   lighter silhouette at this many times its values; 1 or less draws none.
#' @param italic Set taxon-like names in italics.
#' @param dendrogram Cluster the levels and draw the tree at the right.
#' @param width,height The page's size in mm; by default as wide as the
#'   panels need and with a depth axis 150 mm long.
#' @return A `kvx_svg` (a string) when `file` is `NULL`, else `file`,
#'   invisibly. Printing a `kvx_svg` says what it is; in an R Markdown
#'   document (knitr) it shows the picture, as a `kvx_diagram` does.
#' @examples
#' d <- read_kvx(system.file("extdata", "SAMPLE.KVX", package = "kvx"))
#' svg <- kvx_svg(d, italic = TRUE)
#' svg
#' out <- tempfile(fileext = ".svg")
#' kvx_svg(d, out, dendrogram = TRUE)
#' unlink(out)
#' @export
kvx_svg <- function(d, file = NULL, style = c("area", "line", "bars"), exaggerate = 5,
                    italic = FALSE, dendrogram = FALSE, width = NULL, height = NULL) {
  stopifnot(inherits(d, "kvx_diagram"))
  style <- match.arg(style)
  size <- function(x, what) {
    if (is.null(x)) return(NA_real_)
    if (!is.numeric(x) || length(x) != 1 || is.na(x) || x <= 0) {
      stop(what, " must be a positive number of mm", call. = FALSE)
    }
    as.double(x)
  }
  stopifnot(is.numeric(exaggerate), length(exaggerate) == 1, !is.na(exaggerate))
  stopifnot(isTRUE(italic) || isFALSE(italic), isTRUE(dendrogram) || isFALSE(dendrogram))
  s <- same_file(d)
  r <- kvx_svg_(s$path, s$encoding, style, as.double(exaggerate), italic, dendrogram,
                size(width, "width"), size(height, "height"))
  # A picture that bytes after the last section make fail is refused as one
  # cut short is: drawn only where a partial reading was asked for.
  if (r$outcome == "trailing") {
    if (!s$partial) stop(format_error(r$message, NULL, sys.call()))
  } else {
    signal_outcome(r, s$partial)
  }
  svg <- structure(r$svg, class = "kvx_svg")
  if (is.null(file)) return(svg)
  writeLines(svg, file, sep = "", useBytes = TRUE)
  invisible(file)
}

#' @export
format.kvx_svg <- function(x, ...) {
  size <- regmatches(x, regexpr('width="[^"]*" height="[^"]*"', x))
  paste0("<kvx_svg> ", format(nchar(x, type = "bytes"), big.mark = ","), " bytes of SVG",
         if (length(size)) paste0(", ", size) else "")
}

#' @export
print.kvx_svg <- function(x, ...) {
  writeLines(format(x, ...))
  invisible(x)
}

# knitr's method, registered when knitr is loaded (see .onLoad): the picture
# inline in the document, without its XML declaration.
knit_print.kvx_svg <- function(x, ...) {
  svg <- sub("^<[?]xml[^>]*>\\s*", "", unclass(x))
  knitr::asis_output(paste0("\n\n", svg, "\n\n"))
}

# A diagram shows as its picture; where the file can no longer be drawn as
# it was read (changed or gone since), as its few lines of text.
knit_print.kvx_diagram <- function(x, ...) {
  svg <- tryCatch(kvx_svg(x), error = function(e) NULL)
  if (is.null(svg)) return(knitr::asis_output(paste(c("", "```", format(x), "```", ""), collapse = "\n")))
  knit_print.kvx_svg(svg, ...)
}

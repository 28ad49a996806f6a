#' @useDynLib kvx, .registration = TRUE
NULL

.onLoad <- function(libname, pkgname) {
  register_s3_method("knitr", "knit_print", "kvx_svg")
  register_s3_method("knitr", "knit_print", "kvx_diagram")
}

# An S3 method for a generic of a package that is only suggested, registered
# whenever that package is loaded.
register_s3_method <- function(pkg, generic, class) {
  method <- get(paste0(generic, ".", class), envir = parent.frame())
  register <- function(...) registerS3method(generic, class, method, envir = asNamespace(pkg))
  if (isNamespaceLoaded(pkg)) register()
  setHook(packageEvent(pkg, "onLoad"), register)
}

# The programs the package is held against, named in the environment by the
# test that runs these (KVXGEN, KVXDUMP, KVXCNVT); tests that need one are
# skipped where they are not named.
program <- function(name) {
  path <- Sys.getenv(toupper(name))
  if (!nzchar(path)) skip(paste(toupper(name), "names no program"))
  path
}

# A file from kvxgen with the given options: its path, its map (a record a
# row: offset and size in the file and in the file a conversion makes of it,
# the layout stored and the layout written) and the bytes a conversion must
# make of it.
generate <- function(path, ...) {
  status <- system2(program("kvxgen"), c(..., "-o", path, "--map", paste0(path, ".map"),
                                         "--expected", paste0(path, ".expected")))
  stopifnot(status == 0)
  map <- utils::read.table(paste0(path, ".map"), col.names = c("offset", "size", "out_offset", "out_size",
                                                                "layout", "written"),
                           colClasses = c("numeric", "numeric", "numeric", "numeric", "character", "character"))
  expected <- readBin(paste0(path, ".expected"), "raw", n = file.size(paste0(path, ".expected")))
  unlink(paste0(path, c(".map", ".expected")))
  list(path = path, map = map, expected = expected)
}

# The records written in a layout, in file order.
records_of <- function(g, layout) g$map[g$map$written == layout, ]

# Each variable block's entries as written by a conversion: the float's
# value (read as R reads a 4-byte float) and the flag byte.
blocks_of <- function(g) {
  blocks <- list()
  for (i in seq_len(nrow(g$map))) {
    r <- g$map[i, ]
    if (r$written == "nlevs") {
      blocks[[length(blocks) + 1]] <- data.frame(value = numeric(), flag = integer())
    } else if (r$written == "DATA") {
      at <- r$out_offset
      b <- length(blocks)
      blocks[[b]] <- rbind(blocks[[b]], data.frame(
        value = readBin(g$expected[at + 1:4], "double", size = 4, endian = "little"),
        flag = as.integer(g$expected[at + 5])
      ))
    }
  }
  blocks
}

# Doubles as the nearest floats: where a value is stored as a float, the
# double that a decimal text reads to is the same float again.
as_float <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))

# kvxdump's output of a file, its words on standard error and its status.
dump_of <- function(path, ...) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(program("kvxdump"), c(..., shQuote(path)), stdout = out, stderr = err)
  list(out = out_bytes <- readBin(out, "raw", n = file.size(out)),
       words = trimws(paste(readLines(err, warn = FALSE, encoding = "UTF-8"), collapse = "\n")),
       status = status)
}

# A CSV of kvxdump as the README's recipe reads it into R: the columns
# `texts` as texts, no text taken for a missing value, and a text's
# apostrophe against formulas taken away.
read_dump_csv <- function(bytes, text) {
  path <- tempfile(fileext = ".csv")
  on.exit(unlink(path))
  writeBin(bytes, path)
  undefended <- function(texts) sub("^'('*[-=+@\t\r])", "\\1", texts)
  frame <- read.csv(path, check.names = FALSE, encoding = "UTF-8", na.strings = character(0),
                    colClasses = setNames(rep("character", length(text)), text))
  names(frame) <- undefended(names(frame))
  frame[text] <- lapply(frame[text], undefended)
  frame
}

# Every version from the oldest to the current one, and one newer (read in
# the current layouts).
versions <- function() {
  current <- round(kvx:::kvx_constants_()$current_version * 100)
  sprintf("%.2f", c(110:current, current + 4) / 100)
}

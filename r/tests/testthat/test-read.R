# read_kvx held against the generator's bytes and against kvxdump's output
# for the same file: every version with every section, names that need
# decoding, refusals and cut files.

# Blocks longer than the levels, shorter, empty.
every_section <- function(version) {
  generate(file.path(tempdir(), paste0("ALL-", version, ".KVX")), "--version", version, "--all-sections",
           "--vars", "3", "--levs", "4", "--nlevs", "6,2,0", "--seed", "3", "--flags", "2,6,1,2,2")
}

test_that("every version's entries and levels are the generator's bytes at their offsets", {
  for (version in versions()) {
    g <- every_section(version)
    d <- read_kvx(g$path)
    blocks <- blocks_of(g)
    rows <- max(4, vapply(blocks, nrow, 0L))
    expect_equal(dim(d$data), c(rows, 2 + length(blocks)), info = version)
    for (v in seq_along(blocks)) {
      b <- blocks[[v]]
      column <- d$data[[2 + v]]
      empty <- bitwAnd(b$flag, 1L) == 1L
      expected <- b$value
      expected[empty] <- NA_real_
      length(expected) <- rows
      expect_identical(column, expected, info = paste(version, "variable", v))
    }
    levels <- records_of(g, "SAMPLES")
    stored <- vapply(levels$out_offset, function(at) {
      readBin(g$expected[at + 1:4], "double", size = 4, endian = "little")
    }, 0)
    expect_identical(as_float(d$data$level[seq_along(stored)]), stored, info = version)
    expect_true(all(is.na(d$data$level[-seq_along(stored)])))
    expect_identical(d$variables$entries, vapply(blocks, nrow, 0L), info = version)
    expect_true(d$complete)
    expect_equal(d$version, as.numeric(version))
    unlink(g$path)
  }
})

test_that("data, long table, document and record tables are kvxdump's", {
  skip_if_not_installed("jsonlite")
  for (version in versions()) {
    g <- every_section(version)
    d <- read_kvx(g$path)

    wide <- read_dump_csv(dump_of(g$path, "--csv")$out, "level_name")
    expect_identical(names(d$data), names(wide))
    expect_identical(d$data$level, wide$level, info = version)
    # A row past the levels has no level name: empty in the CSV.
    expect_identical(ifelse(is.na(d$data$level_name), "", d$data$level_name), wide$level_name, info = version)
    for (column in names(wide)[-(1:2)]) {
      # The CSV writes the shortest text that reads back to the float.
      expect_identical(d$data[[column]], as_float(wide[[column]]), info = paste(version, column))
    }

    long_csv <- read_dump_csv(dump_of(g$path, "--csv=long")$out, c("code", "name", "column", "level_name"))
    long <- kvx_long(d)
    expect_identical(names(long), names(long_csv))
    for (column in names(long_csv)) {
      want <- long_csv[[column]]
      if (column == "value") want <- as_float(want)
      if (is.character(want)) want[is.na(want)] <- ""
      got <- long[[column]]
      if (is.character(got)) got[is.na(got)] <- ""
      expect_identical(got, want, info = paste(version, column))
    }

    json <- dump_of(g$path, "--json")$out
    document <- jsonlite::fromJSON(rawToChar(json))
    expect_identical(kvx_to_list(d), document)
    expect_identical(as.list(d$counts), document$counts)
    expect_identical(as.list(d$layouts), document$layouts)

    tables <- list(zones = "zones", dates = "dates", lithology = "lithology_boxes", groups = "groups")
    for (member in names(tables)) {
      table <- d[[member]]
      records <- document[[tables[[member]]]]
      if (is.null(records) || length(records) == 0) {
        expect_equal(nrow(table), 0, info = paste(version, member))
        next
      }
      records <- jsonlite::flatten(records)
      expect_identical(names(table), names(records), info = paste(version, member))
      for (field in names(records)) {
        want <- records[[field]]
        # NaN and the infinities are texts in JSON.
        if (is.character(want) && is.double(table[[field]])) want <- as.numeric(want)
        expect_equal(table[[field]], want, info = paste(version, member, field), tolerance = 0)
      }
    }
    unlink(g$path)
  }
})

# Names written into the file at the offsets of its descriptions and levels
# (KVVARS: code 9 bytes at 0, name 61 bytes at 10; SAMPLES: name 11 bytes at
# 4): quotes, commas, line breaks, bytes above 127, names that look like
# missing values, empty and equal names.
var_codes <- list(charToRaw("C1"), charToRaw("NA"), charToRaw("EMPTY"), charToRaw("C4"), raw(0), charToRaw("null"))
var_names <- list(charToRaw('a,b "q"\r\nnext'), as.raw(0x80:0xbb), raw(0), charToRaw('a,b "q"\r\nnext'), raw(0),
                  charToRaw("NA"))
level_names <- list(c(as.raw(0xf8:0xff), charToRaw(",x")), charToRaw("NA"), raw(0), charToRaw("null"))

named_file <- function(path) {
  g <- generate(path, "--vars", "6", "--levs", "4")
  bytes <- readBin(g$path, "raw", n = file.size(g$path))
  put <- function(at, width, text) {
    field <- raw(width)
    field[seq_along(text)] <- text
    bytes[at + seq_len(width)] <<- field
  }
  vars <- records_of(g, "KVVARS")
  for (i in seq_len(nrow(vars))) {
    put(vars$offset[i], 9, var_codes[[i]])
    put(vars$offset[i] + 10, 61, var_names[[i]])
  }
  samples <- records_of(g, "SAMPLES")
  for (i in seq_len(nrow(samples))) put(samples$offset[i] + 4, 11, level_names[[i]][1:min(11, length(level_names[[i]]))])
  writeBin(bytes, g$path)
  g
}

# The texts as their code page has them, in UTF-8.
decoded <- function(texts, encoding) {
  vapply(texts, function(t) iconv(rawToChar(t), encoding, "UTF-8"), "")
}

test_that("names are decoded, never missing, and made unique as the CSV's columns", {
  g <- named_file(file.path(tempdir(), "N.KVX"))
  for (encoding in c("cp437", "cp850", "latin1")) {
    iconv_name <- c(cp437 = "CP437", cp850 = "CP850", latin1 = "LATIN1")[[encoding]]
    d <- read_kvx(g$path, encoding = encoding)
    names <- unname(decoded(var_names, iconv_name))
    expect_identical(d$variables$code, unname(decoded(var_codes, iconv_name)))
    expect_identical(d$variables$name, names)
    expect_identical(d$variables$column, c(names[1], names[2], "EMPTY", paste0(names[1], "_2"), "variable 5", "NA"))
    expect_identical(d$data$level_name, unname(decoded(level_names, iconv_name)))
    expect_identical(Encoding(d$variables$name[2]), "UTF-8")
    wide <- read_dump_csv(dump_of(g$path, "--csv", paste0("--encoding=", encoding))$out, "level_name")
    # R's CSV reader keeps a line break inside quotes as LF alone.
    expect_identical(gsub("\r\n", "\n", names(d$data)), names(wide))
  }
})

test_that("names are the same in the C locale and in a UTF-8 one", {
  g <- named_file(file.path(tempdir(), "L.KVX"))
  rscript <- file.path(R.home("bin"), "Rscript")
  seen <- list()
  for (locale in c("C", "C.UTF-8")) {
    out <- tempfile(fileext = ".rds")
    script <- sprintf(
      'd <- kvx::read_kvx(%s); saveRDS(list(d$variables$name, d$variables$column, names(d$data), d$data$level_name, kvx::kvx_long(d)$name), %s)',
      deparse(g$path), deparse(out))
    status <- system2(rscript, c("--vanilla", "-e", shQuote(script)),
                      env = c(paste0("LC_ALL=", locale), paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
    expect_equal(status, 0)
    seen[[locale]] <- readRDS(out)
    unlink(out)
  }
  expect_identical(seen[["C"]], seen[["C.UTF-8"]])
  expect_identical(seen[["C"]][[1]], unname(decoded(var_names, "CP437")))
})

test_that("an unknown encoding is refused", {
  g <- generate(file.path(tempdir(), "E.KVX"))
  expect_error(read_kvx(g$path, encoding = "cp1250"), "encoding must be one of")
})

test_that("files that are not diagram files are refused with kvxdump's words", {
  path <- file.path(tempdir(), "R.KVX")
  for (header in c("kvy 1.18", "kvx file", "kvx 1.09", "kvx")) {
    writeBin(c(charToRaw(header), raw(3000)), path)
    words <- dump_of(path)
    expect_equal(words$status, 1)
    e <- tryCatch(read_kvx(path), kvx_format_error = function(e) e)
    expect_s3_class(e, "kvx_format_error")
    expect_identical(conditionMessage(e), words$words, info = header)
    expect_identical(e$offset, NA_real_)
  }
})

test_that("files that cannot be opened are R's errors with kvxdump's words", {
  for (path in c(file.path(tempdir(), "NONE.KVX"), tempdir())) {
    words <- dump_of(path)
    expect_equal(words$status, 1)
    e <- tryCatch(read_kvx(path), error = function(e) e)
    expect_s3_class(e, "simpleError")
    expect_false(inherits(e, "kvx_format_error"))
    expect_identical(conditionMessage(e), words$words)
    expect_match(words$words, "Cannot open file")
  }
})

test_that("cut files: an error where they end, or what they hold with partial", {
  skip_if_not_installed("jsonlite")
  # Cut inside these records (the layout as written and which of them).
  cuts <- list(c("KVN", 1), c("SAMPLES", 3), c("DATA", 1), c("DATA", 8), c("XAXIS", 3), c("ZONE", 2), c("TEXT", 2))
  for (cut in cuts) {
    g <- generate(file.path(tempdir(), "CUT.KVX"), "--version", "1.22", "--all-sections", "--vars", "3",
                  "--levs", "4", "--nlevs", "6,2,0")
    record <- records_of(g, cut[[1]])[as.integer(cut[[2]]), ]
    bytes <- readBin(g$path, "raw", n = file.size(g$path))
    writeBin(bytes[seq_len(record$offset + record$size - 1)], g$path)
    words <- dump_of(g$path, "--json")
    expect_equal(words$status, 1)
    e <- tryCatch(read_kvx(g$path), kvx_format_error = function(e) e)
    expect_s3_class(e, "kvx_format_error")
    expect_identical(conditionMessage(e), words$words)
    expect_identical(e$offset, record$offset)
    expect_identical(e$record, record$layout)
    expect_true(is.character(e$section) && nzchar(e$section))

    d <- read_kvx(g$path, partial = TRUE)
    expect_false(d$complete)
    expect_identical(d$ends$offset, record$offset)
    expect_identical(kvx_to_list(d), jsonlite::fromJSON(rawToChar(words$out)))
    # The entries before the cut are there; every column the counts name.
    expect_equal(ncol(d$data), 2 + if (cut[[1]] == "KVN") 0 else 3)
    blocks <- blocks_of(g)
    before <- records_of(g, "DATA")$offset < record$offset
    seen <- 0
    for (v in seq_along(blocks)) {
      for (r in seq_len(nrow(blocks[[v]]))) {
        seen <- seen + 1
        if (seen > sum(before)) break
        b <- blocks[[v]][r, ]
        want <- if (bitwAnd(b$flag, 1L)) NA_real_ else b$value
        expect_identical(d$data[[2 + v]][r], want)
      }
    }
    expect_identical(nrow(kvx_long(d)), sum(before))
  }
})

test_that("bytes after the last section: all of the data, with kvxdump's words as a warning", {
  skip_if_not_installed("jsonlite")
  g <- generate(file.path(tempdir(), "T.KVX"), "--vars", "2", "--levs", "3")
  whole <- read_kvx(g$path)$data
  size <- file.size(g$path)
  con <- file(g$path, "ab")
  writeBin(as.raw(1:3), con)
  close(con)
  words <- dump_of(g$path, "--json")
  expect_equal(words$status, 1)
  expect_warning(d <- read_kvx(g$path), words$words, fixed = TRUE, class = "kvx_trailing_bytes")
  expect_true(d$complete)
  expect_identical(d$data, whole)
  document <- kvx_to_list(d)
  expect_identical(document, jsonlite::fromJSON(rawToChar(words$out)))
  expect_identical(document$trailing_bytes, list(count = 3L, offset = as.integer(size)))
})

test_that("a file changed since it was read is not described", {
  g <- generate(file.path(tempdir(), "C.KVX"), "--vars", "2", "--levs", "3")
  d <- read_kvx(g$path)
  con <- file(g$path, "ab")
  writeBin(as.raw(0), con)
  close(con)
  for (f in list(kvx_long, kvx_to_list, kvx_svg)) expect_error(f(d), class = "kvx_changed_file")
})

test_that("the picture is kvxplot's, with its options, and a knitted document shows it", {
  g <- generate(file.path(tempdir(), "P.KVX"), "--version", "1.21", "--all-sections", "--vars", "3", "--levs", "5")
  # The sample's names are taxa, which --italic sets in italics.
  cases <- list(
    list(path = g$path, options = character(), args = list()),
    list(path = system.file("extdata", "SAMPLE.KVX", package = "kvx"),
         options = c("--style=line", "--exaggerate=2", "--italic", "--dendrogram", "--width=300", "--height=200"),
         args = list(style = "line", exaggerate = 2, italic = TRUE, dendrogram = TRUE, width = 300, height = 200))
  )
  for (case in cases) {
    d <- read_kvx(case$path)
    out <- tempfile(fileext = ".svg")
    system2(program("kvxplot"), c(case$options, "-o", out, shQuote(case$path)))
    picture <- readChar(out, file.size(out), useBytes = TRUE)
    svg <- do.call(kvx_svg, c(list(d), case$args))
    expect_identical(unclass(svg), picture)
    expect_match(format(svg), "bytes of SVG")
    do.call(kvx_svg, c(list(d, out), case$args))
    expect_identical(readChar(out, file.size(out), useBytes = TRUE), picture)
    unlink(out)
  }
  skip_if_not_installed("knitr")
  doc <- tempfile(fileext = ".Rmd")
  writeLines(c("```{r, echo = FALSE}", sprintf("kvx::read_kvx(%s)", deparse(g$path)), "```"), doc)
  md <- knitr::knit(doc, output = tempfile(fileext = ".md"), quiet = TRUE, envir = new.env())
  text <- paste(readLines(md, warn = FALSE), collapse = "\n")
  expect_match(text, "<svg", fixed = TRUE)
  expect_false(grepl("<?xml", text, fixed = TRUE))
  # A file changed since it was read shows as its text.
  d <- read_kvx(g$path)
  con <- file(g$path, "ab")
  writeBin(as.raw(0), con)
  close(con)
  shown <- knitr::knit_print(d)
  expect_false(grepl("<svg", shown, fixed = TRUE))
  expect_match(shown, "<kvx_diagram> version 1.21", fixed = TRUE)
})

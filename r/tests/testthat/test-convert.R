# kvx_check and kvx_convert held against kvxcnvt and against the file the
# generator says a conversion must make.

bytes_of <- function(path) readBin(path, "raw", n = file.size(path))

# A fresh directory of its own for each case: the temporary file's name is
# the same in every directory.
scratch_dir <- function() {
  d <- tempfile("convert")
  dir.create(d)
  d
}

# kvxcnvt's conversion of a copy of `path`, run in the copy's directory:
# its bytes.
kvxcnvt_converts <- function(path, ...) {
  d <- scratch_dir()
  on.exit(unlink(d, recursive = TRUE))
  file.copy(path, file.path(d, basename(path)))
  old <- setwd(d)
  on.exit(setwd(old), add = TRUE)
  system2(program("kvxcnvt"), c(..., basename(path)), stdout = FALSE)
  bytes_of(basename(path))
}

test_that("every version converts to the generator's bytes, as kvxcnvt converts it", {
  for (version in versions()) {
    d <- scratch_dir()
    g <- generate(file.path(d, "ALL.KVX"), "--version", version, "--all-sections", "--vars", "3", "--levs", "4",
                  "--nlevs", "6,2,0", "--seed", "7")
    original <- bytes_of(g$path)
    by_kvxcnvt <- kvxcnvt_converts(g$path)
    r <- kvx_convert(g$path)
    expect_identical(bytes_of(g$path), g$expected, info = version)
    expect_identical(bytes_of(g$path), by_kvxcnvt, info = version)
    # A file that converts to itself is left alone.
    expect_identical(r$status, if (identical(original, g$expected)) "current" else "converted", info = version)
    expect_identical(list.files(d), "ALL.KVX")
    unlink(d, recursive = TRUE)
  }
})

test_that("a file that cannot be converted is left as it was, with nothing beside it", {
  d <- scratch_dir()
  g <- generate(file.path(d, "CUT.KVX"), "--version", "1.18", "--all-sections", "--vars", "3", "--levs", "4")
  data <- records_of(g, "DATA")
  bytes <- bytes_of(g$path)
  cut <- bytes[seq_len(data$offset[5] + 2)]
  not_kvx <- c(charToRaw("kvy 1.18"), raw(100))
  trailing <- c(bytes, as.raw(1:3))
  cases <- list(
    list(bytes = cut, class = "kvx_format_error", offset = data$offset[5], record = "DATA"),
    list(bytes = not_kvx, class = "kvx_format_error", offset = NA_real_, record = NA_character_),
    list(bytes = trailing, class = "kvx_format_error", offset = as.numeric(length(bytes)), record = NA_character_)
  )
  for (case in cases) {
    writeBin(case$bytes, g$path)
    e <- tryCatch(kvx_convert(g$path), error = function(e) e)
    expect_s3_class(e, case$class)
    expect_identical(e$offset, case$offset)
    expect_identical(e$record, case$record)
    expect_identical(bytes_of(g$path), case$bytes)
    expect_identical(list.files(d), "CUT.KVX")
  }
  # The bytes after the last section dropped on request, and said to be.
  expect_match(conditionMessage(tryCatch(kvx_convert(g$path), error = function(e) e)), "drop_trailing = TRUE")
  kvx_convert(g$path, drop_trailing = TRUE)
  expect_identical(bytes_of(g$path), g$expected)

  e <- tryCatch(kvx_convert(file.path(d, "NONE.KVX")), error = function(e) e)
  expect_s3_class(e, "simpleError")
  expect_false(inherits(e, "kvx_format_error"))
  unlink(d, recursive = TRUE)
})

test_that("keep_time keeps the original's time of last modification", {
  d <- scratch_dir()
  g <- generate(file.path(d, "T.KVX"), "--version", "1.20")
  Sys.setFileTime(g$path, as.POSIXct("2001-02-03 04:05:06", tz = "UTC"))
  kvx_convert(g$path, keep_time = TRUE)
  expect_identical(as.numeric(file.mtime(g$path)), as.numeric(as.POSIXct("2001-02-03 04:05:06", tz = "UTC")))
  expect_identical(bytes_of(g$path), g$expected)
  unlink(d, recursive = TRUE)
})

test_that("kvx_check gives the fields of kvxcnvt --check --json", {
  skip_if_not_installed("jsonlite")
  d <- scratch_dir()
  old <- setwd(d)
  on.exit(setwd(old))
  g <- generate("OLD.KVX", "--version", "1.15", "--all-sections")
  writeBin(g$expected, "NEW.KVX")
  bytes <- bytes_of("OLD.KVX")
  writeBin(bytes[seq_len(records_of(g, "DATA")$offset[2] + 1)], "CUT.KVX")
  writeBin(c(bytes, as.raw(9)), "TRAIL.KVX")
  writeBin(charToRaw("kvx 1.05xxxxxxxx"), "ANCIENT.KVX")
  names <- c("OLD.KVX", "NEW.KVX", "CUT.KVX", "TRAIL.KVX", "ANCIENT.KVX", "NONE.KVX")
  for (drop in c(FALSE, TRUE)) {
    # Its status is 1: some of the files cannot be converted.
    out <- suppressWarnings(system2(program("kvxcnvt"), c("--check", "--json", if (drop) "--drop-trailing", names),
                                    stdout = TRUE))
    want <- do.call(rbind, lapply(out, function(line) {
      as.data.frame(lapply(jsonlite::fromJSON(line), function(v) if (is.null(v)) NA else v))
    }))
    got <- as.data.frame(kvx_check(names, drop_trailing = drop))
    expect_identical(names(got), names(want))
    for (field in names(want)) {
      w <- want[[field]]
      if (field == "reason") w <- gsub("--drop-trailing", "drop_trailing = TRUE", w, fixed = TRUE)
      expect_equal(got[[field]], if (is.logical(w)) as(w, class(got[[field]])) else w, info = paste(drop, field))
    }
  }
  expect_identical(bytes_of("OLD.KVX"), bytes)
  expect_false(file.exists("ZZZZ1234.KVX"))
})

test_that("an interrupt at any moment leaves the old file or the new one, and nothing beside it", {
  skip_if_not(dir.exists("/proc/self"), "no /proc to watch the child by")
  d <- scratch_dir()
  g <- generate(file.path(d, "BIG.KVX"), "--version", "1.18", "--size", "128M")
  original <- bytes_of(g$path)
  rscript <- file.path(R.home("bin"), "Rscript")
  seen <- character()
  # The child is interrupted as soon as its temporary file is there (the
  # conversion is under way), a little after it says it is about to
  # convert, or once the conversion has ended.
  temporary <- file.path(d, "ZZZZ1234.KVX")
  for (moment in c("temporary", "0.05", "done")) {
    writeBin(original, g$path)
    ready <- file.path(d, "ready")
    done <- file.path(d, "done")
    unlink(c(ready, done))
    script <- sprintf(
      "library(kvx); file.create(%s); kvx_convert(%s); file.create(%s); Sys.sleep(60)",
      deparse(ready), deparse(g$path), deparse(done))
    pid_file <- file.path(d, "pid")
    system2("sh", c("-c", shQuote(sprintf("%s --vanilla -e %s >/dev/null 2>&1 & echo $! > %s",
                                          shQuote(rscript), shQuote(script), shQuote(pid_file)))),
            env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
    pid <- as.integer(readLines(pid_file))
    wait_for <- function(f, step = 0.01) {
      for (i in seq_len(30 / step)) if (file.exists(f)) return(TRUE) else Sys.sleep(step)
      FALSE
    }
    expect_true(wait_for(ready))
    if (moment == "done") {
      expect_true(wait_for(done))
    } else if (moment == "temporary") {
      expect_true(wait_for(temporary, 0.001))
    } else {
      Sys.sleep(as.numeric(moment))
    }
    tools::pskill(pid, tools::SIGINT)
    for (i in 1:3000) {
      if (!file.exists(file.path("/proc", pid))) break
      Sys.sleep(0.01)
    }
    expect_false(file.exists(file.path("/proc", pid)))
    now <- bytes_of(g$path)
    state <- if (identical(now, original)) "old" else if (identical(now, g$expected)) "new" else "neither"
    expect_true(state %in% c("old", "new"), info = paste("moment", moment))
    expect_identical(sort(setdiff(list.files(d), c("ready", "done", "pid"))), "BIG.KVX")
    seen[[moment]] <- state
  }
  # Interrupted while it writes, the conversion is given up; once it has
  # ended, it stays done.
  expect_identical(seen[["temporary"]], "old")
  expect_identical(seen[["done"]], "new")
  unlink(d, recursive = TRUE)
})

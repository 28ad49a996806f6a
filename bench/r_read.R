# read_kvx(path)$data against readBin(path, "raw", n = file.size(path)), the
# floor of getting a file's bytes into R, and the peak memory of
# read_kvx(path)$data. Run by bench/run --r-only, with the package installed
# in the library R_LIBS names.
#
#   Rscript r_read.R time ROUNDS FILE...   medians of alternating rounds, in ms
#   Rscript r_read.R peak kvx|none FILE     one reading, for /usr/bin/time -v:
#                                           the data frame (its size in bytes
#                                           printed), or nothing but the package
suppressMessages(library(kvx))
args <- commandArgs(TRUE)

with_kvx <- function(path) read_kvx(path)$data
with_readbin <- function(path) readBin(path, "raw", n = file.size(path))

timed <- function(read, path) {
  gc()
  start <- proc.time()[["elapsed"]]
  x <- read(path)
  took <- proc.time()[["elapsed"]] - start
  rm(x)
  took
}

if (args[1] == "time") {
  rounds <- as.integer(args[2])
  for (path in args[-(1:2)]) {
    invisible(with_readbin(path))  # in the page cache before the first round
    times <- list(kvx = numeric(), readBin = numeric())
    for (r in seq_len(rounds)) {
      order <- if (r %% 2 == 1) c("kvx", "readBin") else c("readBin", "kvx")
      for (name in order) {
        read <- if (name == "kvx") with_kvx else with_readbin
        times[[name]] <- c(times[[name]], timed(read, path))
      }
    }
    k <- stats::median(times$kvx)
    b <- stats::median(times$readBin)
    cat(sprintf("%s: read_kvx()$data %8.1f ms | readBin %8.1f ms | ratio %5.2f (target <= 2)\n",
                path, k * 1e3, b * 1e3, k / b))
  }
} else if (args[1] == "peak") {
  if (args[2] == "kvx") {
    data <- read_kvx(args[3])$data
    cat(sum(vapply(data, function(x) as.numeric(utils::object.size(x)), 0)), "\n")
  }
}

# kvx_to_lipd held against kvxdump --lipd: the same bytes for the same
# metadata, given as arguments and as a metadata file; the problems named
# with the arguments that fill them, nothing written.

sample_path <- function() system.file("extdata", "SAMPLE.KVX", package = "kvx")
items <- c("--dataset=Tarnmere.TM2", "--site=Lake Tarnmere", "--latitude=54.25", "--longitude=-2.5",
           "--archive=lake sediment", "--depth-unit=cm", "--kind=percent", "--kind=POAC=counts")

test_that("the export is kvxdump's, byte for byte", {
  want <- dump_of(sample_path(), "--lipd", shQuote(items))
  expect_equal(want$status, 0L)
  d <- read_kvx(sample_path())
  out <- tempfile(fileext = ".lpd")
  on.exit(unlink(out))
  expect_identical(kvx_to_lipd(d, out, dataset = "Tarnmere.TM2", site = "Lake Tarnmere", latitude = 54.25,
                               longitude = -2.5, archive = "lake sediment", depth_unit = "cm", kind = "percent",
                               kinds = c(POAC = "counts")), out)
  expect_identical(readBin(out, "raw", n = file.size(out)), want$out)
  meta <- tempfile(fileext = ".json")
  on.exit(unlink(meta), add = TRUE)
  writeLines('{"dataset": "Tarnmere.TM2", "site": "Lake Tarnmere", "latitude": 54.25, "longitude": -2.5,
              "archive": "lake sediment", "depth_unit": "cm", "variables": {"POAC": {"kind": "counts"}}}', meta)
  unlink(out)
  kvx_to_lipd(d, out, meta, kind = "percent")
  expect_identical(readBin(out, "raw", n = file.size(out)), want$out)
})

test_that("what is missing is named with its argument, and nothing is written", {
  d <- read_kvx(sample_path())
  out <- tempfile(fileext = ".lpd")
  problems <- kvx_to_lipd(d, check = TRUE, dataset = "Tarnmere.TM2", latitude = 95, longitude = 1,
                          archive = "peat", depth_unit = "cm", kind = "percent")
  expect_identical(problems, c("the site's name is missing: site = NAME",
                               "the latitude 95 is not from -90 to 90 degrees: latitude = DEGREES"))
  e <- expect_error(kvx_to_lipd(d, out, dataset = "Tarnmere.TM2", latitude = 95, longitude = 1,
                                archive = "peat", depth_unit = "cm", kind = "percent"), class = "kvx_lipd_error")
  expect_identical(e$problems, problems)
  expect_false(file.exists(out))
  expect_error(kvx_to_lipd(d, out, kinds = c("counts")), "named by variable codes")
})

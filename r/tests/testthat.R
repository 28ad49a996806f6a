library(testthat)
library(kvx)

test_check("kvx")

library(testthat)
library(speciesscores)
test_check("speciesscores")

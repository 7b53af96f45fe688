# The seed follows the command line's one rule: a whole number from 0 to
# 2^64 - 1, written in digits; anything else is refused, whether or not a
# test is asked for.
test_that("seeds the command line refuses are refused", {
  species <- data.frame(a = c(1, 2, 4, 0, 3), b = c(3, 5, 2, 2, 1))
  env <- data.frame(depth = c(1, 2, 3, 5, 4))
  for (seed in list(-1, 1.9, "12abc", " 12", "1e3", 2^64, TRUE, c(1, 2), NA))
    expect_error(species_rda(species, env, permutations = 9, seed = seed), "^seed: expected a whole number")
  expect_error(species_rda(species, env, seed = -1), "^seed: expected a whole number")
})

test_that("seeds within the rule give the command line's permutations", {
  species <- data.frame(a = c(1, 2, 4, 0, 3, 6), b = c(3, 5, 2, 2, 1, 0))
  env <- data.frame(depth = c(1, 2, 3, 5, 4, 7))
  largest <- species_rda(species, env, permutations = 19, seed = "18446744073709551615")
  as_number <- species_rda(species, env, permutations = 19, seed = 123456789)
  as_text <- species_rda(species, env, permutations = 19, seed = "123456789")
  expect_identical(as_number$test, as_text$test)
  expect_equal(nrow(largest$test), 2)
})

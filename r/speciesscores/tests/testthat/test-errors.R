# Bad input: an R error saying what the command line says, with the place
# as R sees it.
test_that("bad tables are refused with their place", {
  species <- data.frame(a = c(1, 2, 4, 0), b = c(3, 5, 2, 2), row.names = paste0("s", 1:4))
  fitted <- data.frame(RDA1 = c(0.5, -1, 0.25, 2), RDA2 = c(1, 0, -2, 0.7), row.names = paste0("s", 1:4))
  with_na <- species
  with_na$b[3] <- NA
  text <- species
  text$b <- c("x", "y", "z", "w")
  constant <- fitted
  constant$RDA2 <- 1
  other_order <- fitted[c(1, 3, 2, 4), ]
  other_sites <- fitted
  rownames(other_sites) <- paste0("q", 1:4)
  cases <- list(
    list(with_na, fitted, "species: row 3, column \"b\": NA where a number belongs"),
    list(text, fitted, "species: column \"b\" is not numeric"),
    list(species[1, , drop = FALSE], fitted[1, , drop = FALSE], "species and fitted have 1 site; the scores need at least 2"),
    list(species, constant, "fitted: fitted site score column 2 (\"RDA2\") has the same value at every site"),
    list(species, other_order, "fitted: row 2 is site \"s3\" where species has \"s2\": the tables list their sites in different orders"),
    list(species, other_sites, "fitted: row 1 is site \"q1\" where species has \"s1\": the tables hold different sites"),
    list(species, fitted[1:3, ], "species has 4 sites, fitted has 3")
  )
  for (case in cases)
    expect_error(species_scores(case[[1]], case[[2]]), case[[3]], fixed = TRUE)
  # Automatic row names are no site names.
  expect_silent(species_scores(unname(as.matrix(species)), data.frame(a = c(0.5, -1, 0.25, 2))))
  env <- data.frame(depth = c(1, NA, 3, 2), row.names = paste0("s", 1:4))
  expect_error(species_rda(species, env), "env: row 2, column \"depth\": NA where a value belongs", fixed = TRUE)
  expect_error(species_rda(species, data.frame(depth = c(1, 2, 3, 4)), permutations = -1), "permutations")
  expect_warning(species_rda(species, data.frame(x = c(1, 2, 3, 5), y = c(2, 4, 6, 10))),
                 "\"y\" is a linear combination")
})

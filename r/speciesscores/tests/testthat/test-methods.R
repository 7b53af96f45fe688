# The species_rda object's methods: print and summary say what the fit
# holds, plot draws, and vegan's scores() reaches the scores.
test_that("the methods of a species_rda object", {
  species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1), 5)
  env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9), use = c("hay", "graze", "hay", "graze", "mixed"))
  fit <- species_rda(species, env)
  expect_s3_class(fit, "species_rda")
  expect_output(print(fit), "RDA of 5 sites and 4 species on 3 explanatory columns")
  s <- summary(fit)
  expect_equal(s$variance["Total", "Variance"], fit$total.variance)
  expect_equal(unname(s$importance["Eigenvalue", ]), unname(fit$eigenvalues))
  expect_output(print(s), "Partitioning of variance")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fit))
  skip_if_not_installed("vegan")
  expect_identical(vegan::scores(fit, display = "sites"), fit$sites)
  expect_identical(vegan::scores(fit), fit$species)
})

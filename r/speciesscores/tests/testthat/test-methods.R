# The species_rda object's methods: print and summary say what the fit
# holds, plot draws, and vegan's scores() reaches the scores.
test_that("the methods of a species_rda object", {
  species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1), 5)
  env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9), use = c("hay", "graze", "hay", "graze", "mixed"))
  fit <- species_rda(species, env)
  expect_s3_class(fit, "species_rda")
  expect_output(print(fit), "RDA of 5 sites and 4 species on 3 explanatory columns")
  expect_identical(fit$numeric.variables, "depth")
  s <- summary(fit)
  expect_equal(s$variance["Total", "Variance"], fit$total.variance)
  expect_equal(unname(s$importance["Eigenvalue", ]), unname(fit$eigenvalues))
  expect_output(print(s), "Partitioning of variance")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fit))
  skip_if_not_installed("vegan")
  # vegan's scores, not the program's: "sites" are the weighted sums.
  wa <- vegan::scores(fit, display = "sites", scaling = 0, choices = 1:3)
  expect_identical(c(wa), c(fit$vegan$wa))
  expect_identical(names(vegan::scores(fit)), c("species", "sites", "biplot", "centroids"))
})

# What print() and summary() show of a fit with a test, line for line.
test_that("print and summary of a species_rda object", {
  species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 6)
  env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7), use = c("hay", "graze", "hay", "graze", "mixed", "mixed"))
  fit <- species_rda(species ~ depth + use, data = env, permutations = 99, seed = 5)
  expect_snapshot(print(fit))
  expect_snapshot(summary(fit))
})

# A partial model shows the conditions' part, and the test its kind and
# whether it ran on every permutation the design allows (2 blocks of 4
# sites as series: 4 x 4 = 16 arrangements).
test_that("print and summary of a partial model tested by axis within blocks", {
  skip_if_not_installed("permute")
  species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3, 2, 1, 0, 4, 3, 2, 2, 5),
                    8)
  env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7, 1.1, 0.4), pH = c(5.1, 6.2, 5.8, 4.9, 6.6, 5.5, 6.0, 5.2),
                    use = c("hay", "graze", "hay", "graze", "mixed", "mixed", "hay", "graze"))
  fit <- species_rda(species ~ pH + use + Condition(depth), data = env, by = "axis",
                     permutations = permute::how(within = permute::Within(type = "series"), blocks = rep(1:2, 4)))
  expect_snapshot(print(fit))
  expect_snapshot(summary(fit, axes = 0))
  expect_snapshot(print(anova(fit)))
})

test_that("plot() names the axes there are when asked for one that is not", {
  species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 6)
  env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7), use = c("hay", "graze", "hay", "graze", "mixed", "mixed"))
  pH <- c(5.1, 6.2, 4.8, 5.5, 7.0, 6.1)
  fit <- species_rda(species, env)
  two <- species_rda(species, data.frame(depth = env$depth, pH = pH))
  four <- species_rda(species, data.frame(env, pH = pH))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  cases <- list(
    list(fit, c(1, 9), "choices: the fit has 3 axes (RDA1, RDA2, RDA3); there is no axis 9"),
    list(fit, c(0, 2), "choices: the fit has 3 axes (RDA1, RDA2, RDA3); there is no axis 0"),
    list(two, c(3, 1), "choices: the fit has 2 axes (RDA1, RDA2); there is no axis 3"),
    list(four, c(5, 6), "choices: the fit has 4 axes (RDA1 ... RDA4); there is no axis 5 or 6"),
    list(fit, 2, "choices: two axis numbers, across and up, such as c(1, 2)"),
    list(fit, c(1, 1.5), "choices: two axis numbers, across and up, such as c(1, 2)"),
    list(fit, c("1", "2"), "choices: two axis numbers, across and up, such as c(1, 2)")
  )
  for (case in cases)
    expect_error(plot(case[[1]], choices = case[[2]]), case[[3]], fixed = TRUE)
  expect_invisible(plot(fit, choices = c(3, 1)))
})

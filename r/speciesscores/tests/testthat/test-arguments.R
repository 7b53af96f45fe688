# Every argument is honoured as vegan's rda() honours it, or refused by
# name: none is accepted and silently ignored.
skip_if_not_installed("vegan")
suppressMessages(library(vegan))
data(dune, package = "vegan")
data(dune.env, package = "vegan")

same_model <- function(fit, mod) {
  expect_equal(unname(fit$eigenvalues), unname(mod$CCA$eig), tolerance = 1e-12)
  expect_equal(fit$r.squared, RsquareAdj(mod)$r.squared, tolerance = 1e-12)
  expect_equal(fit$adj.r.squared, RsquareAdj(mod)$adj.r.squared, tolerance = 1e-12)
  expect_equal(fit$total.variance, mod$tot.chi, tolerance = 1e-12)
}

test_that("scale = TRUE is vegan's correlation RDA", {
  fit <- species_rda(dune ~ A1 + Management, data = dune.env, scale = TRUE)
  same_model(fit, rda(dune ~ A1 + Management, data = dune.env, scale = TRUE))
  expect_equal(fit$total.variance, ncol(dune), tolerance = 1e-12)
  unscaled <- species_rda(dune ~ A1 + Management, data = dune.env)
  expect_false(isTRUE(all.equal(fit$r.squared, unscaled$r.squared)))
  expect_error(species_rda(dune ~ A1, data = dune.env, scale = "yes"), "^scale: expected TRUE or FALSE")
})

test_that("subset keeps vegan's sites and drops the levels left without a site", {
  fit <- species_rda(dune ~ A1 + Management, data = dune.env, subset = Management != "NM")
  mod <- rda(dune ~ A1 + Management, data = dune.env, subset = Management != "NM")
  same_model(fit, mod)
  expect_equal(nrow(fit$sites), 14)
  expect_equal(rownames(fit$sites), rownames(dune)[dune.env$Management != "NM"])
  expect_equal(rownames(fit$biplot), rownames(mod$CCA$biplot))
  by_index <- species_rda(dune ~ A1, data = dune.env, subset = 3:17)
  same_model(by_index, rda(dune ~ A1, data = dune.env, subset = 3:17))
  expect_error(species_rda(dune ~ A1, data = dune.env, subset = c(TRUE, FALSE)), "^subset: expected 20")
})

test_that("na.action omits, excludes or refuses sites with a missing value", {
  env <- dune.env
  env$A1[3] <- NA
  omitted <- species_rda(dune ~ A1 + Management, data = env, na.action = na.omit)
  same_model(omitted, rda(dune ~ A1 + Management, data = env, na.action = na.omit))
  expect_equal(nrow(omitted$sites), 19)
  excluded <- species_rda(dune ~ A1 + Management, data = env, na.action = na.exclude)
  expect_equal(nrow(excluded$sites), 20)
  expect_true(all(is.na(excluded$sites[3, ])))
  expect_equal(excluded$sites[-3, ], omitted$sites)
  expect_error(species_rda(dune ~ A1 + Management, data = env), "env: row 3, column \"A1\": NA where a value belongs",
               fixed = TRUE)
  expect_error(species_rda(dune ~ A1, data = env, na.action = na.pass), "^na.action: expected")
  # A condition's missing value leaves its site out too.
  partial <- species_rda(dune ~ Management + Condition(A1), data = env, na.action = na.omit)
  same_model(partial, rda(dune ~ Management + Condition(A1), data = env, na.action = na.omit))
  expect_equal(nrow(partial$sites), 19)
  expect_error(species_rda(dune ~ Management + Condition(A1), data = env),
               "env: row 3, column \"A1\": NA where a value belongs", fixed = TRUE)
})

test_that("a partial model's numeric constraints are its arrows, not its conditions", {
  fit <- species_rda(dune ~ A1 + Management + Condition(Moisture), data = dune.env)
  expect_identical(fit$numeric.variables, "A1")
  expect_identical(fit$conditions, c("Moisture.L", "Moisture.Q", "Moisture.C"))
  expect_identical(rownames(fit$centroids), paste0("Management:", levels(dune.env$Management)))
})

test_that("arguments species_rda() does not know are refused by name", {
  expect_error(species_rda(dune ~ A1, data = dune.env, scaling = 2), "^scaling: not an argument of species_rda")
  expect_error(species_rda(dune ~ A1, data = dune.env, permutations = 9, blocks = dune.env$Use),
               "^blocks: not an argument of species_rda")
  expect_error(species_rda(dune, dune.env["A1"], cutoff = 0.5), "^cutoff: only with by = \"axis\"")
})

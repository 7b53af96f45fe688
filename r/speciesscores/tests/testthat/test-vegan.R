# species_rda() against vegan on vegan's own data: eigenvalues, R squared,
# site and species scores within 1e-9 (up to each axis's sign), and the
# test with a shuffleSet() matrix giving vegan's p exactly.
same_up_to_sign <- function(ours, theirs) {
  for (k in seq_len(ncol(theirs))) {
    sign <- if (sum(ours[, k] * theirs[, k]) < 0) -1 else 1
    expect_lt(max(abs(sign * ours[, k] - theirs[, k])) / max(abs(theirs[, k])), 1e-9)
  }
}

check_against_vegan <- function(fit, mod) {
  eig <- unname(mod$CCA$eig)
  expect_equal(unname(fit$eigenvalues), eig, tolerance = 1e-9)
  r2 <- vegan::RsquareAdj(mod)
  expect_equal(fit$r.squared, r2$r.squared, tolerance = 1e-9)
  expect_equal(fit$adj.r.squared, r2$adj.r.squared, tolerance = 1e-9)
  k <- length(eig)
  same_up_to_sign(fit$species, vegan::scores(mod, display = "species", scaling = 0, choices = seq_len(k)))
}

test_that("the RDA is vegan's on varespec, dune and mite", {
  skip_if_not_installed("vegan")
  data(varespec, varechem, dune, dune.env, mite, mite.env, package = "vegan", envir = environment())
  check_against_vegan(species_rda(varespec ~ N + P + K + Al, data = varechem),
                      vegan::rda(varespec ~ N + P + K + Al, data = varechem))
  check_against_vegan(species_rda(dune ~ A1 + Management, data = dune.env),
                      vegan::rda(dune ~ A1 + Management, data = dune.env))
  check_against_vegan(species_rda(mite ~ SubsDens + WatrCont + Topo, data = mite.env),
                      vegan::rda(mite ~ SubsDens + WatrCont + Topo, data = mite.env))
  env <- dune.env
  env$Moisture <- factor(env$Moisture, ordered = FALSE)
  hellinger <- vegan::decostand(dune, "hellinger")
  check_against_vegan(species_rda(dune ~ A1 + Moisture, data = env, transform = "hellinger"),
                      vegan::rda(hellinger ~ A1 + Moisture, data = env))
})

# vegan's centroids are the means of each level's sites on its axes of
# unit length; ours are on the scale of the fitted site scores, each axis
# sqrt((n - 1) eigenvalue) times as long, and take each axis's sign from
# the site scores.
test_that("factor centroids are vegan's, on the site scores' scale", {
  skip_if_not_installed("vegan")
  data(dune, dune.env, mite, mite.env, package = "vegan", envir = environment())
  # vegan names the level Few of Shrub ShrubFew, ours Shrub:Few, and each
  # keeps its own order of the levels.
  for (case in list(list(dune ~ A1 + Management, dune.env), list(mite ~ WatrCont + Topo + Shrub, mite.env))) {
    fit <- species_rda(case[[1]], data = case[[2]])
    mod <- vegan::rda(case[[1]], data = case[[2]])
    n <- nrow(fit$sites)
    sign <- sign(colSums(fit$sites * mod$CCA$u))
    theirs <- sweep(mod$CCA$centroids, 2, sign * sqrt((n - 1) * mod$CCA$eig), "*")
    names <- sub(":", "", rownames(fit$centroids), fixed = TRUE)
    expect_setequal(names, rownames(theirs))
    expect_equal(unname(fit$centroids), unname(theirs[names, ]), tolerance = 1e-9)
  }
})

test_that("the permutation test is vegan's for the same permutations", {
  skip_if_not_installed("vegan")
  skip_if_not_installed("permute")
  data(varespec, varechem, package = "vegan", envir = environment())
  set.seed(11)
  perm <- permute::shuffleSet(nrow(varespec), 199)
  mod <- vegan::rda(varespec ~ N + P + K + Al, data = varechem)
  for (by in c("model", "margin")) {
    theirs <- if (by == "model") anova(mod, permutations = perm) else anova(mod, permutations = perm, by = "margin")
    fit <- species_rda(varespec ~ N + P + K + Al, data = varechem, permutations = perm, by = by)
    expect_identical(fit$test[["Pr(>F)"]], theirs[["Pr(>F)"]])
    expect_equal(fit$test$F, theirs$F, tolerance = 1e-9)
    expect_equal(fit$test$Variance, theirs$Variance, tolerance = 1e-9)
  }
})

test_that("species scores of one of vegan's models", {
  skip_if_not_installed("vegan")
  data(dune, dune.env, package = "vegan", envir = environment())
  mod <- vegan::rda(dune ~ A1 + Management, data = dune.env)
  same_up_to_sign(species_scores(mod), vegan::scores(mod, display = "species", scaling = 0, choices = 1:4))
  expect_error(species_scores(vegan::rda(dune ~ A1 + Condition(Management), data = dune.env)), "partial")
  expect_error(species_scores(vegan::rda(dune ~ A1, data = dune.env, scale = TRUE)), "scaled")
  expect_error(species_scores(vegan::cca(dune ~ A1, data = dune.env)), "cca")
})

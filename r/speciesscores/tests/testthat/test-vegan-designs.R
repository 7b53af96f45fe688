# Partial models, tests by model, margin, terms and axis, and restricted
# permutations, against vegan's rda() and anova(): given the same
# shuffleSet() matrix, p exactly and F within 1e-9; with no shared matrix,
# by complete enumeration of a small design, p exactly.
skip_if_not_installed("vegan")
skip_if_not_installed("permute")
suppressMessages(library(vegan))
data(dune, dune.env, mite, mite.env, package = "vegan", envir = environment())

expect_same_test <- function(ours, theirs, what) {
  expect_identical(rownames(ours), rownames(theirs), label = what)
  expect_equal(ours$Df, theirs$Df, label = what)
  expect_identical(ours[["Pr(>F)"]], theirs[["Pr(>F)"]], label = what)
  expect_equal(ours$F, theirs$F, tolerance = 1e-9, label = what)
  expect_equal(ours$Variance, theirs$Variance, tolerance = 1e-9, label = what)
}

vegan_by <- function(by) if (by == "model") NULL else by

partial_models <- list(
  dune = list(formula = dune ~ Management + Condition(A1), data = dune.env),
  mite = list(formula = mite ~ Topo + Condition(SubsDens + WatrCont), data = mite.env)
)

test_that("a partial model is vegan's, and so is each of its tests for the same permutations", {
  for (name in names(partial_models)) {
    m <- partial_models[[name]]
    mod <- do.call(rda, list(m$formula, data = m$data))
    set.seed(17)
    perm <- shuffleSet(nrow(m$data), 199)
    for (by in c("model", "margin", "terms", "axis")) {
      what <- paste(name, by)
      fit <- species_rda(m$formula, data = m$data, permutations = perm, by = by)
      theirs <- anova(mod, permutations = perm, by = vegan_by(by))
      expect_same_test(fit$test, theirs, what)
      expect_identical(attr(fit$test, "permutations"), 199)
      expect_false(attr(fit$test, "complete"))
      # anova() of a fit without a test runs the same one.
      untested <- species_rda(m$formula, data = m$data)
      expect_same_test(anova(untested, permutations = perm, by = by), theirs, paste(what, "anova"))
    }
    expect_equal(unname(fit$eigenvalues), unname(mod$CCA$eig), tolerance = 1e-9)
    expect_equal(fit$conditional.variance, mod$pCCA$tot.chi, tolerance = 1e-9)
    expect_identical(fit$conditional.rank, mod$pCCA$rank)
    expect_equal(RsquareAdj(fit), RsquareAdj(mod), tolerance = 1e-9)
    expect_identical(fit$conditions, colnames(mod$pCCA$QR$qr)[seq_len(mod$pCCA$rank)])
    expect_identical(fit$variables, rownames(mod$CCA$biplot))
  }
})

test_that("a test by axis stops where vegan's does, past the cutoff", {
  mod <- rda(dune ~ Management + Condition(A1), data = dune.env)
  set.seed(3)
  perm <- shuffleSet(nrow(dune), 99)
  for (cutoff in c(0.02, 0.05, 0.5, 1)) {
    fit <- species_rda(dune ~ Management + Condition(A1), data = dune.env, permutations = perm, by = "axis",
                       cutoff = cutoff)
    expect_same_test(fit$test, anova(mod, permutations = perm, by = "axis", cutoff = cutoff), paste("cutoff", cutoff))
  }
})

# Without a shared matrix: designs small enough that vegan, and we, run
# every permutation once when asked for as many, so p is the same number.
# (permute cannot list the arrangements of plots permuted freely: the
# command line's doubles stand for those.)
test_that("series within blocks, grids and plots by complete enumeration give vegan's p", {
  sub <- mite[1:20, ]
  env <- mite.env[1:20, ]
  designs <- list(
    series_in_blocks = how(within = Within(type = "series"), blocks = gl(4, 5), nperm = 999),
    mirrored_series = how(within = Within(type = "series", mirror = TRUE), blocks = gl(2, 10), nperm = 999),
    grid = how(within = Within(type = "grid", nrow = 4, ncol = 5), nperm = 999),
    mirrored_grid = how(within = Within(type = "grid", nrow = 4, ncol = 5, mirror = TRUE), nperm = 999),
    series_plots = how(plots = Plots(strata = gl(5, 4), type = "series"), within = Within(type = "none"), nperm = 999),
    plots_and_series = how(plots = Plots(strata = gl(2, 10), type = "free"), within = Within(type = "series"),
                           nperm = 999)
  )
  mod <- rda(sub ~ Topo + Condition(WatrCont), data = env)
  for (name in names(designs)) {
    h <- designs[[name]]
    count <- numPerms(20, h) - 1
    fit <- species_rda(sub ~ Topo + Condition(WatrCont), data = env, permutations = h)
    theirs <- suppressMessages(anova(mod, permutations = h))
    expect_same_test(fit$test, theirs, name)
    expect_identical(attr(fit$test, "permutations"), count, label = name)
    expect_true(attr(fit$test, "complete"), label = name)
    heading <- attr(anova(fit), "heading")[1]
    expect_identical(sub("Blocks:  [^\n]*", "Blocks:", heading), sub("Blocks:  [^\n]*", "Blocks:",
                                                                         attr(theirs, "heading")[1]),
                     label = name)
  }
})

test_that("strata are vegan's blocks, and a matrix that breaks them is refused", {
  mod <- rda(dune ~ A1 + Management, data = dune.env)
  set.seed(9)
  perm <- shuffleSet(nrow(dune), 99, control = how(blocks = dune.env$Use))
  fit <- species_rda(dune ~ A1 + Management, data = dune.env, permutations = perm, strata = dune.env$Use)
  expect_same_test(fit$test, anova(mod, permutations = perm), "strata")
  expect_match(attr(anova(fit), "heading")[1], "Blocks:  strata \nPermutation: free\n", fixed = TRUE)
  # The fit's strata carry over to another test of it.
  expect_same_test(anova(fit, by = "margin"), anova(mod, permutations = perm, by = "margin"), "strata, margin")
  free <- shuffleSet(nrow(dune), 9)
  expect_error(species_rda(dune ~ A1, data = dune.env, permutations = free, strata = dune.env$Use),
               "breaks the design")
  # A subset's strata may be given for the table's sites or the fit's.
  kept <- dune.env$Management != "NM"
  one <- species_rda(dune ~ A1, data = dune.env, subset = kept, permutations = 99, strata = dune.env$Use)
  two <- species_rda(dune ~ A1, data = dune.env, subset = kept, permutations = 99, strata = dune.env$Use[kept])
  expect_identical(one$test, two$test)
})

test_that("what the pipeline cannot permute so is refused, saying what", {
  cases <- list(
    list(how(within = Within(constant = TRUE)), "Within(constant = TRUE) is not supported"),
    list(how(plots = Plots(strata = gl(4, 5), type = "grid", nrow = 2, ncol = 2)), "Plots(type = \"grid\") is not supported"),
    list(how(complete = TRUE), "how(complete = TRUE) is not supported"),
    list(how(maxperm = 100), "how(maxperm =) is not supported"),
    list(how(minperm = 10), "how(minperm =) is not supported"),
    list(how(observed = TRUE), "how(observed = TRUE) is not supported"),
    list(how(within = Within(type = "free", mirror = TRUE)), "Within(mirror = TRUE) with type = \"free\""),
    list(how(plots = Plots(strata = gl(4, 5), type = "free", mirror = TRUE)), "Plots(mirror = TRUE) with type = \"free\""),
    list(how(within = Within(type = "grid")), "Within(type = \"grid\") needs nrow and ncol"),
    list(how(plots = Plots(strata = rep(1:2, c(8, 12)), type = "free")), "the permutation design"),
    list(how(within = Within(type = "grid", nrow = 3, ncol = 3)), "the permutation design"),
    list(how(blocks = gl(2, 5)), "how(blocks =): 10 values where the fit has 20 sites")
  )
  for (case in cases)
    expect_error(species_rda(dune ~ A1, data = dune.env, permutations = case[[1]]), case[[2]], fixed = TRUE)
  expect_error(species_rda(dune ~ A1, data = dune.env, permutations = how(blocks = dune.env$Use),
                           strata = dune.env$Use), "^strata: the blocks are given twice")
  expect_error(species_rda(dune ~ A1, data = dune.env, permutations = 9, strata = dune.env$Use[1:5]),
               "^strata: 5 values where the fit has 20 sites")
  expect_error(species_rda(dune ~ A1, data = dune.env, permutations = 9, strata = replace(dune.env$Use, 4, NA)),
               "^strata: NA at site 4")
  expect_error(species_rda(dune ~ A1, data = dune.env, by = "axis", cutoff = 0), "^cutoff: expected a p value")
  expect_error(species_rda(dune ~ Condition(A1), data = dune.env), "every term is in Condition()", fixed = TRUE)
  expect_error(species_rda(dune ~ Management * Condition(A1), data = dune.env), "Condition() in an interaction",
               fixed = TRUE)
})

# A main effect given its interaction depends on the contrasts: a test by
# margin drops only what marginality allows, as vegan's, and so gives
# the same table for treatment and sum contrasts.
test_that("a test by margin tests the terms marginality lets it drop, as vegan's", {
  set.seed(23)
  perm <- shuffleSet(nrow(dune), 199)
  models <- list(dune ~ A1 * Management, dune ~ A1 * Management + Moisture,
                 dune ~ A1 + Management + Condition(Use), dune ~ A1 * Moisture + Condition(Use))
  for (contrasts in list(c("contr.treatment", "contr.poly"), c("contr.sum", "contr.poly"))) {
    old <- options(contrasts = contrasts)
    for (formula in models) {
      what <- paste(deparse(formula), contrasts[1])
      fit <- species_rda(formula, data = dune.env, permutations = perm, by = "margin")
      theirs <- anova(rda(formula, data = dune.env), permutations = perm, by = "margin")
      expect_same_test(fit$test, theirs, what)
      expect_same_test(anova(species_rda(formula, data = dune.env), permutations = perm, by = "margin"), theirs,
                       paste(what, "anova"))
    }
    options(old)
  }
  treatment <- species_rda(dune ~ A1 * Management, data = dune.env, permutations = perm, by = "margin")$test
  expect_identical(rownames(treatment), c("A1:Management", "Residual"))
  old <- options(contrasts = c("contr.sum", "contr.poly"))
  on.exit(options(old))
  sum_coded <- species_rda(dune ~ A1 * Management, data = dune.env, permutations = perm, by = "margin")$test
  expect_equal(sum_coded, treatment, tolerance = 1e-12)
})

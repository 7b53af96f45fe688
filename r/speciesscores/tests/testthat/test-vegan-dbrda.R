# species_dbrda() against vegan's dbrda(): the eigenvalues (the imaginary
# ones too), the variances, R squared and every score in every scaling
# within 1e-9 (each axis's sign may differ), for distances computed from
# the species table and for distances given; Euclidean distances give
# the RDA.
skip_if_not_installed("vegan")
suppressMessages(library(vegan))
data(dune, dune.env, varespec, varechem, package = "vegan", envir = environment())

expect_same_dbrda <- function(fit, mod, what) {
  expect_equal(eigenvals(fit), eigenvals(mod), tolerance = 1e-9, label = what)
  for (model in c("constrained", "unconstrained"))
    expect_equal(eigenvals(fit, model = model), eigenvals(mod, model = model), tolerance = 1e-9, label = what)
  expect_equal(fit$total.variance, mod$tot.chi, tolerance = 1e-9, label = what)
  expect_equal(fit$constrained.variance, mod$CCA$tot.chi, tolerance = 1e-9, label = what)
  expect_equal(RsquareAdj(fit), RsquareAdj(mod), tolerance = 1e-9, label = what)
  k <- length(fit$eigenvalues)
  for (scaling in 0:3) {
    ours <- scores(fit, display = c("wa", "lc", "bp", "reg", "cn"), scaling = scaling, choices = seq_len(k))
    theirs <- scores(mod, display = c("wa", "lc", "bp", "reg", "cn"), scaling = scaling, choices = seq_len(k))
    expect_identical(names(ours), names(theirs), label = what)
    signs <- sign(colSums(ours$constraints * theirs$constraints))
    for (part in names(theirs))
      expect_equal(sweep(ours[[part]], 2, signs, "*"), theirs[[part]], tolerance = 1e-9,
                   label = paste(what, part, "scaling", scaling))
    expect_equal(attr(ours, "const"), attr(theirs, "const"), tolerance = 1e-12, label = what)
  }
}

cases <- list(
  bray = list(args = list(distance = "bray")),
  jaccard_binary = list(args = list(distance = "jaccard", binary = TRUE)),
  lingoes = list(args = list(distance = "bray", add = "lingoes")),
  lingoes_true = list(args = list(distance = "bray", add = TRUE)),
  cailliez = list(args = list(distance = "bray", add = "cailliez")),
  square_roots = list(args = list(distance = "bray", sqrt.dist = TRUE)),
  manhattan = list(args = list(distance = "manhattan"))
)

test_that("a db-RDA of the species table's distances is vegan's", {
  for (name in names(cases)) {
    args <- cases[[name]]$args
    fit <- do.call(species_dbrda, c(list(dune ~ A1 + Management, data = dune.env), args))
    # vegan's dbrda() takes no binary (it computes the quantitative
    # index): its model of the binary index is that of vegdist()'s.
    d <- vegdist(dune, method = args$distance, binary = isTRUE(args$binary))
    others <- args[setdiff(names(args), c("distance", "binary"))]
    mod <- if (isTRUE(args$binary)) do.call(dbrda, c(list(d ~ A1 + Management, data = dune.env), others)) else
      do.call(dbrda, c(list(dune ~ A1 + Management, data = dune.env), args))
    expect_same_dbrda(fit, mod, name)
    if (!is.null(args$add))
      expect_equal(fit$additive.constant, mod$ac, tolerance = 1e-9, label = name)
    # The table's distances, given as a dist object, give the same fit.
    given <- do.call(species_dbrda, c(list(d ~ A1 + Management, data = dune.env), others))
    expect_equal(given$eigenvalues, fit$eigenvalues, tolerance = 1e-12, label = name)
    expect_equal(given$vegan, fit$vegan, tolerance = 1e-12, label = name)
    expect_null(given$species)
  }
})

test_that("the print of a db-RDA is vegan's, line for line, to the eigenvalues", {
  body <- function(lines) sub(" +$", "", lines[grep("^ +Inertia", lines):length(lines)])
  for (name in c("bray", "lingoes")) {
    args <- cases[[name]]$args
    ours <- capture.output(print(do.call(species_dbrda, c(list(dune ~ A1 + Management, data = dune.env), args))))
    theirs <- capture.output(print(do.call(dbrda, c(list(dune ~ A1 + Management, data = dune.env), args))))
    expect_identical(body(ours), body(theirs), label = name)
  }
})

test_that("a db-RDA of Euclidean distances is the RDA, as vegan's", {
  fit <- species_dbrda(varespec ~ N + P + Al, data = varechem, distance = "euclidean")
  mod <- dbrda(varespec ~ N + P + Al, data = varechem, distance = "euclidean")
  expect_same_dbrda(fit, mod, "varespec euclidean")
  rda_fit <- species_rda(varespec ~ N + P + Al, data = varechem)
  expect_equal(unname(eigenvals(fit)), unname(eigenvals(rda_fit)), tolerance = 1e-9)
  expect_equal(fit$total.variance, rda_fit$total.variance, tolerance = 1e-9)
  expect_equal(abs(fit$sites), abs(unname(rda_fit$sites)), tolerance = 1e-9, ignore_attr = TRUE)
  expect_equal(RsquareAdj(fit), RsquareAdj(rda_fit), tolerance = 1e-9)
  # The program's species scores of the same fitted site scores.
  expect_equal(abs(fit$species), abs(unname(rda_fit$species)), tolerance = 1e-9, ignore_attr = TRUE)
  expect_true("Inertia is mean squared Euclidean distance " %in% capture.output(print(fit)))
})

test_that("the methods of a db-RDA, and what it refuses", {
  fit <- species_dbrda(dune ~ A1 + Management, data = dune.env)
  s <- summary(fit)
  expect_equal(s$cont$importance["Eigenvalue", ], c(eigenvals(fit)), tolerance = 1e-12)
  expect_output(print(s), "Importance of components")
  sp <- scores(fit, display = "sp", choices = 1:3)
  expect_identical(unname(sp), unname(fit$species[, 1:3]), ignore_attr = "const")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot(fit)
  expect_s3_class(drawn, "ordiplot")
  expect_identical(names(drawn), c("sites", "biplot", "centroids"))
  expect_identical(rownames(drawn$biplot), "A1")
  d <- vegdist(dune)
  given <- species_dbrda(d ~ A1 + Management, data = dune.env)
  expect_error(scores(given, display = "sp"), "^display: a db-RDA of given distances has no species scores")
  errors <- list(
    list(quote(species_dbrda(dune ~ A1, data = dune.env, permutations = 99, by = "sideways")),
         "^by: expected \"model\", \"margin\", \"terms\" or \"axis\""),
    list(quote(species_dbrda(dune ~ A1, data = dune.env, permutations = 99, cutoff = 0.5)),
         "^cutoff: only with by = \"axis\""),
    list(quote(species_dbrda(dune ~ A1, data = dune.env, permutations = 99, strata = 1:3)),
         "^strata: 3 values where the fit has 20 sites"),
    list(quote(species_dbrda(dune ~ A1, data = dune.env, permutations = 99, seed = -1)), "^seed: expected"),
    list(quote(species_dbrda(dune ~ Condition(A1), data = dune.env)), "^formula: every term is in Condition\\(\\)"),
    list(quote(species_dbrda(d ~ A1, data = dune.env, distance = "bray")), "^distance: the distances are given"),
    list(quote(species_dbrda(dune ~ A1, data = dune.env, distance = "mahalanobis")),
         "^distance: \"mahalanobis\" is not a distance the program computes"),
    list(quote(species_dbrda(dune ~ A1, data = dune.env, add = "maybe")), "^add: expected FALSE, TRUE"),
    list(quote(species_dbrda(dune ~ A1, data = dune.env, na.action = na.omit)),
         "^na.action: not an argument of species_dbrda\\(\\)"),
    list(quote(species_dbrda(replace(d, 3, -1) ~ A1, data = dune.env)),
         "^the distances: site \"1\": a negative distance in column 4; distances are never negative"),
    list(quote(species_dbrda(replace(d, 3, NA) ~ A1, data = dune.env)),
         "^the distances: site \"1\", column 4: NA where a distance belongs")
  )
  expect_error(anova(fit, permutations = 0), "^permutations: anova\\(\\) needs at least 1 permutation")
  expect_error(anova(fit, fit), "comparing fits is not supported")
  for (e in errors)
    expect_error(eval(e[[1]]), e[[2]], label = deparse(e[[1]]))
})

# The tests of a db-RDA on the same permutations as vegan's: p exactly,
# F within 1e-9, by each test and for a partial model.
test_that("anova() of a db-RDA is vegan's, by every test", {
  set.seed(20)
  perms <- shuffleSet(20, 199)
  fit <- species_dbrda(dune ~ A1 + Management, data = dune.env, distance = "bray")
  mod <- dbrda(dune ~ A1 + Management, data = dune.env, distance = "bray")
  for (by in c("model", "margin", "terms", "axis")) {
    ours <- anova(fit, permutations = perms, by = by)
    theirs <- if (by == "model") anova(mod, permutations = perms) else anova(mod, permutations = perms, by = by)
    expect_identical(rownames(ours), rownames(theirs), label = by)
    expect_identical(names(ours), names(theirs), label = by)
    expect_equal(ours$Df, theirs$Df, label = by)
    expect_identical(ours[["Pr(>F)"]], theirs[["Pr(>F)"]], label = by)
    expect_equal(ours$F, theirs$F, tolerance = 1e-9, label = by)
    expect_equal(ours$SumOfSqs, theirs$SumOfSqs, tolerance = 1e-9, label = by)
    expect_identical(attr(ours, "heading")[1], attr(theirs, "heading")[1], label = by)
  }
  # The fit's own test is the same test.
  tested <- species_dbrda(dune ~ A1 + Management, data = dune.env, permutations = perms, by = "terms")
  expect_identical(tested$test, unclass(anova(fit, permutations = perms, by = "terms"))[names(tested$test)],
                   ignore_attr = TRUE)
  expect_output(print(tested), "Permutation test by terms \\(199 permutations\\)")
})

test_that("a partial db-RDA and its test are vegan's", {
  fit <- species_dbrda(dune ~ Management + Condition(A1), data = dune.env, distance = "bray")
  mod <- dbrda(dune ~ Management + Condition(A1), data = dune.env, distance = "bray")
  expect_same_dbrda(fit, mod, "partial")
  expect_equal(fit$conditional.variance, mod$pCCA$tot.chi, tolerance = 1e-9)
  body <- function(lines) sub(" +$", "", lines[grep("^ +Inertia", lines):length(lines)])
  expect_identical(body(capture.output(print(fit))), body(capture.output(print(mod))))
  set.seed(21)
  perms <- shuffleSet(20, 199)
  for (by in c("model", "terms", "margin", "axis")) {
    ours <- anova(fit, permutations = perms, by = by)
    theirs <- if (by == "model") anova(mod, permutations = perms) else anova(mod, permutations = perms, by = by)
    expect_identical(rownames(ours), rownames(theirs), label = by)
    expect_identical(ours[["Pr(>F)"]], theirs[["Pr(>F)"]], label = by)
    expect_equal(ours$F, theirs$F, tolerance = 1e-9, label = by)
  }
})

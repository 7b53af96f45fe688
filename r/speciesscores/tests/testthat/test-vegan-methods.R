# The methods vegan users call on an rda, on species_rda fits: the same
# numbers as vegan's for the same model (within 1e-9, each axis up to its
# sign, which is the program's: the largest species element positive).
skip_if_not_installed("vegan")
suppressMessages(library(vegan))
data(dune, dune.env, mite, mite.env, package = "vegan", envir = environment())

# Each axis's sign of ours against vegan's, from the lc scores.
signs_of <- function(fit, mod) {
  k <- length(fit$eigenvalues)
  sign(colSums(scores(fit, display = "lc", scaling = 0, choices = seq_len(k)) *
               scores(mod, display = "lc", scaling = 0, choices = seq_len(k))))
}

expect_same_scores <- function(ours, theirs, signs, what) {
  expect_identical(dimnames(ours), dimnames(theirs), label = what)
  expect_lt(max(abs(sweep(ours, 2, signs, "*") - theirs)), 1e-9 * max(1, max(abs(theirs))), label = what)
}

# The fits of each model, ours and vegan's, called with the data
# themselves (vegan's rda() finds its data by the call).
fits <- function(m) list(ours = do.call(species_rda, list(m[[1]], data = m[[2]], scale = m[[3]])),
                         theirs = do.call(rda, list(m[[1]], data = m[[2]], scale = m[[3]])))

models <- list(
  dune = list(dune ~ A1 + Management, dune.env, FALSE),
  mite = list(mite ~ SubsDens + WatrCont + Topo, mite.env, FALSE),
  scaled = list(dune ~ A1 + Moisture, transform(dune.env, Moisture = factor(Moisture, ordered = FALSE)), TRUE),
  partial_dune = list(dune ~ Management + Condition(A1), dune.env, FALSE),
  partial_mite = list(mite ~ Topo + Shrub + Condition(SubsDens + WatrCont), mite.env, FALSE)
)

test_that("scores() is vegan's in every display and scaling", {
  for (name in names(models)) {
    m <- models[[name]]
    both <- fits(m)
    fit <- both$ours
    mod <- both$theirs
    signs <- signs_of(fit, mod)
    k <- length(signs)
    for (scaling in list(0, 1, 2, 3, "none", "sites", "species", "symmetric", "sym")) {
      for (display in c("sp", "species", "wa", "sites", "lc", "bp", "cn", "reg")) {
        what <- paste(name, display, scaling)
        ours <- scores(fit, display = display, scaling = scaling, choices = seq_len(k))
        theirs <- scores(mod, display = display, scaling = scaling, choices = seq_len(k))
        expect_same_scores(ours, theirs, signs, what)
        expect_equal(attr(ours, "const"), attr(theirs, "const"), tolerance = 1e-12, label = what)
      }
    }
    for (display in list(c("sp", "wa", "bp", "cn"), "all", c("cn", "lc", "sp"), c("sp", "sp"))) {
      ours <- scores(fit, display = display, choices = c(2, 1))
      theirs <- scores(mod, display = display, choices = c(2, 1))
      expect_identical(names(ours), names(theirs))
      if (is.list(theirs))
        for (part in names(theirs)) expect_same_scores(ours[[part]], theirs[[part]], signs[c(2, 1)], part)
    }
    expect_identical(names(scores(fit)), names(scores(mod)))
  }
  # A model without factors has no centroids, as vegan's.
  fit <- species_rda(dune ~ A1, data = dune.env)
  expect_null(scores(fit, display = "cn"))
  expect_identical(names(scores(fit, choices = 1)), names(scores(rda(dune ~ A1, data = dune.env), choices = 1)))
})

test_that("scores() refuses what it does not do, saying why", {
  fit <- species_rda(dune ~ A1 + Management, data = dune.env)
  cases <- list(
    list(list(display = "x"), "display: \"x\" is none of"),
    list(list(display = "s"), "display: \"s\" is none of"),
    list(list(scaling = 4), "scaling: expected 0, 1, 2 or 3"),
    list(list(scaling = -1), "scaling: negative scalings"),
    list(list(scaling = "both"), "scaling: \"both\" is none of"),
    list(list(choices = 5), "choices: the fit has 4 axes (RDA1 ... RDA4); there is no axis 5"),
    list(list(const = 2), "const: the scores take vegan's own constant"),
    list(list(correlation = TRUE), "correlation: correlation-like species scores are not supported"),
    list(list(tidy = TRUE), "tidy: scores in one data frame are not supported"),
    list(list(hill = TRUE), "hill: not an argument of scores()")
  )
  for (case in cases)
    expect_error(do.call(scores, c(list(fit), case[[1]])), case[[2]], fixed = TRUE)
})

test_that("flip turns the axes asked for, in every score", {
  fit <- species_rda(dune ~ A1 + Management, data = dune.env)
  flipped <- species_rda(dune ~ A1 + Management, data = dune.env, flip = c(2, 4))
  turn <- c(1, -1, 1, -1)
  for (display in c("sp", "wa", "lc", "bp", "cn", "reg"))
    expect_equal(scores(flipped, display = display, choices = 1:4),
                 sweep(scores(fit, display = display, choices = 1:4), 2, turn, "*"), tolerance = 1e-12)
  expect_equal(flipped$species, sweep(fit$species, 2, turn, "*"), tolerance = 1e-12)
  expect_equal(flipped$sites, sweep(fit$sites, 2, turn, "*"), tolerance = 1e-12)
  expect_error(species_rda(dune ~ A1, data = dune.env, flip = 2), "there is no axis 2 to flip: the RDA has 1 axis")
  expect_error(species_rda(dune ~ A1, data = dune.env, flip = "1"), "^flip: expected axis numbers")
})

test_that("the companions are vegan's", {
  for (name in names(models)) {
    m <- models[[name]]
    both <- fits(m)
    fit <- both$ours
    mod <- both$theirs
    signs <- signs_of(fit, mod)
    expect_equal(RsquareAdj(fit), RsquareAdj(mod), tolerance = 1e-9)
    for (model in c("all", "constrained", "unconstrained")) {
      expect_equal(eigenvals(fit, model = model), eigenvals(mod, model = model), tolerance = 1e-9,
                   label = paste(name, model))
      expect_s3_class(eigenvals(fit, model = model), "eigenvals")
    }
    expect_equal(eigenvals(fit), eigenvals(mod), tolerance = 1e-9)
    importance <- unclass(summary(mod)$cont$importance)
    expect_equal(summary(fit)$cont$importance, importance[, , drop = FALSE], tolerance = 1e-9)
    expect_same_scores(coef(fit), coef(mod), signs, "coef")
    expect_same_scores(coef(fit, norm = TRUE), coef(mod, norm = TRUE), signs, "coef, norm")
    for (type in c("response", "working")) {
      expect_equal(fitted(fit, type = type), fitted(mod, type = type), tolerance = 1e-9, ignore_attr = TRUE)
      expect_equal(fitted(fit, model = "CA", type = type), fitted(mod, model = "CA", type = type),
                   tolerance = 1e-9, ignore_attr = TRUE)
      expect_equal(residuals(fit, type = type), residuals(mod, type = type), tolerance = 1e-9, ignore_attr = TRUE)
      if (!is.null(mod$pCCA))
        expect_equal(fitted(fit, model = "pCCA", type = type), fitted(mod, model = "pCCA", type = type),
                     tolerance = 1e-9, ignore_attr = TRUE)
    }
    expect_identical(dimnames(fitted(fit)), dimnames(fitted(mod)))
    expect_equal(speciesscores::vif.cca(fit), vif.cca(mod), tolerance = 1e-9)
  }
  hellinger <- species_rda(dune ~ A1 + Management, data = dune.env, transform = "hellinger")
  theirs <- rda(decostand(dune, "hellinger") ~ A1 + Management, data = dune.env)
  expect_equal(fitted(hellinger), fitted(theirs), tolerance = 1e-9, ignore_attr = TRUE)
  expect_equal(residuals(hellinger), residuals(theirs), tolerance = 1e-9, ignore_attr = TRUE)
  # Any other model goes to vegan's own vif.cca().
  mod <- rda(dune ~ A1 + Management, data = dune.env)
  expect_identical(speciesscores::vif.cca(mod), vegan::vif.cca(mod))
  fit <- species_rda(dune ~ A1 + Management, data = dune.env)
  expect_error(eigenvals(fit, model = "CA"), "^model: expected \"all\", \"unconstrained\" or \"constrained\"")
  expect_error(fitted(fit, model = "pCCA"), "^model: the fit has no conditions")
  expect_error(coef(fit, norm = NA), "^norm: expected TRUE or FALSE")
  expect_error(RsquareAdj(fit, adjusted = TRUE), "^adjusted: not an argument of RsquareAdj")
})

test_that("anova() is vegan's test table, run when the fit has none", {
  skip_if_not_installed("permute")
  set.seed(7)
  perm <- permute::shuffleSet(nrow(dune), 99)
  fit <- species_rda(dune ~ A1 + Management, data = dune.env)
  mod <- rda(dune ~ A1 + Management, data = dune.env)
  for (by in list(NULL, "margin", "terms", "axis")) {
    ours <- anova(fit, permutations = perm, by = by)
    theirs <- anova(mod, permutations = perm, by = by)
    expect_s3_class(ours, "anova")
    expect_identical(names(ours), names(theirs))
    expect_identical(rownames(ours), rownames(theirs))
    expect_identical(ours[["Pr(>F)"]], theirs[["Pr(>F)"]])
    expect_equal(ours$F, theirs$F, tolerance = 1e-9)
    expect_equal(ours$Variance, theirs$Variance, tolerance = 1e-9)
    expect_equal(ours$Df, theirs$Df)
    expect_identical(attr(ours, "heading")[1], attr(theirs, "heading")[1])
    expect_identical(attr(ours, "heading")[2], sub("^Model: rda", "Model: species_rda", attr(theirs, "heading")[2]))
  }
  # A fit with its own test gives it; other settings run it again.
  tested <- species_rda(dune ~ A1 + Management, data = dune.env, permutations = 49, seed = 3)
  own <- anova(tested)
  expect_identical(own[["Pr(>F)"]], tested$test[["Pr(>F)"]])
  expect_match(attr(own, "heading")[1], "Number of permutations: 49", fixed = TRUE)
  expect_identical(anova(fit, permutations = 49, seed = 3)[["Pr(>F)"]], own[["Pr(>F)"]])
  expect_identical(nrow(anova(tested, by = "margin")), 3L)
  expect_error(anova(fit, by = "onedf"), "^by: expected \"model\", \"margin\", \"terms\" or \"axis\"")
  expect_error(anova(fit, by = "margin", cutoff = 0.5), "^cutoff: only with by = \"axis\"")
  expect_error(anova(fit, mod), "comparing fits is not supported")
  expect_error(anova(fit, model = "direct"), "^model: not an argument of anova")
})

test_that("print() shows vegan's table of inertia and eigenvalues", {
  for (name in names(models)) {
    m <- models[[name]]
    both <- fits(models[[name]])
    ours <- capture.output(print(both$ours))
    theirs <- capture.output(print(both$theirs))
    # Theirs from the table to the constrained eigenvalues; ours has a
    # line on the sizes between the call and the table.
    from <- grep("Inertia Proportion Rank", theirs)
    to <- grep("Eigenvalues for constrained axes", theirs) + 2
    at <- grep("Inertia Proportion Rank", ours)
    expect_identical(ours[at + 0:(to - from)], theirs[from:to])
  }
})

test_that("summary() gives the scores in the scaling asked for", {
  fit <- species_rda(dune ~ A1 + Management, data = dune.env)
  for (scaling in 1:3) {
    s <- summary(fit, scaling = scaling, axes = 3)
    expect_identical(s$scaling, scaling)
    expect_identical(s[c("species", "sites", "constraints", "biplot", "centroids")],
                     unclass(scores(fit, choices = 1:3, display = c("sp", "wa", "lc", "bp", "cn"),
                                    scaling = scaling))[c("species", "sites", "constraints", "biplot", "centroids")])
  }
  expect_null(summary(fit, axes = 0)$species)
  expect_output(print(summary(fit), head = 2), "Site constraints (linear combinations of constraining variables)",
                fixed = TRUE)
  expect_error(summary(fit, head = 2), "^head: not an argument of summary")
})

test_that("plot() draws vegan's scores with vegan's arrow multiplier", {
  fit <- species_rda(dune ~ A1 + Management, data = dune.env)
  mod <- rda(dune ~ A1 + Management, data = dune.env)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in list(list(2, c("sp", "wa", "cn")), list(1, c("sp", "wa", "bp")), list(3, c("sp", "lc", "cn")))) {
    ours <- plot(fit, scaling = case[[1]], display = case[[2]])
    expect_s3_class(ours, "ordiplot")
    theirs <- plot(mod, scaling = case[[1]], display = case[[2]])
    expect_equal(attr(ours$biplot, "arrow.mul"), attr(theirs$biplot, "arrow.mul"), tolerance = 1e-9)
    # The same multiplier from vegan's own function, on our frame.
    plot(fit, scaling = case[[1]], display = case[[2]])
    expect_equal(attr(ours$biplot, "arrow.mul"), ordiArrowMul(unclass(ours$biplot)), tolerance = 1e-12)
    signs <- signs_of(fit, mod)[1:2]
    for (part in names(theirs))
      expect_same_scores(unclass(ours[[part]])[, , drop = FALSE], unclass(theirs[[part]])[, , drop = FALSE], signs,
                         part)
  }
  expect_error(plot(fit, style = "program", scaling = 2), "^scaling: the program's biplot is laid out by its own")
  expect_invisible(plot(fit, style = "program"))
  expect_invisible(plot(fit, type = "points", main = "dune"))
})

test_that("centroids follow the factor's own level order", {
  env <- dune.env
  env$Management <- factor(env$Management, levels = c("SF", "NM", "BF", "HF"))
  fit <- species_rda(dune ~ A1 + Management, data = env)
  mod <- rda(dune ~ A1 + Management, data = env)
  expect_identical(rownames(scores(fit, display = "cn")), rownames(scores(mod, display = "cn")))
  expect_identical(rownames(fit$centroids), paste0("Management:", c("SF", "NM", "BF", "HF")))
  # A character column: its sorted values, as model.frame() makes them.
  env$Use <- as.character(env$Use)
  fit <- species_rda(dune ~ Use, data = env)
  expect_identical(rownames(scores(fit, display = "cn")), rownames(scores(rda(dune ~ Use, data = env), display = "cn")))
})

# print() lists the eigenvalues as vegan's print() does, line for line:
# the unconstrained ones too, a long list cut to its first 8 (varespec on
# N + P leaves 21; dune on A1 + Management 14).
test_that("print() shows the constrained and unconstrained eigenvalues as vegan's", {
  data(varespec, varechem, package = "vegan", envir = environment())
  eigenvalue_lines <- function(printed) {
    from <- grep("^Eigenvalues for constrained axes:", printed)
    to <- grep("^(Permutation test|$)", printed)
    to <- min(c(to[to > from + 3], length(printed) + 1))
    sub(" +$", "", printed[from:(to - 1)])
  }
  cases <- list(list(varespec ~ N + P, varechem), list(dune ~ A1 + Management, dune.env),
                list(dune ~ Management + Condition(A1), dune.env))
  for (case in cases) {
    ours <- eigenvalue_lines(capture.output(print(species_rda(case[[1]], data = case[[2]]))))
    theirs <- eigenvalue_lines(capture.output(print(rda(case[[1]], data = case[[2]]))))
    expect_identical(ours, theirs, label = deparse(case[[1]]))
  }
  ours <- capture.output(print(species_rda(varespec ~ N + P, data = varechem)))
  expect_true("(Showing 8 of 21 unconstrained eigenvalues)" %in% ours)
})

# species_scan(): the genotype file read in C++, the fit against vegan's
# rda() of the same dosages, the loci against the command line's --loci
# of the same file, and the refusals of what it cannot take.
program <- Sys.getenv("SPECIES_SCORES_PROGRAM")

# 50 individuals x 400 loci that follow temp, written as an .lfmm; the
# explanatory variables with a factor and a structure variable.
scan_fixture <- function(dir, missing = FALSE) {
  set.seed(11)
  n <- 50
  p <- 400
  env <- data.frame(temp = round(rnorm(n), 3), rain = round(runif(n), 3),
                    soil = factor(sample(c("clay", "loam", "sand"), n, TRUE)), pc1 = round(rnorm(n), 3))
  effect <- rnorm(p, 0, 0.5)
  g <- sapply(seq_len(p), function(j) rbinom(n, 2, plogis(qlogis(runif(1, 0.1, 0.9)) + env$temp * effect[j])))
  g <- g[, apply(g, 2, function(x) length(unique(x)) > 1)]
  file <- file.path(dir, "g.lfmm")
  written <- g
  if (missing)
    written[cbind(c(3, 17, 40), c(5, 5, 90))] <- 9
  write.table(written, file, row.names = FALSE, col.names = FALSE)
  list(file = file, g = g, env = env)
}

scratch <- function() {
  dir <- tempfile()
  dir.create(dir)
  dir
}

# The axes turned as vegan turns them, for comparing scores.
turned <- function(ours, theirs) sweep(ours, 2, sign(colSums(ours * theirs)), "*")

test_that("a scan is vegan's rda() of the loci, partial or not", {
  skip_if_not_installed("vegan")
  f <- scan_fixture(scratch())
  env <- f$env
  fits <- list(
    list(species_scan(f$file, env[, c("temp", "rain", "soil")]), vegan::rda(f$g ~ temp + rain + soil, data = env)),
    list(species_scan(f$file, env, condition = ~ pc1, threads = 3),
         vegan::rda(f$g ~ temp + rain + soil + Condition(pc1), data = env)),
    list(species_scan(f$file, env[, c("temp", "rain", "soil")], condition = env["pc1"]),
         vegan::rda(f$g ~ temp + rain + soil + Condition(pc1), data = env)),
    list(species_scan(f$file, env, condition = c("pc1", "soil")),
         vegan::rda(f$g ~ temp + rain + Condition(pc1 + soil), data = env)))
  for (i in seq_along(fits)) {
    ours <- fits[[i]][[1]]
    theirs <- fits[[i]][[2]]
    k <- length(theirs$CCA$eig)
    expect_equal(unname(ours$eigenvalues), unname(theirs$CCA$eig), tolerance = 1e-9, info = i)
    expect_equal(vegan::RsquareAdj(ours), vegan::RsquareAdj(theirs), tolerance = 1e-9, info = i)
    expect_equal(ours$total.variance, theirs$tot.chi, tolerance = 1e-9, info = i)
    loadings <- as.matrix(ours$loci[, paste0("RDA", seq_len(k))])
    want <- unname(vegan::scores(theirs, "species", scaling = 0, choices = seq_len(k)))
    expect_equal(unname(turned(loadings, want)), want, tolerance = 1e-9, ignore_attr = TRUE, info = i)
    for (scaling in 1:3) {
      lc <- vegan::scores(ours, display = "lc", scaling = scaling, choices = seq_len(k))
      want_lc <- vegan::scores(theirs, display = "lc", scaling = scaling, choices = seq_len(k))
      expect_equal(unname(turned(lc, want_lc)), unname(want_lc), tolerance = 1e-9, ignore_attr = TRUE, info = i)
    }
  }
  # Biplot scores and the regression coefficients of the design's columns.
  ours <- fits[[2]][[1]]
  theirs <- fits[[2]][[2]]
  bp <- vegan::scores(ours, display = "bp", scaling = 2, choices = 1:3)
  want_bp <- vegan::scores(theirs, display = "bp", scaling = 2, choices = 1:3)
  expect_equal(turned(bp, want_bp)[rownames(want_bp), ], want_bp, tolerance = 1e-9, ignore_attr = TRUE)
  expect_equal(abs(coef(ours)[rownames(coef(theirs)), 1:3]), abs(coef(theirs)[, 1:3]), tolerance = 1e-9)
  expect_equal(nrow(ours$loci), ncol(f$g))
})

test_that("the scan's methods are those that apply, and say why the others do not", {
  f <- scan_fixture(scratch())
  fit <- species_scan(f$file, f$env, condition = ~ pc1, outliers = 2)
  expect_output(print(fit), "RDA scan of 50 individuals and [0-9]+ loci on 4 explanatory columns")
  expect_output(print(fit), "Outlier loci on the first 2 axes")
  expect_output(print(summary(fit)), "Site constraints")
  expect_named(vegan::scores(fit, choices = 1:2), c("species", "constraints", "biplot", "centroids"))
  expect_equal(as.vector(vegan::eigenvals(fit)), unname(fit$eigenvalues))
  expect_s3_class(plot(fit), "ordiplot")
  expect_named(plot(fit), c("species", "constraints", "biplot", "centroids"))
  expect_silent(plot(fit, style = "program"))
  expect_error(vegan::scores(fit, display = "wa"), "no weighted sums")
  expect_error(fitted(fit), "keeps no genotypes")
  expect_error(residuals(fit), "keeps no genotypes")
})

# The scan's tests on the same permutations as vegan's anova() of rda():
# p exactly, F within 1e-9, by each test, partial or not.
test_that("anova() of a scan is vegan's, by every test", {
  skip_if_not_installed("vegan")
  f <- scan_fixture(scratch())
  env <- f$env
  set.seed(12)
  perms <- permute::shuffleSet(50, 99)
  fits <- list(
    list(species_scan(f$file, env[, c("temp", "rain", "soil")]), vegan::rda(f$g ~ temp + rain + soil, data = env)),
    list(species_scan(f$file, env, condition = ~ pc1, threads = 3),
         vegan::rda(f$g ~ temp + rain + soil + Condition(pc1), data = env)))
  for (i in seq_along(fits)) for (by in c("model", "margin", "terms", "axis")) {
    ours <- anova(fits[[i]][[1]], permutations = perms, by = by)
    mod <- fits[[i]][[2]]
    theirs <- if (by == "model") anova(mod, permutations = perms) else anova(mod, permutations = perms, by = by)
    label <- paste(i, by)
    expect_identical(rownames(ours), rownames(theirs), label = label)
    expect_equal(ours$Df, theirs$Df, label = label)
    expect_identical(ours[["Pr(>F)"]], theirs[["Pr(>F)"]], label = label)
    expect_equal(ours$F, theirs$F, tolerance = 1e-9, label = label)
    expect_equal(ours$Variance, theirs$Variance, tolerance = 1e-9, label = label)
  }
  # The scan's own test is the same test.
  tested <- species_scan(f$file, env, condition = ~ pc1, permutations = perms, by = "margin")
  expect_identical(tested$test, unclass(anova(fits[[2]][[1]], permutations = perms, by = "margin"))[names(tested$test)],
                   ignore_attr = TRUE)
})

# The command line's --loci of the same file and options, read back as
# doubles. R's reading of decimal text is not always correctly rounded
# (it may land a unit in the last place off the double the program
# wrote), so the numbers are compared to within that unit.
cli_loci <- function(dir, file, env_csv, args) {
  out <- file.path(dir, "loci.csv")
  status <- system2(program, c("-g", file, "-e", env_csv, "--loci", out, "--force", args), stdout = FALSE)
  expect_equal(status, 0)
  read.csv(out, colClasses = c(locus = "character", chromosome = "character"), na.strings = "")
}

expect_loci_as_cli <- function(ours, theirs) {
  expect_identical(names(ours), names(theirs))
  expect_identical(ours$locus, theirs$locus)
  expect_identical(ours$outlier, theirs$outlier)
  for (column in setdiff(names(theirs), c("locus", "chromosome", "outlier"))) {
    want <- as.numeric(theirs[[column]])
    expect_identical(is.na(ours[[column]]), is.na(want), info = column)
    ulp <- 2^(floor(log2(abs(want))) - 52)
    expect_true(all(abs(ours[[column]] - want) <= ulp, na.rm = TRUE), info = column)
  }
}

test_that("the loci are the command line's, with imputation, filters and outliers", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  dir <- scratch()
  f <- scan_fixture(dir, missing = TRUE)
  write.csv(f$env, file.path(dir, "env.csv"), row.names = FALSE)
  cases <- list(
    list(r = list(impute = "mean", outliers = 2), cli = c("--impute", "mean", "--outliers", "2")),
    list(r = list(impute = "mode", min_maf = 0.1, max_missing = 0.01, outliers = 3, outliers_sd = 2.5),
         cli = c("--impute", "mode", "--min-maf", "0.1", "--max-missing", "0.01", "--outliers", "3",
                 "--outliers-sd", "2.5")),
    list(r = list(impute = "median", condition = ~ pc1, outliers = 1, fdr = 0.2, threads = 2),
         cli = c("--impute", "median", "--condition", "pc1", "--outliers", "1", "--fdr", "0.2")))
  for (case in cases) {
    fit <- do.call(species_scan, c(list(f$file, f$env), case$r))
    theirs <- cli_loci(dir, f$file, file.path(dir, "env.csv"), case$cli)
    expect_loci_as_cli(fit$loci, theirs)
  }
  expect_equal(fit$counts$genotypes_imputed, 3)
})

test_that("a PLINK .bed gives the command line's loci and the .raw's numbers, its samples matched", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  plink <- Sys.which("plink1.9")
  skip_if(plink == "", "plink1.9 is not installed")
  dir <- scratch()
  prefix <- file.path(dir, "d")
  system2(plink, c("--dummy", "40", "300", "0.02", "--make-bed", "--out", prefix), stdout = FALSE)
  system2(plink, c("--bfile", prefix, "--recode", "A", "--out", prefix), stdout = FALSE)
  fam <- read.table(paste0(prefix, ".fam"))
  env <- data.frame(temp = round(sin(seq_len(nrow(fam)) * 0.37), 3), rain = (seq_len(nrow(fam)) * 7) %% 5,
                    row.names = fam$V2)
  write.csv(env, file.path(dir, "env.csv"))
  bed <- species_scan(paste0(prefix, ".bed"), env, impute = "mean", outliers = 2)
  theirs <- cli_loci(dir, paste0(prefix, ".bed"), file.path(dir, "env.csv"),
                     c("--impute", "mean", "--outliers", "2"))
  expect_loci_as_cli(bed$loci, theirs)
  expect_identical(bed$loci$chromosome, theirs$chromosome)
  expect_identical(rownames(bed$sites), fam$V2)
  raw <- species_scan(paste0(prefix, ".raw"), env, impute = "mean", outliers = 2)
  expect_identical(raw$loci[, -(1:3)], bed$loci[, -(1:3)])
  # Sites in another order, or other sites, are refused with the first
  # that differs.
  expect_error(species_scan(paste0(prefix, ".bed"), env[c(2, 1, 3:nrow(env)), ], impute = "mean"),
               "env: row 1: site \"per1\" where .*d.bed has individual \"per0\" \\(individual 1\\): the file lists its individuals in another order")
  other <- env
  rownames(other)[5] <- "stranger"
  expect_error(species_scan(paste0(prefix, ".bed"), other, impute = "mean"),
               "env: row 5: site \"stranger\" .*: the file holds other individuals")
})

test_that("a scan refuses what it cannot take, naming the argument or the place", {
  dir <- scratch()
  f <- scan_fixture(dir, missing = TRUE)
  renamed <- file.path(dir, "g.txt")
  file.copy(f$file, renamed)
  env <- f$env
  named <- env
  rownames(named) <- paste0("i", seq_len(nrow(env)))
  cases <- list(
    list(list(file.path(dir, "none.lfmm"), env), "none.lfmm: cannot open"),
    list(list(f$file, env), "missing genotype"),
    list(list(f$file, env[-1, ], impute = "mean"), "g.lfmm has 50 individuals, env has 49 sites"),
    list(list(f$file, env, impute = "average"), "impute: expected \"none\", \"mean\", \"median\" or \"mode\""),
    list(list(f$file, env, impute = "mean", imputation = "mean"), "imputation: not an argument of species_scan()"),
    list(list(renamed, env, impute = "mean"), "the name does not tell the genotype format"),
    list(list(renamed, env, impute = "mean", format = "bam"), "format: expected \"lfmm\""),
    list(list(f$file, env, impute = "mean", min_maf = 0.7), "min_maf: expected a minor allele frequency"),
    list(list(f$file, env, impute = "mean", fdr = 0.1), "fdr: only with outliers"),
    list(list(f$file, env, impute = "mean", outliers = 2, outliers_sd = 3, fdr = 0.1), "fdr: not with outliers_sd"),
    list(list(f$file, env, impute = "mean", outliers = 1.5), "outliers: expected a number of axes"),
    list(list(f$file, env, impute = "mean", condition = ~ depth), "object 'depth' not found"),
    list(list(f$file, named[, 1:3], impute = "mean", condition = named[rev(seq_len(nrow(named))), "pc1", drop = FALSE]),
         "condition: row 1 is individual \"i50\" where env has \"i1\": the tables list their individuals in different orders"),
    list(list(f$file, env, impute = "mean", permutations = 99, by = "site"), "by: expected"),
    list(list(f$file, env, impute = "mean", seed = -1), "seed: expected a whole number"))
  for (case in cases)
    expect_error(do.call(species_scan, case[[1]]), case[[2]], fixed = TRUE, info = case[[2]])
  # The format given reads a file its name does not tell.
  expect_equal(species_scan(renamed, env, impute = "mean", format = "lfmm")$eigenvalues,
               species_scan(f$file, env, impute = "mean")$eigenvalues)
})

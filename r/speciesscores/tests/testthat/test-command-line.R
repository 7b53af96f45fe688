# species_scores() gives the command line's doubles, exactly, for the same
# doubles in: both tables are written with 17 significant digits, which
# read back to the very doubles on either side.
program <- Sys.getenv("SPECIES_SCORES_PROGRAM")

write_exact <- function(m, path) {
  text <- matrix(formatC(m, digits = 17, format = "g"), nrow(m), dimnames = dimnames(m))
  write.csv(text, path, quote = FALSE)
}

test_that("species scores are the command line's doubles", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  set.seed(3)
  n <- 30
  species <- matrix(rpois(n * 12, 3) + runif(n * 12), n, dimnames = list(paste0("s", 1:n), paste0("sp", 1:12)))
  fitted <- matrix(rnorm(n * 3), n, dimnames = list(paste0("s", 1:n), c("RDA1", "RDA2", "RDA3")))
  dir <- tempfile()
  dir.create(dir)
  write_exact(species, file.path(dir, "spe.csv"))
  write_exact(fitted, file.path(dir, "fit.csv"))
  species <- as.matrix(read.csv(file.path(dir, "spe.csv"), row.names = 1))
  fitted <- as.matrix(read.csv(file.path(dir, "fit.csv"), row.names = 1))
  for (source in c("rda", "canoco3", "canoco4")) {
    out <- file.path(dir, paste0(source, ".csv"))
    status <- system2(program, c("-s", file.path(dir, "spe.csv"), "-f", file.path(dir, "fit.csv"),
                                 "--source", source, "-o", out))
    expect_equal(status, 0)
    theirs <- as.matrix(read.csv(out, row.names = 1, check.names = FALSE))
    ours <- species_scores(species, fitted, source = source, threads = 2)
    expect_identical(ours, theirs)
  }
})

test_that("an RDA of the same design gives the command line's doubles", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  set.seed(4)
  n <- 40
  species <- matrix(rpois(n * 9, 4), n, dimnames = list(paste0("s", 1:n), paste0("sp", 1:9)))
  env <- data.frame(depth = round(rnorm(n), 3), pH = round(5 + rnorm(n), 3),
                    use = sample(c("graze", "hay", "mixed"), n, TRUE), row.names = paste0("s", 1:n))
  dir <- tempfile()
  dir.create(dir)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  out <- file.path(dir, "scores.csv")
  sites <- file.path(dir, "sites.csv")
  status <- system2(program, c("-s", file.path(dir, "spe.csv"), "-e", file.path(dir, "env.csv"),
                               "--transform", "hellinger", "-o", out, "--site-scores", sites))
  expect_equal(status, 0)
  fit <- species_rda(species ~ depth + pH + use, data = env, transform = "hellinger", threads = 3)
  expect_identical(fit$species, as.matrix(read.csv(out, row.names = 1, check.names = FALSE)))
  expect_identical(fit$sites, as.matrix(read.csv(sites, row.names = 1, check.names = FALSE)))
})

# The test rows of the command line's summary: term, df, variance, F and
# p, each double as its shortest text, which reads back to the very double.
summary_test <- function(path) {
  text <- paste(readLines(path), collapse = "\n")
  rows <- regmatches(text, gregexpr('\\{"term": "[^"]*", "df": [0-9]+, "variance": [^,]+, "F": [^,]+, "p": [^}]+\\}',
                                    text))[[1]]
  field <- function(name) sub(paste0('.*"', name, '": ([^,}]+).*'), "\\1", rows)
  number <- function(texts) suppressWarnings(as.numeric(ifelse(texts == "null", NA, texts)))
  data.frame(term = sub('.*"term": "([^"]*)".*', "\\1", rows), df = as.integer(field("df")),
             variance = number(field("variance")), F = number(field("F")), p = number(field("p")))
}

# A partial model tested by terms, margin, axis and model, with blocks,
# plots, series and a grid, drawn from the seed (none of these designs is
# small enough for every permutation): the command line's doubles.
test_that("a partial model's restricted tests give the command line's doubles", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  skip_if_not_installed("permute")
  set.seed(5)
  n <- 40
  species <- matrix(rpois(n * 8, 4), n, dimnames = list(paste0("s", 1:n), paste0("sp", 1:8)))
  env <- data.frame(depth = round(rnorm(n), 3), pH = round(5 + rnorm(n), 3),
                    use = sample(c("graze", "hay", "mixed"), n, TRUE), blk = paste0("b", rep(1:4, each = 10)),
                    plot = paste0("p", rep(1:8, each = 5)), row.names = paste0("s", 1:n))
  dir <- tempfile()
  dir.create(dir)
  write.csv(species, file.path(dir, "spe.csv"))
  cases <- list(
    list(options = c("--condition", "depth", "--by", "terms", "--blocks", "blk", "--within", "series",
                     "--permutations", "199", "--seed", "7"),
         columns = c("depth", "pH", "use", "blk"),
         fit = function() species_rda(species ~ pH + use + Condition(depth), data = env, by = "terms", seed = 7,
                                      permutations = permute::how(within = permute::Within(type = "series"),
                                                                  blocks = env$blk, nperm = 199))),
    list(options = c("--condition", "depth", "--by", "axis", "--axis-cutoff", "0.5", "--blocks", "blk",
                     "--permutations", "99"),
         columns = c("depth", "pH", "use", "blk"),
         fit = function() species_rda(species ~ pH + use + Condition(depth), data = env, by = "axis", cutoff = 0.5,
                                      strata = env$blk, permutations = 99)),
    list(options = c("--condition", "pH", "--by", "margin", "--plots", "plot", "--within", "none",
                     "--permutations", "99", "--seed", "3"),
         columns = c("depth", "pH", "use", "plot"),
         fit = function() species_rda(species ~ depth + use + Condition(pH), data = env, by = "margin", seed = 3,
                                      permutations = permute::how(plots = permute::Plots(strata = env$plot,
                                                                                         type = "free"),
                                                                  within = permute::Within(type = "none"),
                                                                  nperm = 99))),
    list(options = c("--within", "grid:5:8", "--mirror", "--permutations", "99"),
         columns = c("depth", "pH", "use"),
         fit = function() species_rda(species ~ depth + pH + use, data = env,
                                      permutations = permute::how(within = permute::Within(type = "grid", nrow = 5,
                                                                                           ncol = 8, mirror = TRUE),
                                                                  nperm = 99)))
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    env_file <- file.path(dir, paste0("env", i, ".csv"))
    write.csv(env[case$columns], env_file)
    out <- file.path(dir, paste0("scores", i, ".csv"))
    summary <- file.path(dir, paste0("summary", i, ".json"))
    sites <- file.path(dir, paste0("sites", i, ".csv"))
    status <- system2(program, c("-s", file.path(dir, "spe.csv"), "-e", env_file, "-o", out, "--summary", summary,
                                 "--site-scores", sites, case$options))
    expect_equal(status, 0, label = paste("case", i))
    fit <- case$fit()
    expect_identical(fit$species, as.matrix(read.csv(out, row.names = 1, check.names = FALSE)), label = paste("case", i))
    expect_identical(fit$sites, as.matrix(read.csv(sites, row.names = 1, check.names = FALSE)), label = paste("case", i))
    theirs <- summary_test(summary)
    expect_identical(rownames(fit$test), ifelse(theirs$term == "model", "Model", theirs$term), label = paste("case", i))
    expect_identical(fit$test$Df, theirs$df, label = paste("case", i))
    expect_identical(fit$test$Variance, theirs$variance, label = paste("case", i))
    expect_identical(fit$test$F, theirs$F, label = paste("case", i))
    expect_identical(fit$test[["Pr(>F)"]], theirs$p, label = paste("case", i))
    expect_false(attr(fit$test, "complete"), label = paste("case", i))
  }
})

# A partial db-RDA tested by terms on permutations from a file: the
# command line's doubles.
test_that("a partial db-RDA's test gives the command line's doubles", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  skip_if_not_installed("vegan")
  skip_if_not_installed("permute")
  data(dune, dune.env, package = "vegan", envir = environment())
  dir <- tempfile()
  dir.create(dir)
  write.csv(dune, file.path(dir, "spe.csv"))
  write.csv(dune.env[c("A1", "Management")], file.path(dir, "env.csv"))
  set.seed(22)
  perms <- permute::shuffleSet(20, 199)
  write.table(unclass(perms), file.path(dir, "perms.txt"), row.names = FALSE, col.names = FALSE)
  summary <- file.path(dir, "summary.json")
  sites <- file.path(dir, "sites.csv")
  status <- system2(program, c("-s", file.path(dir, "spe.csv"), "-e", file.path(dir, "env.csv"), "--distance", "bray",
                               "--condition", "A1", "--permutations", file.path(dir, "perms.txt"), "--by", "terms",
                               "-o", file.path(dir, "scores.csv"), "--summary", summary, "--site-scores", sites))
  expect_equal(status, 0)
  fit <- species_dbrda(dune ~ Management + Condition(A1), data = dune.env, distance = "bray", permutations = perms,
                       by = "terms")
  expect_identical(unname(fit$sites), unname(as.matrix(read.csv(sites, row.names = 1, check.names = FALSE))))
  theirs <- summary_test(summary)
  expect_identical(rownames(fit$test), theirs$term)
  expect_identical(fit$test$Df, theirs$df)
  expect_identical(fit$test$SumOfSqs, theirs$variance)
  expect_identical(fit$test$F, theirs$F)
  expect_identical(fit$test[["Pr(>F)"]], theirs$p)
})

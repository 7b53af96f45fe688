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

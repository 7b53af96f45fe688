# species_select() and species_varpart(): vegan's ordiR2step() and
# varpart() for the same tables (the steps' tests on the same shuffleSet()
# matrix), and the command line's --select forward and --partition to the
# bit for the same tables and seeds.
program <- Sys.getenv("SPECIES_SCORES_PROGRAM")

# The rows of one array of the program's JSON summary (one object a line)
# as a data frame of the fields asked for; numbers as doubles, null NA.
json_rows <- function(lines, array, fields) {
  from <- grep(sprintf("^ *\"%s\": \\[", array), lines)[1]
  to <- from + which(grepl("^ *\\]", lines[-seq_len(from)]))[1]
  rows <- grep("^ *\\{", lines[from:to], value = TRUE)
  out <- lapply(fields, function(f) {
    value <- vapply(rows, function(r) {
      hit <- regmatches(r, regexpr(sprintf("\"%s\": (\"[^\"]*\"|[^,}]+)", f), r))
      if (length(hit) == 0) "null" else sub(sprintf("^\"%s\": ", f), "", hit)
    }, "", USE.NAMES = FALSE)
    if (any(grepl("^\"", value))) ifelse(value == "null", NA, sub("^\"(.*)\"$", "\\1", value))
    else suppressWarnings(as.numeric(value))
  })
  as.data.frame(stats::setNames(out, fields), stringsAsFactors = FALSE)
}

json_value <- function(lines, key) {
  line <- grep(sprintf("^ *\"%s\": ", key), lines, value = TRUE)[1]
  as.numeric(sub(",$", "", sub(sprintf("^ *\"%s\": ", key), "", line)))
}

cli_tables <- function() {
  set.seed(8)
  n <- 30
  env <- data.frame(depth = round(rnorm(n), 3), pH = round(5 + rnorm(n), 3), slope = round(runif(n), 3),
                    use = sample(c("graze", "hay", "mixed"), n, TRUE), row.names = paste0("s", 1:n))
  # Species that follow depth and use, and pH a little.
  effect <- outer(env$depth, c(1.2, -0.8, 0.5, 0, 0, 0.3, -0.4, 0, 0.6, 0)) +
    outer(as.integer(factor(env$use)) - 2, c(0, 0.7, -0.6, 0.9, 0, 0, 0.4, -0.5, 0, 0.3)) +
    outer(env$pH - 5, c(0.2, 0, 0, 0, 0.3, 0, 0, 0, 0, 0))
  species <- matrix(rpois(n * 10, 3 * exp(effect)), n, dimnames = list(paste0("s", 1:n), paste0("sp", 1:10)))
  dir <- tempfile()
  dir.create(dir)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  list(species = species, env = env, dir = dir)
}

test_that("a forward selection is the command line's, to the bit", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  t <- cli_tables()
  for (case in list(list(transform = "none", pin = 0.05, seed = 3), list(transform = "hellinger", pin = 0.5, seed = 11))) {
    json <- file.path(t$dir, "select.json")
    status <- system2(program, c("-s", file.path(t$dir, "spe.csv"), "-e", file.path(t$dir, "env.csv"),
                                 "--transform", case$transform, "--select", "forward", "--pin", case$pin,
                                 "--select-permutations", "99", "--seed", case$seed, "--summary", json,
                                 "--force", "-o", file.path(t$dir, "out.csv")))
    expect_equal(status, 0)
    lines <- readLines(json)
    species <- t$species
    fit <- species_select(species ~ 1, data = t$env, scope = ~ depth + pH + slope + use, pin = case$pin,
                          permutations = 99, seed = case$seed, transform = case$transform)
    theirs <- json_rows(lines, "steps", c("term", "adjusted_r_squared", "df", "F", "p"))
    theirs$df <- as.integer(theirs$df)
    expect_identical(fit$selection$steps, theirs, label = case$transform)
    expect_identical(fit$selection$global_adjusted_r_squared, json_value(lines, "global_adjusted_r_squared"))
    expect_identical(unname(fit$eigenvalues), json_rows(lines, "axes", "eigenvalue")$eigenvalue)
    expect_identical(fit$selection$stop, sub("^ *\"stop\": \"(.*)\",?$", "\\1", grep("\"stop\":", lines, value = TRUE)))
  }
})

test_that("a partition of the variation is the command line's, to the bit", {
  skip_if(program == "", "SPECIES_SCORES_PROGRAM is not set")
  t <- cli_tables()
  cases <- list(list(groups = "depth,pH;use", permutations = 0, transform = "none"),
                list(groups = "depth;pH,slope;use", permutations = 99, transform = "hellinger"),
                list(groups = "depth;pH;slope;use", permutations = 0, transform = "chord"))
  for (case in cases) {
    json <- file.path(t$dir, "partition.json")
    status <- system2(program, c("-s", file.path(t$dir, "spe.csv"), "-e", file.path(t$dir, "env.csv"),
                                 "--transform", case$transform, "--partition", shQuote(case$groups),
                                 if (case$permutations > 0) c("--permutations", case$permutations, "--seed", "4"),
                                 "--summary", json, "--force", "-o", file.path(t$dir, "out.csv")))
    expect_equal(status, 0)
    lines <- readLines(json)
    groups <- lapply(strsplit(strsplit(case$groups, ";")[[1]], ","), function(g) t$env[, g, drop = FALSE])
    names(groups) <- paste0("X", seq_along(groups))
    v <- do.call(species_varpart, c(list(t$species), groups, list(transform = case$transform,
                                                                  permutations = case$permutations, seed = 4)))
    fields <- c("df", "r_squared", "adjusted_r_squared")
    for (part in c("fractions", "individual", if (length(groups) >= 3) "controlling")) {
      ours <- switch(part, fractions = v$part$fract, individual = v$part$indfract,
                     controlling = rbind(v$part$contr1, v$part$contr2))
      theirs <- json_rows(lines, part, c(fields, if (part == "individual" && case$permutations > 0) c("F", "p")))
      what <- paste(case$groups, part)
      expect_identical(as.numeric(ours$Df), theirs$df, label = what)
      expect_identical(as.numeric(ours[[2]]), theirs$r_squared, label = what)
      expect_identical(ours[[3]], theirs$adjusted_r_squared, label = what)
      if (part == "individual" && case$permutations > 0) {
        expect_identical(ours$F, theirs$F, label = what)
        expect_identical(ours$`Pr(>F)`, theirs$p, label = what)
      }
    }
    expect_identical(v$part$SS.Y, json_value(lines, "total_ss"))
  }
})

skip_if_not_installed("vegan")
skip_if_not_installed("permute")
suppressMessages(library(vegan))
data(dune, dune.env, mite, mite.env, mite.pcnm, package = "vegan", envir = environment())
# Unordered factors: vegan's model matrix of an ordered one is polynomial.
unordered <- transform(dune.env, Moisture = factor(Moisture, ordered = FALSE),
                       Manure = factor(Manure, ordered = FALSE))

test_that("a forward selection is vegan's ordiR2step() for the same permutations", {
  set.seed(5)
  perm <- shuffleSet(nrow(dune), 199)
  cases <- list(
    list(scope = ~ A1 + Moisture + Management + Use + Manure, pin = 0.05),
    list(scope = ~ A1 + Moisture + Management + Use + Manure, pin = 0.5),
    list(scope = ~ A1 + Use + Manure, pin = 0.2)
  )
  for (case in cases) {
    what <- paste(deparse(case$scope), case$pin)
    fit <- species_select(dune ~ 1, data = unordered, scope = case$scope, pin = case$pin, permutations = perm)
    full <- rda(stats::update(case$scope, dune ~ .), data = unordered)
    mod <- ordiR2step(rda(dune ~ 1, data = unordered), scope = formula(full), Pin = case$pin, permutations = perm,
                      trace = FALSE)
    theirs <- mod$anova[grepl("^\\+ ", rownames(mod$anova)), ]
    steps <- fit$selection$steps
    expect_identical(paste("+", steps$term), rownames(theirs), label = what)
    expect_equal(steps$adjusted_r_squared, theirs$R2.adj, tolerance = 1e-9, label = what)
    expect_equal(steps$F, theirs$F, tolerance = 1e-9, label = what)
    expect_identical(steps$p, theirs$`Pr(>F)`, label = what)
    expect_equal(fit$selection$global_adjusted_r_squared, RsquareAdj(full)$adj.r.squared, tolerance = 1e-9)
    expect_equal(unname(eigenvals(fit)), unname(eigenvals(mod)), tolerance = 1e-9, label = what)
  }
  # Conditions stay in every model, the start model's too.
  fit <- species_select(dune ~ Condition(A1), data = unordered, scope = ~ Moisture + Management + Use, pin = 0.3,
                        permutations = perm)
  mod <- ordiR2step(rda(dune ~ Condition(A1), data = unordered),
                    scope = ~ Moisture + Management + Use + Condition(A1), Pin = 0.3, permutations = perm,
                    trace = FALSE)
  theirs <- mod$anova[grepl("^\\+ ", rownames(mod$anova)), ]
  expect_identical(paste("+", fit$selection$steps$term), rownames(theirs))
  expect_equal(fit$selection$steps$adjusted_r_squared, theirs$R2.adj, tolerance = 1e-9)
  expect_identical(fit$selection$steps$p, theirs$`Pr(>F)`)
  expect_equal(unname(fit$eigenvalues), unname(mod$CCA$eig), tolerance = 1e-9)
  expect_identical(fit$conditions, "A1")
  fit <- species_select(dune ~ 1, data = unordered, scope = ~ A1 + Management, permutations = perm)
  expect_s3_class(fit, "species_rda")
  expect_output(print(fit), "Forward selection by adjusted R squared \\(pin 0.05, 199 permutations a step\\)")
  expect_error(species_select(dune ~ A1, data = unordered, scope = ~ Management),
               "^formula: the model to start from is Y ~ 1")
  expect_error(species_select(dune ~ 1, data = unordered, scope = ~ A1, pin = 2), "^pin: expected a p value")
  expect_error(species_select(dune ~ 1, data = unordered, scope = ~ A1, by = "margin"),
               "^by: not an argument of species_select\\(\\)")
})

test_that("a partition is vegan's varpart(), and its print vegan's", {
  cases <- list(
    list(quote(species_varpart(dune, ~ A1, ~ Management + Use, data = dune.env)),
         quote(varpart(dune, ~ A1, ~ Management + Use, data = dune.env))),
    list(quote(species_varpart(mite, ~ SubsDens + WatrCont, ~ Substrate + Shrub + Topo, mite.pcnm[, 1:5],
                               data = mite.env, transform = "hellinger")),
         quote(varpart(mite, ~ SubsDens + WatrCont, ~ Substrate + Shrub + Topo, mite.pcnm[, 1:5], data = mite.env,
                       transfo = "hellinger"))),
    list(quote(species_varpart(mite, ~ SubsDens + WatrCont, ~ Substrate + Shrub + Topo, mite.pcnm[, 1:5],
                               mite.pcnm[, 6:8], data = mite.env)),
         quote(varpart(mite, ~ SubsDens + WatrCont, ~ Substrate + Shrub + Topo, mite.pcnm[, 1:5], mite.pcnm[, 6:8],
                       data = mite.env)))
  )
  for (case in cases) {
    v <- eval(case[[1]])
    theirs <- eval(case[[2]])
    groups <- v$part$nsets
    what <- paste(groups, "groups")
    for (part in c("fract", "indfract", "contr1", "contr2")) {
      expect_identical(is.null(v$part[[part]]), is.null(theirs$part[[part]]), label = paste(what, part))
      if (is.null(theirs$part[[part]])) next
      # (vegan writes one of its four groups' names with a space after it.)
      expect_identical(rownames(v$part[[part]]), trimws(rownames(theirs$part[[part]])), label = what)
      expect_identical(names(v$part[[part]]), names(theirs$part[[part]]), label = what)
      ours <- v$part[[part]]
      theirs_part <- theirs$part[[part]]
      for (column in names(theirs_part)[1:3])
        expect_equal(as.numeric(ours[[column]]), as.numeric(theirs_part[[column]]), tolerance = 1e-9,
                     label = paste(what, part, column))
      expect_identical(ours$Testable, theirs_part$Testable, label = what)
    }
    expect_equal(v$part$SS.Y, theirs$part$SS.Y, tolerance = 1e-9)
    # Line for line below the call, which names our function. The sum of
    # squares is written to 5 digits, which the last bit of 1598.35
    # decides: it is compared as a number above.
    below <- function(lines) {
      lines <- sub(" +$", "", lines)
      from <- grep("^(Species transformation|Explanatory tables)", lines)[1]
      if (lines[from - 1] == "") from <- from - 1
      lines <- lines[from:length(lines)]
      lines[!grepl("^Total variation \\(SS\\)", lines)]
    }
    if (groups < 4)
      expect_identical(below(capture.output(print(v))), below(capture.output(print(theirs))), label = what)
    grDevices::pdf(NULL)
    drawn <- plot(v)
    grDevices::dev.off()
    expect_false(anyNA(drawn$fractions$x), label = what)
    expect_identical(nrow(drawn$fractions), nrow(v$part$indfract) - 1L)
  }
  expect_error(species_varpart(vegdist(dune), ~ A1, ~ Use, data = dune.env), "^Y: a partition of distances")
  expect_error(species_varpart(dune, dune.env["A1"], dune.env[c("A1", "Use")]),
               "\"A1\" is in group 1 and in group 2; a variable is in one group")
})

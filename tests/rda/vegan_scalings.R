# vegan's scores(mod, display, scaling) of the constrained axes for each
# scaling 0 ... 3, with the tables they come from: for each case a folder
# with the tables as write.csv() writes them and, per scaling, the sites'
# linear combinations (lc) and weighted sums (wa), the species, the biplot
# scores and the centroids.
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(dune); data(dune.env); data(mite); data(mite.env)

write_case <- function(name, species, env, rhs = ".", options = character(0)) {
  dir <- file.path(out, name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  writeLines(options, file.path(dir, "options.txt"))
  mod <- rda(as.formula(paste("species ~", rhs)), data = env)
  k <- length(mod$CCA$eig)
  for (scaling in 0:3) {
    s <- scores(mod, display = c("sp", "lc", "wa", "bp", "cn"), scaling = scaling, choices = seq_len(k))
    write.csv(s$constraints, file.path(dir, sprintf("lc-%d.csv", scaling)))
    write.csv(s$sites, file.path(dir, sprintf("wa-%d.csv", scaling)))
    write.csv(s$species, file.path(dir, sprintf("species-%d.csv", scaling)))
    write.csv(s$biplot, file.path(dir, sprintf("biplot-%d.csv", scaling)))
    write.csv(s$centroids, file.path(dir, sprintf("centroids-%d.csv", scaling)))
    const <- attr(scores(mod, display = "sp", scaling = scaling), "const")
    writeLines(format(if (is.null(const)) 1 else const, digits = 17),
               file.path(dir, sprintf("const-%d.txt", scaling)))
  }
}

write_case("dune", dune, dune.env[, c("A1", "Management")])
write_case("mite", mite, mite.env[, c("SubsDens", "WatrCont", "Topo")])
# A partial model: its weighted sums are of what the conditions leave.
write_case("dune-partial", dune, dune.env[, c("A1", "Management")], "Management + Condition(A1)",
           c("--condition", "A1"))

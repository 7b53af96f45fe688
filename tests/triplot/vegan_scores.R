# Writes the scores of RDAs of vegan's own data in one of vegan's scalings,
# as the triplot reads them: NAME-sites.csv, NAME-species.csv,
# NAME-biplot.csv and (for a model with factors) NAME-centroids.csv in
# FOLDER, and the names of the sets, one a line, in FOLDER/sets.txt. The
# biplot arrows are those vegan's plot() draws: a factor's levels are
# shown by their centroids, not as arrows too.
#
#   Rscript vegan_scores.R FOLDER SCALING
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
scaling <- as.integer(args[2])
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), "models.R"))
for (name in names(models)) {
  sc <- scores(models[[name]], scaling = scaling, display = c("sites", "species", "bp", "cn"))
  out <- function(kind) file.path(folder, paste0(name, "-", kind, ".csv"))
  write.csv(sc$sites, out("sites"))
  write.csv(sc$species, out("species"))
  bp <- sc$biplot
  if (!is.null(sc$centroids)) {
    bp <- bp[!rownames(bp) %in% rownames(sc$centroids), , drop = FALSE]
    write.csv(sc$centroids, out("centroids"))
  }
  write.csv(bp, out("biplot"))
}
writeLines(names(models), file.path(folder, "sets.txt"))

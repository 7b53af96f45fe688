# The triplot's region and arrows against vegan's plot() of the same RDA
# on a square plot: the region the probe lays out is par("usr") after
# plot(mod, scaling = S), its multiplier is ordiArrowMul() of the arrows
# drawn, and the arrows plot() draws (traced) are the biplot scores times
# that multiplier. The scores come from vegan_scores.R in FOLDER.
#
#   Rscript vegan_arrows.R FOLDER SCALING TRIPLOT_PROBE
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
scaling <- as.integer(args[2])
probe <- args[3]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), "models.R"))
pdf(NULL, width = 7, height = 7)
par(pty = "s")
drawn <- NULL
trace(graphics::arrows, quote(drawn <<- cbind(x1, y1)), print = FALSE)
failures <- character()
check <- function(what, got, want, tolerance) {
  if (length(got) != length(want) || any(!is.finite(got)) ||
      any(abs(got - want) > tolerance * max(abs(want))))
    failures <<- c(failures, sprintf("%s: got %s, want %s", what, paste(format(got, digits = 17), collapse = " "),
                                     paste(format(want, digits = 17), collapse = " ")))
}
for (name in names(models)) {
  table <- function(kind) file.path(folder, paste0(name, "-", kind, ".csv"))
  centroids <- if (file.exists(table("centroids"))) table("centroids") else "-"
  out <- system2(probe, c(table("sites"), table("species"), table("biplot"), centroids,
                          file.path(folder, paste0(name, ".svg")), name), stdout = TRUE)
  value <- function(key) as.numeric(strsplit(sub(paste0("^", key, " "), "", grep(paste0("^", key, " "), out, value = TRUE)), " ")[[1]])
  drawn <- NULL
  plot(models[[name]], scaling = scaling)
  bp <- as.matrix(read.csv(table("biplot"), row.names = 1))
  what <- sprintf("%s, scaling %d", name, scaling)
  check(paste(what, "region"), value("region"), par("usr"), 1e-12)
  check(paste(what, "multiplier"), value("multiplier"), ordiArrowMul(bp), 1e-12)
  check(paste(what, "arrows drawn"), as.vector(drawn), as.vector(bp * value("multiplier")), 1e-12)
}
if (length(failures) > 0) {
  writeLines(failures)
  quit(status = 1)
}
cat(sprintf("scaling %d: region and arrows as vegan's plot() for %s\n", scaling, paste(names(models), collapse = ", ")))

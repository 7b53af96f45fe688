\name{species_scan}
\alias{species_scan}
\alias{print.species_scan}
\alias{summary.species_scan}
\alias{print.summary.species_scan}
\alias{plot.species_scan}
\alias{scores.species_scan}
\alias{coef.species_scan}
\alias{eigenvals.species_scan}
\alias{RsquareAdj.species_scan}
\alias{fitted.species_scan}
\alias{residuals.species_scan}
\alias{anova.species_scan}
\title{Genome scan: the RDA of the loci of a genotype file}
\description{
The redundancy analysis of a genotype file's loci (taking the place of
species) on the individuals' explanatory variables, the standard
genotype-environment association scan: the file is read by the program's
C++ pipeline a chunk of loci at a time, so nothing of individuals by loci
is ever held in R, and the loci come back as a data frame (the columns of
the command line's \code{--loci} file) beside the model, a fit with the
methods of a \code{species_rda} fit that apply to it.
}
\usage{
species_scan(genotypes, env, condition = NULL, impute = "none", min_maf = NULL,
  max_missing = NULL, outliers = NULL, outliers_sd = NULL, fdr = NULL,
  permutations = 0, by = c("model", "margin", "terms", "axis"), cutoff = 1,
  seed = 1, threads = NULL, format = NULL, ...)
\method{print}{species_scan}(x, digits = max(3, getOption("digits") - 3), ...)
\method{summary}{species_scan}(object, scaling = "species", axes = 6,
  display = c("sp", "lc", "bp", "cn"),
  digits = max(3, getOption("digits") - 3), ...)
\method{print}{summary.species_scan}(x, digits = x$digits, head = 6, tail = head, ...)
\method{scores}{species_scan}(x, choices = c(1, 2), display = c("sp", "lc", "bp", "cn"),
  scaling = "species", const, correlation = FALSE, tidy = FALSE, ...)
\method{coef}{species_scan}(object, norm = FALSE, ...)
\method{eigenvals}{species_scan}(x, model = c("all", "unconstrained", "constrained"), ...)
\method{RsquareAdj}{species_scan}(x, ...)
\method{plot}{species_scan}(x, choices = c(1, 2), display = c("sp", "lc", "cn"),
  scaling = "species", type, xlim, ylim, style = c("vegan", "program"), ...)
\method{fitted}{species_scan}(object, ...)
\method{residuals}{species_scan}(object, ...)
\method{anova}{species_scan}(object, ..., permutations = NULL, by = NULL,
  seed = NULL, cutoff = NULL)
}
\arguments{
\item{genotypes}{the genotype file's name: LEA's \code{.lfmm} or
  \code{.geno}, PLINK's \code{.raw} or \code{.bed} (with its \code{.bim}
  and \code{.fam} beside it), or VCF (\code{.vcf}, \code{.vcf.gz},
  \code{.vcf.bgz}), its format taken from the name and checked against its
  first bytes, as the command line's \code{-g} reads it.}
\item{env}{a data frame of the individuals' explanatory variables, a row
  an individual in the file's order; numeric columns are variables,
  factors and character columns factors. Its row names, when set, must be
  the file's sample names (PLINK's IID, the VCF's samples) in the same
  order, as \code{species_rda()} matches a table's sites; \code{.lfmm} and
  \code{.geno} name no individuals, and only their count is checked.}
\item{condition}{what the scan is conditioned on (a partial RDA, as
  vegan's \code{Condition()}): a one-sided formula or column names of
  \code{env}, those columns taken out of the constraints (the command
  line's \code{--condition}); or a data frame or matrix of covariables of
  their own, a row an individual (\code{--covariables}). \code{NULL}: none.}
\item{impute}{what a missing genotype gets: \code{"none"} refuses it,
  naming the locus and the individual; \code{"mean"}, \code{"median"} or
  \code{"mode"} fill it from its locus's called genotypes.}
\item{min_maf, max_missing}{drop the loci whose minor allele frequency is
  below \code{min_maf} (0 to 0.5) or whose share of missing genotypes is
  above \code{max_missing} (0 to 1), both taken from the genotypes as
  read; \code{NULL}: no such filter. A locus with no variation is always
  dropped, and counted.}
\item{outliers}{the number K of first axes whose loadings find the
  outlier loci: robust squared Mahalanobis distances (as
  \code{robust::covRob(estim = "pairwiseGK")}), the genomic inflation
  factor, p values and Benjamini-Hochberg q values; \code{NULL}: none.}
\item{outliers_sd}{with \code{outliers}, the simpler rule instead: a
  locus whose loading lies beyond this many standard deviations on any of
  the first K axes.}
\item{fdr}{with \code{outliers}, the q value below which a locus is an
  outlier (0.05 when \code{NULL}).}
\item{permutations, by, cutoff, seed}{the permutation test of the scan, as
  \code{species_rda()} takes them (a count, a \code{shuffleSet()} matrix
  or permute's \code{how()}), from the individuals' cross-products summed
  as the loci are read: vegan's p given the same permutations. The seed
  is checked in any case.}
\item{threads}{the threads to read and compute with; \code{NULL} for every
  CPU. The results are the same bits for any number.}
\item{format}{\code{"lfmm"}, \code{"geno"}, \code{"raw"}, \code{"bed"} or
  \code{"vcf"}: read the file in this format, whatever its name says.}
\item{x, object}{a \code{species_scan} fit.}
\item{digits}{the digits to print with.}
\item{scaling, choices, const, correlation, tidy, type, xlim, ylim, style,
  norm, model}{as for a \code{species_rda} fit (\link{species_rda-methods}).}
\item{axes}{the number of axes of scores in the summary; 0 for none.}
\item{display}{as for a \code{species_rda} fit, the loci the species;
  the sites' weighted sums (\code{"wa"}) are refused (see Details).}
\item{head, tail}{the first and last rows of each table of scores the
  summary prints; \code{NA} for every row.}
\item{...}{for \code{plot()}, graphical arguments to the \code{plot()}
  that sets up the frame; for the others nothing: an argument a function
  does not know is an error naming it.}
}
\value{An object of class \code{species_scan}: \code{loci}, a data frame
of the kept loci in the file's order with the columns of the command
line's \code{--loci}: \code{locus} (its name, or its place among the loci
read for the formats without names), \code{chromosome} and
\code{position} (\code{NA} where the format has none), \code{RDA1} ...
(the loadings, vegan's \code{scores(mod, "species", scaling = 0)}),
\code{score_RDA1} ... (the program's species scores) and, with
\code{outliers}, \code{distance}, \code{p}, \code{q} (\code{NA} under the
simpler rule) and \code{outlier}; \code{outliers} (\code{rule},
\code{axes}, \code{lambda}, \code{fdr} or \code{sd}, \code{count});
\code{counts} (the loci read and kept, those dropped by each filter, the
genotypes imputed, the VCF records skipped); and the model as a
\code{species_rda} fit holds it: \code{species} (the program's species
scores of the loci), \code{sites} (the fitted site scores), \code{biplot},
\code{centroids}, \code{eigenvalues}, \code{total.variance},
\code{constrained.variance}, \code{r.squared}, \code{adj.r.squared}, in a
partial scan \code{conditional.variance}, \code{conditional.rank} and
\code{conditions}, \code{vegan} (vegan's scores in scaling 0) and the
call.}
\details{
Every quantity of the RDA comes from one pass over the loci (each locus's
sums and its products with the design's basis), and the loci's species
scores from a second; the numbers are those of the command line's
\code{-g} run on the same file with the same options, and of vegan's
\code{rda()} of the same dosages.

A scan keeps no genotypes, so what would need them again is not given:
the sites' weighted sums of the loci (\code{scores(display = "wa")}, the
default of vegan's; the sites here are their linear combinations,
\code{"lc"}), the unconstrained axes, \code{fitted()} and
\code{residuals()}. \code{scores()}, \code{summary()}, \code{coef()},
\code{eigenvals()}, \code{RsquareAdj()} and \code{plot()} are those of a
\code{species_rda} fit; \code{summary()} prints the first and last six
rows of each table of scores unless \code{head} says otherwise.
\code{anova()} would test the scan again, reading the file again.
}
\seealso{\code{\link{species_rda}}}
\examples{
set.seed(1)
n <- 30
env <- data.frame(temp = rnorm(n), soil = sample(c("clay", "sand"), n, TRUE), pc1 = rnorm(n))
dosages <- sapply(1:200, function(j) rbinom(n, 2, plogis(env$temp * rnorm(1))))
dosages <- dosages[, apply(dosages, 2, function(g) length(unique(g)) > 1)]
file <- tempfile(fileext = ".lfmm")
write.table(dosages, file, row.names = FALSE, col.names = FALSE)
fit <- species_scan(file, env, condition = ~ pc1, outliers = 2)
fit
head(fit$loci)
}

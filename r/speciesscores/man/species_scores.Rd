\name{species_scores}
\alias{species_scores}
\alias{species_scores.default}
\alias{species_scores.rda}
\alias{species_scores.cca}
\title{Species scores of a redundancy analysis}
\description{
Computes the species scores that go with the fitted site scores of a
redundancy analysis (RDA), rescaled for where the fitted site scores come
from, by the C++ core of the species-scores program: the same doubles as
its command line.
}
\usage{
species_scores(species, fitted, ...)
\method{species_scores}{default}(species, fitted, source = c("rda", "canoco3", "canoco4"),
  threads = NULL, ...)
\method{species_scores}{rda}(species, fitted, ...)
\method{species_scores}{cca}(species, fitted, ...)
}
\arguments{
\item{species}{a numeric matrix or a data frame of numbers, sites in rows
  and species in columns; or, for the \code{rda} method, one of vegan's
  \code{rda} models.}
\item{fitted}{the fitted site scores, a numeric matrix or data frame, sites
  in rows (not used by the \code{rda} method).}
\item{source}{where the fitted site scores come from: a standard RDA, or
  Canoco 3.1 (scaling -1 or -2), or Canoco 4 without post-transformation.}
\item{threads}{the threads to work with; \code{NULL} for every CPU. The
  results are the same for any number.}
\item{...}{passed on.}
}
\value{A species by axes matrix of species scores, with the species' and
the axes' names.}
\details{When both tables have row names that were set, they must agree
row by row. A missing value, a column that is not numeric, fewer than two
sites or a fitted column with the same value at every site is refused
with an error naming its place. The \code{rda} method rebuilds the fitted
site scores of the model (its fitted values times its scaling-0 species
scores); partial models, models of scaled species and \code{capscale} or
\code{cca} models are refused.}
\examples{
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2), 4)
fitted <- matrix(c(0.5, -1, 0.25, 0.3, 1, 0, -2, 0.7), 4)
species_scores(species, fitted)
}

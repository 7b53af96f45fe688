\name{species_varpart}
\alias{species_varpart}
\alias{print.species_varpart}
\alias{plot.species_varpart}
\title{Partition of the variation among groups of variables, as vegan's varpart()}
\description{
Partitions the variation of a species table among two to four groups of
explanatory variables by adjusted R squared (Borcard, Legendre & Drapeau
1992; Peres-Neto et al. 2006), as vegan's \code{varpart()} and the command
line's \code{--partition}: every union of groups, each region of their Venn
diagram, and the fractions of one group given others. With
\code{permutations}, the testable individual fractions (each group given all
the others) are tested, as the command line tests them.
}
\usage{
species_varpart(Y, X1, X2, X3 = NULL, X4 = NULL, data = NULL,
  transform = c("none", "hellinger", "chord"), scale = FALSE, permutations = 0,
  seed = 1, threads = NULL, ...)
\method{print}{species_varpart}(x, digits = 5, ...)
\method{plot}{species_varpart}(x, digits = 2, Xnames = paste0("X", seq_len(x$part$nsets)),
  cutoff = 0, ...)
}
\arguments{
\item{Y}{the species table, as \code{species_rda()} takes it; distances
  (a \code{dist} object) are refused.}
\item{X1, X2, X3, X4}{the groups: data frames or matrices (each column a
  term, text columns and factors as factors) or one-sided formulas
  (\code{~ A1 + Moisture}) of \code{data}. A variable is in one group.}
\item{data}{the data frame of the formulas' variables.}
\item{transform, scale, threads}{as for \code{species_rda()}.}
\item{permutations}{the tests of the testable individual fractions: 0 for
  none, a number drawn from \code{seed}, or a \code{shuffleSet()} matrix;
  every fraction by the same permutations. vegan's \code{varpart()} tests
  nothing.}
\item{seed}{the permutations' seed.}
\item{x}{a \code{species_varpart} partition.}
\item{digits}{the digits to print or draw the fractions with.}
\item{Xnames}{the groups' names in the diagram.}
\item{cutoff}{fractions below it are left blank in the diagram, as vegan's.}
\item{...}{nothing: an argument a function does not know is an error naming
  it.}
}
\value{An object of class \code{species_varpart} shaped as vegan's: its
\code{part} holds \code{fract} (every union of groups), \code{indfract}
(the regions and the residual), \code{contr1} (a group given one other, of
three or four groups) and \code{contr2} (given two others, of four groups),
data frames of \code{Df}, \code{R.square} and \code{Adj.R.square} (of two
groups \code{R.squared} and \code{Adj.R.squared}, as vegan names them),
\code{Testable}, and with \code{permutations} \code{F} and \code{Pr(>F)};
\code{SS.Y}, \code{total.variance}, \code{nsets}, \code{n} and
\code{permutations}; and the transform, the call and the groups as given.
\code{print()} shows vegan's table. \code{plot()} draws the Venn diagram
(two or three circles, four ellipses; each region's adjusted R squared at
its middle, the residual below) and returns, invisibly, the shapes and
where each fraction was written.}
\examples{
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 6)
env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7), pH = c(5.1, 6.2, 5.8, 4.9, 6.6, 5.5),
                  use = c("hay", "graze", "hay", "graze", "mixed", "mixed"))
v <- species_varpart(species, ~ depth, ~ pH + use, data = env)
v
plot(v)
}

\name{species_rda}
\alias{species_rda}
\alias{species_rda.formula}
\alias{species_rda.default}
\title{Redundancy analysis with its species scores and permutation tests}
\description{
The redundancy analysis of a species table on explanatory variables, its
species scores and, on request, its permutation test, computed by the C++
core of the species-scores program.
}
\usage{
species_rda(formula, ...)
\method{species_rda}{formula}(formula, data = NULL,
  transform = c("none", "hellinger", "chord"), scale = FALSE, permutations = 0,
  by = c("model", "margin"), seed = 1, threads = NULL, subset = NULL,
  na.action = stats::na.fail, flip = NULL, ...)
\method{species_rda}{default}(formula, env,
  transform = c("none", "hellinger", "chord"), scale = FALSE, permutations = 0,
  by = c("model", "margin"), seed = 1, threads = NULL, subset = NULL,
  na.action = stats::na.fail, flip = NULL, ...)
}
\arguments{
\item{formula}{a formula, the species table on its left and the
  explanatory variables on its right, as vegan's \code{rda()} takes it;
  or, for the default method, the species table.}
\item{data}{a data frame of the explanatory variables.}
\item{env}{for the default method: a data frame whose every column is a
  term.}
\item{transform}{the transform of the species table: Hellinger's
  \code{sqrt(y / row sum)} or the chord's \code{y / sqrt(row sum of squares)}.}
\item{scale}{\code{TRUE} scales each species to unit variance after the
  transform: a correlation RDA, as vegan's \code{rda(scale = TRUE)}.}
\item{subset}{the sites to use: a logical vector, or site indices; in the
  formula method an expression in \code{data}, as in vegan's \code{rda()}.
  Factor levels left without a site are dropped.}
\item{na.action}{\code{na.fail} (the default) refuses a missing
  explanatory value with its place; \code{na.omit} leaves out the sites
  that have one; \code{na.exclude} leaves them out of the analysis but
  keeps their rows, as \code{NA}, in the site scores.}
\item{permutations}{a number of permutations to test by (0 for none), or
  a permutation matrix such as \code{permute::shuffleSet()} makes.}
\item{by}{test the whole model, or each term given all the others.}
\item{seed}{the seed of the permutations: a whole number, or its text for
  seeds beyond what a double holds exactly.}
\item{threads}{the threads to work with; \code{NULL} for every CPU.}
\item{flip}{the axes to turn round (numbers from 1): every score of
  those axes changes its sign, so that a figure faces as another
  program's does.}
\item{...}{nothing: an argument \code{species_rda()} does not know (such
  as \code{strata}, not supported yet) is an error naming it.}
}
\value{An object of class \code{species_rda}: \code{species} (the
program's species scores, those of its command line: the correlations of
the species with the fitted site scores rescaled, a quantity other than
vegan's species scores), \code{sites} (the fitted site scores, vegan's lc
scores each axis \code{sqrt((n - 1) eigenvalue)} times as long),
\code{biplot} (the biplot scores of the design's columns),
\code{centroids} (the mean fitted site scores of each factor level,
named \code{factor:level}), \code{eigenvalues}, \code{total.variance},
\code{r.squared}, \code{adj.r.squared}, \code{test} (a table like
vegan's \code{anova()} gives, or \code{NULL}), \code{vegan} (vegan's
scores in scaling 0, for \code{scores()}) and the call. Its methods,
vegan's for an \code{rda}, are on \link{species_rda-methods}.}
\details{The design comes from \code{model.matrix()}, so R's factors,
contrasts and interactions work; the analysis, the species scores and the
test are the program's. A column that is a linear combination of those
before it is left out with a warning. The permutations are drawn from
their own streams, the same on every system and for any thread count.

A factor's centroids come in the order of its levels (\code{levels()},
those left with a site), a character column's in sorted order, as
\code{model.frame()} makes it a factor.

Each axis has the program's sign, its largest species element positive,
which may be the opposite of vegan's; \code{flip} turns the axes asked
for.

\code{scores()} follows vegan: \code{scores(fit, display = "sites")} are
the weighted sums of species scores (vegan's \code{"wa"}), while
\code{fit$sites} holds the fitted site scores (vegan's \code{"lc"} up to
each axis's length); \code{scores(fit, display = "species", scaling = 0)}
are vegan's species axes, while \code{fit$species} are the program's
species scores.}
\examples{
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0), 4)
env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2), use = c("hay", "graze", "hay", "graze"))
fit <- species_rda(species, env)
fit
summary(fit)
flipped <- species_rda(species, env, flip = 2)
}

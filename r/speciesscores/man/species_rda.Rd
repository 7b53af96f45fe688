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
  by = c("model", "margin", "terms", "axis"), cutoff = 1, strata = NULL,
  seed = 1, threads = NULL, subset = NULL, na.action = stats::na.fail,
  flip = NULL, ...)
\method{species_rda}{default}(formula, env,
  transform = c("none", "hellinger", "chord"), scale = FALSE, permutations = 0,
  by = c("model", "margin", "terms", "axis"), cutoff = 1, strata = NULL,
  seed = 1, threads = NULL, subset = NULL, na.action = stats::na.fail,
  flip = NULL, ...)
}
\arguments{
\item{formula}{a formula, the species table on its left and the
  explanatory variables on its right, as vegan's \code{rda()} takes it,
  conditions in \code{Condition()} (\code{dune ~ Management +
  Condition(A1)}); or, for the default method, the species table.}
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
\item{permutations}{a number of permutations to test by (0 for none), a
  permutation matrix such as \code{permute::shuffleSet()} makes, or
  permute's \code{how()}: its \code{blocks}, \code{plots}
  (\code{Plots(strata, type = "free", "series" or "none", mirror)}),
  \code{within} (\code{Within(type = "free", "series", "grid" or "none",
  mirror, nrow, ncol)}) and \code{nperm}. What the program does not
  permute so is an error saying what: \code{Within(constant = TRUE)},
  plots in a grid, and \code{complete}, \code{minperm}, \code{maxperm},
  \code{all.perms}, \code{make} or \code{observed} changed from their
  defaults.}
\item{by}{test the whole model (\code{"model"}), each term given all the
  others (\code{"margin"}), each term given those before it
  (\code{"terms"}), or each constrained axis given those before it
  (\code{"axis"}), as vegan's \code{anova()}. By margin only the terms
  that marginality lets the model drop are tested (those of
  \code{drop.scope()}: of \code{A1 * Management} the interaction alone),
  so that the table does not depend on the contrasts. Conditions are never
  tested; their part is taken out first, and the permutations are of the
  residuals of the conditions (vegan's \code{model = "reduced"}).}
\item{cutoff}{with \code{by = "axis"}: the axes after the first whose p
  exceeds it get no p, as vegan's; refused with another \code{by}.}
\item{strata}{the blocks: a factor (or a vector) with a value for each
  site, of the table or of the sites kept; sites are permuted only within
  their block, as vegan's \code{strata}. A permutation matrix given too
  must respect them.}
\item{seed}{the seed of the permutations: a whole number, or its text for
  seeds beyond what a double holds exactly.}
\item{threads}{the threads to work with; \code{NULL} for every CPU.}
\item{flip}{the axes to turn round (numbers from 1): every score of
  those axes changes its sign, so that a figure faces as another
  program's does.}
\item{...}{nothing: an argument \code{species_rda()} does not know is an
  error naming it.}
}
\value{An object of class \code{species_rda}: \code{species} (the
program's species scores, those of its command line: the correlations of
the species with the fitted site scores rescaled, a quantity other than
vegan's species scores), \code{sites} (the fitted site scores, vegan's lc
scores each axis \code{sqrt((n - 1) eigenvalue)} times as long),
\code{biplot} (the biplot scores of the design's columns),
\code{centroids} (the mean fitted site scores of each factor level,
named \code{factor:level}), \code{eigenvalues},
\code{unconstrained.eigenvalues} (the residuals' axes \code{PC1} ...,
every one), \code{total.variance},
\code{conditional.variance}, \code{conditional.rank} and
\code{conditions} (a partial model's, else \code{NULL}),
\code{r.squared}, \code{adj.r.squared}, \code{test} (a table like
vegan's \code{anova()} gives, or \code{NULL}; its attribute
\code{"permutations"} the number it ran and \code{"complete"} whether
they were every permutation the design allows, once), \code{vegan} (vegan's
scores in scaling 0, for \code{scores()}) and the call. Its methods,
vegan's for an \code{rda}, are on \link{species_rda-methods}.}
\details{The design comes from \code{model.matrix()}, so R's factors,
contrasts and interactions work; the analysis, the species scores and the
test are the program's. A column that is a linear combination of those
before it is left out with a warning. The permutations are drawn from
their own streams, the same on every system and for any thread count.

In a partial model the conditions' columns come first in the design, from
a model matrix of their own, as vegan's; the scores, biplot scores and
centroids are those of the constrained part, R squared is constrained
over total variance and the adjusted R squared vegan's for a partial
model.

When a design allows no more permutations than are asked for, the test
runs on each once; with fewer than 5040 in all and fewer asked for, on a
sample of them, none twice, as vegan's.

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
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 8)
env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7, 1.1, 0.4), pH = c(5.1, 6.2, 5.8, 4.9, 6.6, 5.5, 6.0, 5.2),
                  block = rep(c("a", "b"), 4))
partial <- species_rda(species ~ pH + Condition(depth), data = env, permutations = 99, by = "axis",
                       strata = env$block)
partial
}

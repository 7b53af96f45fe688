\name{species_dbrda}
\alias{species_dbrda}
\alias{print.species_dbrda}
\alias{summary.species_dbrda}
\alias{plot.species_dbrda}
\alias{scores.species_dbrda}
\alias{eigenvals.species_dbrda}
\alias{RsquareAdj.species_dbrda}
\alias{anova.species_dbrda}
\title{Distance-based redundancy analysis, as vegan's dbrda()}
\description{
The distance-based RDA (McArdle & Anderson 2001) of the distances between
sites, computed by the program from a species table or given as a
\code{dist} object, on explanatory variables: vegan's \code{dbrda()} with
the program's pipeline, and vegan's methods on the fit.
}
\usage{
species_dbrda(formula, data = NULL, distance = "bray", binary = FALSE,
  sqrt.dist = FALSE, add = FALSE, permutations = 0,
  by = c("model", "margin", "terms", "axis"), cutoff = 1, strata = NULL,
  seed = 1, threads = NULL, ...)
\method{print}{species_dbrda}(x, digits = max(3, getOption("digits") - 3), ...)
\method{summary}{species_dbrda}(object, scaling = "species", axes = 6,
  display = c("wa", "lc", "bp", "cn"),
  digits = max(3, getOption("digits") - 3), ...)
\method{scores}{species_dbrda}(x, choices = c(1, 2), display = c("wa", "bp", "cn"),
  scaling = "species", const, correlation = FALSE, tidy = FALSE, ...)
\method{eigenvals}{species_dbrda}(x, model = c("all", "unconstrained", "constrained"), ...)
\method{RsquareAdj}{species_dbrda}(x, ...)
\method{plot}{species_dbrda}(x, choices = c(1, 2), display = c("wa", "cn"),
  scaling = "species", type, xlim, ylim, ...)
\method{anova}{species_dbrda}(object, ..., permutations = NULL, by = NULL,
  seed = NULL, strata = NULL, cutoff = NULL)
}
\arguments{
\item{formula}{\code{Y ~ terms}: \code{Y} a species table (a numeric matrix
  or data frame, sites by species) whose distances the program computes,
  or a \code{dist} object of the sites' distances (from \code{dist()} or
  vegan's \code{vegdist()}), checked as the command line checks a file of
  distances: no missing, infinite or negative distance. The terms as
  \code{species_rda()} takes them; the terms inside \code{Condition()}
  are partialled out (a partial db-RDA), as vegan's \code{dbrda()} does.}
\item{data}{a data frame of the explanatory variables.}
\item{distance}{the distance of the species table: \code{"bray"},
  \code{"jaccard"}, \code{"euclidean"}, \code{"manhattan"},
  \code{"canberra"}, \code{"kulczynski"}, \code{"gower"},
  \code{"altGower"}, \code{"morisita"}, \code{"horn"}, \code{"chisq"},
  \code{"hellinger"} or \code{"chord"}, as vegan's \code{vegdist()}
  computes them (full names). Refused with given distances.}
\item{binary}{\code{TRUE}: the presence/absence form of the distance, as
  \code{vegdist(binary = TRUE)}. vegan's \code{dbrda()} takes no such
  argument and computes the quantitative index. Refused with given
  distances.}
\item{sqrt.dist}{\code{TRUE}: the square roots of the distances.}
\item{add}{a constant added to make the distances Euclidean:
  \code{FALSE}, \code{TRUE} or \code{"lingoes"} (Lingoes'),
  \code{"cailliez"} (Cailliez's).}
\item{permutations, by, cutoff, strata, seed}{the permutation test of the
  fit (none when \code{permutations} is 0), as \code{species_rda()} takes
  them: a count, a \code{shuffleSet()} matrix or permute's \code{how()};
  the test of the model, of each term given the others (\code{"margin"}),
  of the terms in order (\code{"terms"}) or of each axis (\code{"axis"},
  stopping above \code{cutoff}); blocks; the seed the permutations are
  drawn from. The pipeline permutes the sites of Gower's matrix, as vegan
  does. For \code{anova()}, \code{NULL} keeps the fit's own settings
  (999 permutations when the fit has no test), as for a
  \code{species_rda} fit.}
\item{threads}{the threads to work with; \code{NULL} for every CPU.}
\item{x, object}{a \code{species_dbrda} fit.}
\item{digits}{the digits to print with.}
\item{scaling, choices, const, correlation, tidy, type, xlim, ylim}{as for
  a \code{species_rda} fit (\link{species_rda-methods}).}
\item{axes}{the number of axes of scores in the summary; 0 for none.}
\item{display}{as for a \code{species_rda} fit; \code{"sp"} gives the
  program's species scores (see Details).}
\item{model}{every axis (\code{"all"}), the unconstrained or the
  constrained ones.}
\item{...}{for \code{plot()}, graphical arguments to the \code{plot()}
  that sets up the frame; for the others nothing: an argument a function
  does not know is an error naming it.}
}
\value{An object of class \code{species_dbrda}: \code{sites} (the fitted
site scores, the lc scores each axis \code{sqrt((n - 1) |eigenvalue|)}
times as long), \code{species} (the program's species scores of a
species table, \code{NULL} for given distances), \code{biplot},
\code{centroids} (the program's, as for \code{species_rda()}),
\code{eigenvalues} (\code{dbRDA1} ...), \code{unconstrained.eigenvalues}
(\code{MDS1} ..., then the imaginary \code{iMDS1} ...),
\code{total.variance}, \code{constrained.variance},
\code{unconstrained.variance} (vegan's inertia), \code{r.squared},
\code{adj.r.squared}, \code{additive.constant} (when \code{add} is
given), \code{divisor} (\code{sqrt(n - 1)} when the largest distance is
above 4, as vegan's, else 1), \code{inertia} (what it is, in vegan's
words), \code{vegan} (vegan's scores in scaling 0) and the call; in a
partial model \code{conditional.variance} (vegan's \code{pCCA$tot.chi}),
\code{conditional.rank} and \code{conditions}; \code{test}, the test's
table when \code{permutations} are given, as vegan's \code{anova()}
names its columns (\code{SumOfSqs}).
\code{eigenvals()}: of class \code{"eigenvals"}, as vegan's.}
\details{
Gower's centred matrix of the distances is decomposed as vegan's
\code{dbrda()} decomposes it; a distance that is not Euclidean gives
negative eigenvalues (imaginary axes), kept in both parts and shown as
vegan shows them. Euclidean distances give the eigenvalues, total and
fitted site scores of \code{species_rda()}.

vegan's \code{dbrda()} has no species scores. A fit of a species table
holds the program's: the correlations of the species with the fitted site
scores rescaled, as the command line gives them; \code{scores(display =
"sp")} returns them as they are, in no scaling. A fit of given distances
has none. Every other score is vegan's, in its scaling and with its
constant: the lc scores, the weighted sums (Gower's matrix times the lc
scores, over the eigenvalue), the biplot scores, the regression
coefficients and the factor levels' centroids of the weighted sums. The
scaled scores of an imaginary constrained axis are not numbers.

\code{print()} shows vegan's table of inertia (with the Conditional row
of a partial model), proportion, rank and (when some axes are imaginary)
real dimensions, the eigenvalues, the constant added and the fit's test.
\code{anova()} runs the test as vegan's \code{anova()} of a dbrda shows
it, on the fit's distances again. \code{plot()} draws vegan's diagram of the sites, the numeric
variables' arrows and the factors' centroids.
}
\examples{
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 6,
                  dimnames = list(NULL, c("a", "b", "c", "d")))
env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7),
                  use = c("hay", "graze", "hay", "graze", "mixed", "mixed"))
fit <- species_dbrda(species ~ depth + use, data = env, distance = "bray")
fit
if (requireNamespace("vegan", quietly = TRUE))
  vegan::eigenvals(fit)
d <- dist(species)
species_dbrda(d ~ depth + use, data = env, add = "lingoes")
partial <- species_dbrda(species ~ use + Condition(depth), data = env, distance = "bray")
anova(partial, permutations = 99, by = "terms")
}

\name{species_rda-methods}
\alias{species_rda-methods}
\alias{print.species_rda}
\alias{summary.species_rda}
\alias{print.summary.species_rda}
\alias{plot.species_rda}
\alias{scores.species_rda}
\alias{RsquareAdj.species_rda}
\alias{eigenvals.species_rda}
\alias{coef.species_rda}
\alias{fitted.species_rda}
\alias{residuals.species_rda}
\alias{anova.species_rda}
\alias{vif.cca}
\title{vegan's methods for a species_rda fit}
\description{
What vegan users call on an \code{rda}, on a \code{species_rda} fit, with
vegan's arguments and defaults and vegan's numbers for the same model:
its scores in a scaling, the ordination diagram, the printed summary, the
R squared, the eigenvalues, the regression coefficients, the fitted values
and residuals, the permutation test and the variance inflation factors.
}
\usage{
\method{scores}{species_rda}(x, choices = c(1, 2),
  display = c("sp", "wa", "bp", "cn"), scaling = "species", const,
  correlation = FALSE, tidy = FALSE, ...)
\method{plot}{species_rda}(x, choices = c(1, 2), display = c("sp", "wa", "cn"),
  scaling = "species", type, xlim, ylim, style = c("vegan", "program"), ...)
\method{print}{species_rda}(x, digits = max(3, getOption("digits") - 3), ...)
\method{summary}{species_rda}(object, scaling = "species", axes = 6,
  display = c("sp", "wa", "lc", "bp", "cn"),
  digits = max(3, getOption("digits") - 3), correlation = FALSE, ...)
\method{print}{summary.species_rda}(x, digits = x$digits, head = NA, tail = head, ...)
\method{RsquareAdj}{species_rda}(x, ...)
\method{eigenvals}{species_rda}(x, model = c("all", "unconstrained", "constrained"), ...)
\method{coef}{species_rda}(object, norm = FALSE, ...)
\method{fitted}{species_rda}(object, model = c("CCA", "CA", "pCCA"),
  type = c("response", "working"), ...)
\method{residuals}{species_rda}(object, type = c("response", "working"), ...)
\method{anova}{species_rda}(object, ..., permutations = NULL, by = NULL, seed = NULL,
  strata = NULL, cutoff = NULL)
vif.cca(object)
}
\arguments{
\item{x, object}{a \code{species_rda} fit; for \code{vif.cca()}, also any
  model vegan's \code{vif.cca()} takes.}
\item{choices}{the axes, by number; left at its default for a one-axis fit,
  the first alone. \code{plot()} draws two.}
\item{display}{the scores: \code{"sp"} or \code{"species"}; \code{"wa"}
  or \code{"sites"} (weighted sums of species scores); \code{"lc"}
  (linear combinations of the constraints); \code{"bp"} or
  \code{"biplot"}; \code{"cn"} or \code{"centroids"}; \code{"reg"}
  (regression coefficients); \code{"all"}. Names may be shortened where
  that leaves one meaning.}
\item{scaling}{0, 1, 2 or 3, or \code{"none"}, \code{"sites"},
  \code{"species"} or \code{"symmetric"}: vegan's scalings with its
  constant \code{sqrt(sqrt((n - 1) total variance))}. Negative
  (correlation) scalings are refused.}
\item{const, correlation, tidy}{vegan's, refused: the scores take vegan's
  own constant, and correlation-like scores and tidy data frames are not
  supported.}
\item{type}{\code{"text"}, \code{"points"} or \code{"none"}; by default
  text for up to 200 points, points for more.}
\item{xlim, ylim}{the limits of the axes; by default those of the points
  drawn.}
\item{style}{\code{"vegan"}: vegan's diagram; \code{"program"}: the
  command line's biplot (its SVG's layout), which takes no other
  argument than \code{choices}.}
\item{digits}{the digits to print with.}
\item{axes}{the number of axes of scores in the summary; 0 for none.}
\item{head, tail}{the rows of each table of scores to print, from the top
  and from the bottom; \code{NA} for all.}
\item{model}{for \code{eigenvals()}, every axis (\code{"all"}), the
  unconstrained (\code{"unconstrained"}) or the constrained ones
  (\code{"constrained"}); for \code{fitted()}, the constraints'
  part (\code{"CCA"}), the residuals (\code{"CA"}) or, of a partial
  model, the conditions' part (\code{"pCCA"}).}
\item{norm}{\code{TRUE} multiplies each coefficient by its centred
  column's norm, as vegan's \code{coef(norm = TRUE)}.}
\item{permutations, by, seed, strata, cutoff}{the test \code{anova()}
  runs, as \code{species_rda()} takes them (\code{by}: \code{NULL} or
  \code{"model"} for the whole model, \code{"margin"}, \code{"terms"} or
  \code{"axis"}); left out, the fit's own, or 999 permutations of the
  whole model from seed 1 when the fit has no test. The fit's strata
  carry over unless \code{strata} or a \code{how()} is given, its cutoff
  only to another test by axis.}
\item{...}{for \code{plot()}, graphical arguments to the \code{plot()}
  that sets up the frame (\code{main}, \code{cex.axis} ...); for the
  others nothing: an argument a method does not know is an error naming
  it.}
}
\value{
\code{scores()}: a matrix for one display, else a list named
\code{species}, \code{sites}, \code{constraints}, \code{biplot},
\code{regression}, \code{centroids} (those asked for, in that order; no
\code{centroids} without factors), with vegan's constant in attribute
\code{"const"}. \code{plot()}: invisibly, vegan's \code{"ordiplot"}
object of what it drew, the arrows unmultiplied with their multiplier in
attribute \code{"arrow.mul"}. \code{summary()}: the partitioning of the
variance, the importance of every axis (\code{cont}, the unconstrained
after the constrained, each in proportion of the variance the conditions
leave; \code{importance} the constrained ones alone), the constrained axes'
shares of the constrained variance (\code{concont}) and the scores in
the scaling.
\code{RsquareAdj()}: a list of \code{r.squared} and \code{adj.r.squared}.
\code{eigenvals()}: of class \code{"eigenvals"}, the constrained
eigenvalues named \code{RDA1} ..., then the unconstrained ones named
\code{PC1} ..., as vegan's.
\code{coef()}: the design columns by axes. \code{fitted()},
\code{residuals()}: sites by species; \code{"response"} in the species
table's units (after its transform), the species' means added as vegan
adds them to both; \code{"working"} centred (and scaled) and divided by
\code{sqrt(n - 1)}. \code{anova()}: an \code{anova} data frame with
vegan's heading (the test, the blocks, plots and permutation type, and
\code{Number of permutations: N}, the number the test ran) and columns
\code{Df}, \code{Variance}, \code{F},
\code{Pr(>F)}. \code{vif.cca()}: the variance inflation factors of the
design's columns used.
}
\details{
Every score is vegan's scaling-0 score from the program's fit (the
regression coefficients, and a partial model's weighted sums freed of the
conditions, derived from it in R), turned into the scaling asked for by
the program's own rule. A partial model's regression coefficients and
variance inflation factors take the conditions' columns too, first, as
vegan's.
Axis signs are the program's (see \code{flip} in \code{\link{species_rda}}).

\code{plot()} draws, on one scale, the species (red), the sites (black,
weighted sums or, with \code{"lc"}, linear combinations), the numeric
variables' arrows (every design column's with \code{"bp"}) and the
factors' centroids (blue), in the scaling asked for (by default 2, as
vegan's). The arrows are multiplied, as vegan's \code{ordiArrowMul()}
multiplies them, to fill 75 \% of the frame.

\code{print()} shows vegan's table of inertia, proportion and rank, the
constrained eigenvalues and the unconstrained ones (the first 8 of more
than 16, as vegan's). With
\code{na.exclude} the sites left out are rows of \code{NA} in the site
scores (vegan gives them weighted sums).

vegan's \code{vif.cca()} is no generic function: this package's takes its
own fits and hands any other model to vegan's. Attached after this
package, vegan's \code{vif.cca} masks it; call it as
\code{speciesscores::vif.cca()}.
}
\examples{
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 6,
                  dimnames = list(NULL, c("a", "b", "c", "d")))
env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7),
                  use = c("hay", "graze", "hay", "graze", "mixed", "mixed"))
fit <- species_rda(species ~ depth + use, data = env)
if (requireNamespace("vegan", quietly = TRUE))
  vegan::scores(fit, display = c("sp", "wa"), scaling = "symmetric")
coef(fit)
head(fitted(fit))
vif.cca(fit)
anova(fit, permutations = 99)
plot(fit, scaling = 2)
}

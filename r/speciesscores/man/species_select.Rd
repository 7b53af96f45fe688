\name{species_select}
\alias{species_select}
\alias{print.species_selection}
\title{Forward selection of an RDA's terms, as vegan's ordiR2step()}
\description{
Chooses the terms of an RDA by forward selection on adjusted R squared
(Blanchet, Legendre & Borcard 2008), as vegan's
\code{ordiR2step(rda(Y ~ 1, data), scope, direction = "forward", R2scope =
TRUE, Pin = pin, permutations = permutations)} and the command line's
\code{--select forward}: from the model of the conditions alone, each step
tries the candidate that gives the largest adjusted R squared and adds it
unless that passes the adjusted R squared of the model with every
candidate, raises nothing, or its permutation test (the term given the
model before it) gives p above \code{pin}.
}
\usage{
species_select(formula, data, scope, pin = 0.05, permutations = 499, seed = 1,
  transform = c("none", "hellinger", "chord"), scale = FALSE, threads = NULL, ...)
\method{print}{species_selection}(x, digits = max(3, getOption("digits") - 3), ...)
}
\arguments{
\item{formula}{the model to start from: \code{Y ~ 1}, or \code{Y ~
  Condition(...)} with conditions that stay in every model; \code{Y} a
  species table as \code{species_rda()} takes it.}
\item{data}{a data frame of the explanatory variables.}
\item{scope}{the candidates: a formula (\code{~ A1 + Moisture +
  Management}) or term names; left out, every column of \code{data} that
  is not a condition.}
\item{pin}{a term is added only when its p is at most \code{pin}.}
\item{permutations}{each step's test: a number of permutations drawn from
  \code{seed} (each step from its own stream), or a \code{shuffleSet()}
  matrix, the same for every step, as vegan's. Restricted designs
  (\code{how()}) are not supported here.}
\item{seed}{the permutations' seed, as for \code{species_rda()}.}
\item{transform, scale, threads}{as for \code{species_rda()}.}
\item{x}{a \code{species_selection}: the selection that added no term.}
\item{digits}{the digits to print with.}
\item{...}{nothing: an argument the function does not know is an error
  naming it.}
}
\value{The \code{species_rda} fit of the model chosen (its call that of
\code{species_rda()} on the terms chosen, in the order chosen), with the
selection as its \code{selection} element: a list of \code{steps} (a data
frame of \code{term}, \code{adjusted_r_squared} of the model once the term
is in, \code{df}, \code{F} and \code{p} of its test), \code{stop} (why it
stopped: \code{"scope"}, the next term would pass the adjusted R squared of
every candidate; \code{"p"}, its p exceeds \code{pin}; \code{"no gain"};
\code{"all added"}), \code{stopped_at} (the term not added, a row like
\code{steps}, or \code{NULL}), \code{global_adjusted_r_squared}, \code{pin}
and \code{permutations}. \code{print()} of the fit shows the selection. When
no term is added there is no model to fit: a warning, and an object of
class \code{species_selection} that holds the selection alone.}
\examples{
species <- matrix(c(1, 2, 4, 0, 3, 5, 2, 2, 0, 1, 6, 2, 3, 3, 1, 0, 2, 2, 5, 1, 4, 0, 1, 3), 6)
env <- data.frame(depth = c(1.5, 0.2, 3.1, 2.2, 0.9, 2.7), pH = c(5.1, 6.2, 5.8, 4.9, 6.6, 5.5))
fit <- species_select(species ~ 1, data = env, scope = ~ depth + pH, pin = 0.5, permutations = 99)
fit$selection
}

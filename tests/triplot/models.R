# The RDAs of vegan's own data that the triplot's tests draw, by name.
suppressMessages(library(vegan))
data(mite); data(mite.env); data(dune); data(dune.env); data(varespec); data(varechem)
models <- list(
  mite = rda(mite ~ ., data = mite.env),
  mite_hellinger = rda(decostand(mite, "hellinger") ~ ., data = mite.env),
  dune = rda(dune ~ A1 + Moisture + Management, data = dune.env),
  # In scaling 0 its one arrow reaches beyond every point: the region is
  # widened for the arrows drawn, not for the levels' arrows left out.
  dune_management = rda(dune ~ Management + A1, data = dune.env),
  varespec = rda(varespec ~ N + P + K + Al + pH, data = varechem))

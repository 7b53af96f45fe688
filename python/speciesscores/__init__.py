"""Species scores and redundancy analysis (RDA) with permutation tests,
computed by the species-scores program's own pipeline, in process."""

from ._analyses import RdaResult, dbrda, rda, species_scores

__all__ = ["RdaResult", "dbrda", "rda", "species_scores"]

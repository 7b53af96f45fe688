"""Species scores and redundancy analysis (RDA) with permutation tests,
computed by the species-scores program's own pipeline, in process."""

from ._analyses import RdaResult, rda, species_scores

__all__ = ["RdaResult", "rda", "species_scores"]

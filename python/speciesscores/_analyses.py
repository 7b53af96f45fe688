"""species_scores() and rda(): the arguments checked, the tables handed to
the pipeline, its outcome as pandas objects."""

from __future__ import annotations

import json
import numbers
import warnings
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from . import _core
from ._tables import check_sites, explanatory_table, numeric_table, thread_count

_SOURCES = {"rda": 1, "canoco3": 2, "canoco4": 3}
_TRANSFORMS = {None: 0, "none": 0, "hellinger": 1, "chord": 2}
_MOST_PERMUTATIONS = 10_000_000


def species_scores(species, fitted, source="rda", threads=None):
    """The species scores of fitted site scores: species x axes.

    species: sites x species; fitted: the fitted site scores, sites x axes
    (DataFrames, whose indexes must name the same sites, or NumPy arrays).
    source: where the fitted site scores come from, "rda" (a standard RDA),
    "canoco3" (Canoco 3.1, scaling -1 or -2) or "canoco4" (Canoco 4, no
    post-transformation).
    """
    if not isinstance(source, str) or source not in _SOURCES:
        raise ValueError(f"source: expected 'rda', 'canoco3' or 'canoco4', found {source!r}")
    threads = thread_count(threads)
    y = numeric_table(species, "species", kind="species")
    z = numeric_table(fitted, "fitted", prefix="axis")
    check_sites(y.n, y.sites, z.n, z.sites, "fitted")
    scores = _core.species_scores(y.pieces, z.pieces, y.n, y.names, z.names, _SOURCES[source], threads)
    return pd.DataFrame(scores, index=y.columns, columns=z.columns)


@dataclass
class RdaResult:
    """A fitted redundancy analysis.

    species, sites: the species scores and the fitted site scores, x axes;
    biplot: every design column's correlations with the axes (factors'
    indicator columns too); centroids: each factor level's mean site
    scores ("factor:level"); eigenvalues: one an axis; test: the
    permutation test as vegan's anova table (None without one).
    """

    species: pd.DataFrame
    sites: pd.DataFrame
    biplot: pd.DataFrame
    centroids: pd.DataFrame
    eigenvalues: pd.Series
    test: pd.DataFrame | None
    total_variance: float
    constrained_variance: float
    r_squared: float
    adjusted_r_squared: float | None
    left_out: list
    notes: list
    _summary_json: str = field(repr=False)
    _numeric_variables: list = field(repr=False)
    _site_names: list = field(repr=False)

    def summary(self):
        """The summary the command line writes with --summary, as json.loads reads it."""
        return json.loads(self._summary_json)

    def to_skbio(self):
        """The analysis as scikit-bio's OrdinationResults."""
        from skbio import OrdinationResults

        return OrdinationResults(
            short_method_name="RDA",
            long_method_name="Redundancy Analysis",
            eigvals=self.eigenvalues.copy(),
            samples=self.sites.copy(),
            features=self.species.copy(),
            biplot_scores=self.biplot.copy(),
            proportion_explained=self.eigenvalues / self.total_variance,
        )

    def plot(self, ax=None, axes=(1, 2), title="Biplot of species and env (standard RDA)"):
        """The biplot the command line's --plot draws, on matplotlib axes."""
        from ._plot import draw_biplot

        return draw_biplot(self, ax, axes, title)


def _seed_text(seed):
    # An int or a text of digits, read by the pipeline's one rule.
    if isinstance(seed, bool) or not isinstance(seed, (numbers.Integral, str)):
        raise ValueError(
            f"seed: expected a whole number from 0 to 18446744073709551615 (an int or a str of digits), "
            f"found {seed!r}"
        )
    text = seed if isinstance(seed, str) else str(int(seed))
    value = _core.seed_from_text(text)
    if value is None:
        raise ValueError(f'seed: expected a whole number from 0 to 18446744073709551615, found "{text}"')
    return text, value


def _check_test_options(count, given, by, seed):
    # As the command line refuses --by and --seed that no test would use.
    if count == 0 and by != "model":
        raise ValueError("by: only with permutations")
    if seed != 1 and count == 0:
        raise ValueError("seed: only with a count of permutations")
    if seed != 1 and given is not None:
        raise ValueError("seed: the permutations come from the matrix given")


def _permutations(permutations, n):
    """The count of permutations, and the given ones as int32 rows (or None)."""
    if isinstance(permutations, numbers.Integral) and not isinstance(permutations, bool):
        if not 0 <= permutations <= _MOST_PERMUTATIONS:
            raise ValueError(f"permutations: expected 0 to {_MOST_PERMUTATIONS} permutations or a permutation matrix")
        return int(permutations), None
    if isinstance(permutations, (pd.DataFrame, np.ndarray, list, tuple)) and not isinstance(permutations, bool):
        matrix = permutations.to_numpy() if isinstance(permutations, pd.DataFrame) else np.asarray(permutations)
        if matrix.ndim != 2 or matrix.dtype.kind not in "iu":
            raise ValueError("permutations: expected a count or a 2-D array of integers, one permutation a row")
        if matrix.shape[1] != n:
            raise ValueError(f"permutations: {matrix.shape[1]} columns where the tables have {n} sites")
        if not 1 <= matrix.shape[0] <= _MOST_PERMUTATIONS:
            raise ValueError(f"permutations: {matrix.shape[0]} rows; expected 1 to {_MOST_PERMUTATIONS} permutations")
        # Values beyond the sites stay beyond them, so that the pipeline
        # refuses their row, whatever their width.
        rows = np.clip(matrix, 0, n + 1).astype(np.int32, order="C")
        return matrix.shape[0], rows
    raise ValueError("permutations: expected a count or a 2-D array of integers, one permutation a row")


def _refuse_unsupported(**given):
    for name, value in given.items():
        if value is not None:
            raise ValueError(f"{name}: not supported yet")


def _site_labels(species_frame, y, env_frame, env_sites, env_index):
    """The results' site labels: the explanatory table's names, else the
    species table's, else the index of a DataFrame given, else 1 ... n."""
    if env_sites is not None:
        return env_index
    if y.sites is not None:
        return y.index
    if env_frame:
        return env_index
    if species_frame:
        return y.index
    return env_index


def rda(species, env, *, condition=None, covariables=None, factors=None, transform=None, permutations=0,
        by="model", seed=1, blocks=None, within=None, threads=None):
    """The redundancy analysis of a species table on explanatory variables.

    species: sites x species; env: sites x variables, numbers, or factors
    (categorical columns, and columns of text; factors= names numeric
    columns to read as factors), their levels in byte order, the first the
    reference. transform: None, "hellinger" or "chord". permutations: a
    count (0: no test) or a matrix of permutations of the sites, a row
    each, from 1 (as R's shuffleSet gives them). by: "model" or "margin".
    seed: the permutations' seed, an int or a text of digits.
    """
    _refuse_unsupported(condition=condition, covariables=covariables, blocks=blocks, within=within)
    if by in ("terms", "axis"):
        raise ValueError(f"by: {by!r} is not supported yet")
    if by not in ("model", "margin"):
        raise ValueError(f"by: expected 'model' or 'margin', found {by!r}")
    if not isinstance(transform, (str, type(None))) or transform not in _TRANSFORMS:
        raise ValueError(f"transform: expected None, 'hellinger' or 'chord', found {transform!r}")
    seed_text, seed_value = _seed_text(seed)
    threads = thread_count(threads)

    y = numeric_table(species, "species", kind="species")
    columns, env_sites, env_index, env_n = explanatory_table(env, factors)
    check_sites(y.n, y.sites, env_n, env_sites, "env")
    count, given = _permutations(permutations, y.n)
    _check_test_options(count, given, by, seed_value)
    made = _core.rda(y.pieces, y.n, y.names, columns, _TRANSFORMS[transform], count, given, by == "margin",
                     seed_text, threads)
    for note in made["notes"]:
        warnings.warn(f"env: {note}", stacklevel=2)

    axes = made["axes"]
    sites = _site_labels(isinstance(species, pd.DataFrame), y, isinstance(env, (pd.DataFrame, pd.Series)),
                         env_sites, env_index)
    biplot, biplot_names = made["biplot"]
    centroids, centroid_names = made["centroids"]
    test = None
    if made["test"]:
        terms, df, variance, f, p = zip(*made["test"])
        test = pd.DataFrame(
            {"Df": list(df), "Variance": list(variance),
             "F": [np.nan if v is None else v for v in f], "Pr(>F)": [np.nan if v is None else v for v in p]},
            index=pd.Index(["Model" if t == "model" else t for t in terms]),
        )
        test.attrs["permutations"] = count
    return RdaResult(
        species=pd.DataFrame(made["species"], index=y.columns, columns=axes),
        sites=pd.DataFrame(made["sites"], index=sites, columns=axes),
        biplot=pd.DataFrame(biplot, index=pd.Index(biplot_names), columns=axes),
        centroids=pd.DataFrame(centroids, index=pd.Index(centroid_names, dtype=object), columns=axes),
        eigenvalues=pd.Series(made["eigenvalues"], index=axes, dtype=np.float64),
        test=test,
        total_variance=made["total_variance"],
        constrained_variance=made["constrained_variance"],
        r_squared=made["r_squared"],
        adjusted_r_squared=made["adjusted_r_squared"],
        left_out=list(made["left_out"]),
        notes=list(made["notes"]),
        _summary_json=made["summary_json"],
        _numeric_variables=list(made["numeric_variables"]),
        _site_names=env_sites if env_sites is not None else (y.sites or []),
    )

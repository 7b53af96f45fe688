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
from ._tables import (
    check_sites,
    code_column,
    distance_matrix,
    explanatory_columns,
    explanatory_frame,
    factor_names,
    numeric_table,
    thread_count,
)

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
    """A fitted redundancy analysis (rda()) or distance-based one (dbrda()).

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
    _distance_based: bool = field(default=False, repr=False)

    def summary(self):
        """The summary the command line writes with --summary, as json.loads reads it."""
        return json.loads(self._summary_json)

    def to_skbio(self):
        """The analysis as scikit-bio's OrdinationResults."""
        from skbio import OrdinationResults

        db = self._distance_based
        return OrdinationResults(
            short_method_name="dbRDA" if db else "RDA",
            long_method_name="Distance-based Redundancy Analysis" if db else "Redundancy Analysis",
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


def _check_test_options(count, given, by, seed, cutoff, design):
    # As the command line refuses --by, --seed, --axis-cutoff and the
    # design's options that no test would use.
    if count == 0:
        for name, set_ in [("by", by != "model"), ("seed", seed != 1), ("cutoff", cutoff != 1.0), *design.items()]:
            if set_:
                raise ValueError(f"{name}: only with permutations" if name != "seed"
                                 else "seed: only with a count of permutations")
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


def _site_labels(*tables):
    """The results' site labels: of the first table that names its sites
    (the explanatory table's first, then the species table's, then the
    distances'), else the index of the first DataFrame given, else 1 ... n.
    Each table is (its site names or None, its index, whether a DataFrame)."""
    for sites, index, _ in tables:
        if sites is not None:
            return index
    for _, index, frame in tables:
        if frame:
            return index
    return tables[0][1]


def _flag(value, name):
    if not isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name}: expected True or False, found {value!r}")
    return bool(value)


def _names(value, name):
    """A column name, or a list of them."""
    names = [value] if isinstance(value, str) else value
    if not isinstance(names, (list, tuple)) or not all(isinstance(v, str) for v in names):
        raise ValueError(f"{name}: expected a column name or a list of them, found {value!r}")
    return list(names)


def _flip(flip):
    """The axes turned round, from 1, each once."""
    if flip is None:
        return []
    axes = [flip] if isinstance(flip, numbers.Integral) else flip
    if (not isinstance(axes, (list, tuple, np.ndarray)) or isinstance(flip, bool)
            or not all(isinstance(a, numbers.Integral) and not isinstance(a, bool) and a >= 1 for a in axes)
            or len(set(int(a) for a in axes)) != len(axes)):
        raise ValueError(f"flip: expected an axis number from 1, or a list of different ones, found {flip!r}")
    return [int(a) for a in axes]


_WITHIN = ("free", "series", "none")
_PLOTS = ("free", "series", "none")


def _within(within):
    """How sites move within blocks or plots: its kind and a grid's shape."""
    if within is None:
        return "free", 0, 0
    if isinstance(within, str) and within in _WITHIN:
        return within, 0, 0
    if (isinstance(within, tuple) and len(within) == 3 and within[0] == "grid"
            and all(isinstance(v, numbers.Integral) and not isinstance(v, bool) and v >= 1 for v in within[1:])):
        return "grid", int(within[1]), int(within[2])
    raise ValueError(f"within: expected 'free', 'series', 'none' or ('grid', rows, cols), found {within!r}")


def _cutoff(cutoff):
    if isinstance(cutoff, bool) or not isinstance(cutoff, numbers.Real) or not 0.0 < cutoff <= 1.0:
        raise ValueError(f"cutoff: expected a p value above 0 and at most 1, found {cutoff!r}")
    return float(cutoff)


def _code_column(value, name, tables, n, reference_sites):
    """The blocks or plots: a column of one of the tables, or codes given;
    its explanatory column, and its name when it is a column of a table."""
    if isinstance(value, str):
        for table, columns in tables:
            if value in table.names:
                return columns[table.names.index(value)], value
        where = " or ".join(table.what for table, _ in tables)
        raise ValueError(f"{name}: there is no column '{value}' in {where}")
    column, sites = code_column(value, name, n)
    if reference_sites is not None and sites is not None:
        check_sites(n, reference_sites, n, sites, name)
    return column, None


def _model_columns(env, env_columns, covariables, cov_columns, condition, left_out):
    """The columns in the model's order, as the command line orders them:
    the conditions in the order named, then every covariable, then the
    other columns of env, less those of the blocks and plots; and the
    count of conditions among them."""
    ordered = []
    for i, name in enumerate(condition):
        if name not in env.names:
            raise ValueError(f"condition: there is no column '{name}' in env")
        if name in condition[:i]:
            raise ValueError(f"condition: '{name}' is named twice")
        ordered.append(env_columns[env.names.index(name)])
    ordered += cov_columns
    conditions = len(ordered)
    ordered += [c for name, c in zip(env.names, env_columns) if name not in condition and name not in left_out]
    if len(ordered) == conditions:
        raise ValueError("env: no column is left to constrain by: every one is a condition, the blocks or the plots")
    return ordered, conditions


def _split_factors(factors, env, covariables):
    """Each of factors= names a column of env or of the covariables."""
    names = factor_names(factors)
    for name in names:
        if name not in env.names and (covariables is None or name not in covariables.names):
            where = "env" if covariables is None else "env or covariables"
            raise ValueError(f"factors: there is no column '{name}' in {where}")
    return ([n for n in names if n in env.names],
            [n for n in names if covariables is not None and n in covariables.names])


def rda(species, env, *, condition=None, covariables=None, factors=None, transform=None, scale=False,
        permutations=0, by="model", cutoff=1.0, seed=1, blocks=None, plots=None, plots_permute=None, within=None,
        mirror=False, flip=None, threads=None):
    """The redundancy analysis of a species table on explanatory variables.

    species: sites x species; env: sites x variables, numbers, or factors
    (categorical columns, and columns of text; factors= names numeric
    columns to read as factors), their levels in byte order, the first the
    reference. condition: columns of env partialled out (a partial RDA);
    covariables: a table of the same sites whose every column is a
    condition (an array's columns are Z1, Z2, ...). transform: None,
    "hellinger" or "chord"; scale: each species scaled to unit variance
    after it (a correlation RDA). permutations: a count (0: no test) or a
    matrix of permutations of the sites, a row each, from 1 (as R's
    shuffleSet gives them). by: "model", "margin", "terms" or "axis";
    cutoff: by axis, no test after the first axis whose p exceeds it.
    seed: the permutations' seed, an int or a text of digits. blocks,
    plots: a column of env or covariables (then left out of the model
    when of env), or the sites' codes; sites are permuted only within
    blocks, plots as whole units (plots_permute "free", "series" or
    "none"), the sites within them as within says ("free", "series",
    "none" or ("grid", rows, cols)), series and grids mirrored too with
    mirror. flip: axes, from 1, whose every score changes its sign.
    """
    if by not in ("model", "margin", "terms", "axis"):
        raise ValueError(f"by: expected 'model', 'margin', 'terms' or 'axis', found {by!r}")
    cutoff = _cutoff(cutoff)
    if cutoff != 1.0 and by != "axis":
        raise ValueError("cutoff: only with by='axis'")
    if not isinstance(transform, (str, type(None))) or transform not in _TRANSFORMS:
        raise ValueError(f"transform: expected None, 'hellinger' or 'chord', found {transform!r}")
    scale = _flag(scale, "scale")
    mirror = _flag(mirror, "mirror")
    flip = _flip(flip)
    within_kind, rows, cols = _within(within)
    if plots_permute is not None:
        if not isinstance(plots_permute, str) or plots_permute not in _PLOTS:
            raise ValueError(f"plots_permute: expected 'free', 'series' or 'none', found {plots_permute!r}")
        if plots is None:
            raise ValueError("plots_permute: only with plots")
    plots_kind = plots_permute or "free"
    if mirror and within_kind not in ("series", "grid") and not (plots is not None and plots_kind == "series"):
        raise ValueError("mirror: only with within 'series' or ('grid', rows, cols), or plots_permute 'series'")
    condition = [] if condition is None else _names(condition, "condition")
    seed_text, seed_value = _seed_text(seed)
    threads = thread_count(threads)

    y = numeric_table(species, "species", kind="species")
    env_table = explanatory_frame(env)
    cov_table = None if covariables is None else explanatory_frame(covariables, "covariables", prefix="Z")
    env_factors, cov_factors = _split_factors(factors, env_table, cov_table)
    env_columns = explanatory_columns(env_table, env_factors)
    check_sites(y.n, y.sites, env_table.n, env_table.sites, "env")
    cov_columns = []
    if cov_table is not None:
        cov_columns = explanatory_columns(cov_table, cov_factors)
        check_sites(y.n, y.sites, cov_table.n, cov_table.sites, "covariables")
        for name in cov_table.names:
            if name in env_table.names:
                raise ValueError(f"covariables: '{name}' repeats a column of env; "
                                 f"a column is either a condition or a variable")
    count, given = _permutations(permutations, y.n)
    _check_test_options(count, given, by, seed_value, cutoff,
                        {"blocks": blocks is not None, "plots": plots is not None,
                         "plots_permute": plots_permute is not None, "within": within is not None,
                         "mirror": mirror})
    tables = [(env_table, env_columns)] + ([(cov_table, cov_columns)] if cov_table is not None else [])
    reference_sites = env_table.sites if env_table.sites is not None else y.sites
    restrictions, left_out = None, []
    if blocks is not None or plots is not None or within_kind != "free":
        restrictions = {"plots_type": plots_kind if plots is not None else "none", "within": within_kind,
                        "rows": rows, "cols": cols, "blocks": None, "plots": None,
                        "mirror": mirror and within_kind in ("series", "grid"),
                        "plots_mirror": mirror and plots is not None and plots_kind == "series"}
        for name, value in (("blocks", blocks), ("plots", plots)):
            if value is not None:
                restrictions[name], column = _code_column(value, name, tables, y.n, reference_sites)
                if column is not None and column in env_table.names:
                    left_out.append(column)
    ordered, conditions = _model_columns(env_table, env_columns, cov_table, cov_columns, condition, left_out)
    made = _core.rda(y.pieces, y.n, y.names, ordered, conditions, _TRANSFORMS[transform], scale, count, given, by,
                     cutoff, seed_text, restrictions, flip, None, [], threads)
    sites = _site_labels((env_table.sites, env_table.index, isinstance(env, (pd.DataFrame, pd.Series))),
                         (y.sites, y.index, isinstance(species, pd.DataFrame)))
    return _result(made, y.columns, sites, count, reference_sites, distance_based=False)


class _Default(str):
    """A default that is told apart from the same text given."""


_BRAY = _Default("bray")
_DISTANCES = ("bray", "jaccard", "euclidean", "manhattan", "canberra", "kulczynski", "gower", "altgower", "morisita",
              "horn", "chisq", "hellinger", "chord")


def dbrda(species, env, *, distance=_BRAY, binary=False, distances=None, sqrt_distances=False, add=None,
          factors=None, transform=None, permutations=0, by="model", cutoff=1.0, seed=1, threads=None):
    """The distance-based redundancy analysis (db-RDA) of the sites'
    distances on explanatory variables.

    distance: the species table's distances after the transform: "bray",
    "jaccard", "euclidean", "manhattan", "canberra", "kulczynski",
    "gower", "altgower", "morisita", "horn", "chisq", "hellinger" or
    "chord"; binary: their presence/absence form. Or distances: a square
    DataFrame or array of them, when species may be None (no species
    scores then). sqrt_distances: their square roots first; add:
    "lingoes" or "cailliez", a constant that makes them Euclidean. env,
    factors, transform: as rda()'s. permutations, by, cutoff, seed: the
    permutation test as rda()'s, of the Gower matrix (vegan's anova() of
    a dbrda).
    """
    if distances is not None:
        if distance is not _BRAY and distance is not None:
            raise ValueError("distance: the distances are computed or given, not both")
        method = None
    elif not isinstance(distance, str) or distance not in _DISTANCES:
        raise ValueError(f"distance: expected {', '.join(repr(d) for d in _DISTANCES)}, found {distance!r}")
    else:
        method = str(distance)
    binary = _flag(binary, "binary")
    if binary and method is None:
        raise ValueError("binary: only with distance=, not with distances given")
    sqrt_distances = _flag(sqrt_distances, "sqrt_distances")
    if add is not None and (not isinstance(add, str) or add not in ("lingoes", "cailliez")):
        raise ValueError(f"add: expected None, 'lingoes' or 'cailliez', found {add!r}")
    if not isinstance(transform, (str, type(None))) or transform not in _TRANSFORMS:
        raise ValueError(f"transform: expected None, 'hellinger' or 'chord', found {transform!r}")
    if not isinstance(by, str) or by not in ("model", "margin", "terms", "axis"):
        raise ValueError(f"by: expected 'model', 'margin', 'terms' or 'axis', found {by!r}")
    if isinstance(cutoff, bool) or not isinstance(cutoff, numbers.Real) or not 0 < cutoff <= 1:
        raise ValueError(f"cutoff: expected a p value above 0 and at most 1, found {cutoff!r}")
    if cutoff != 1.0 and by != "axis":
        raise ValueError("cutoff: only with by='axis'")
    seed_text, seed_value = _seed_text(seed)
    threads = thread_count(threads)
    if species is None:
        if distances is None:
            raise ValueError("species: None only with distances given")
        if transform is not None:
            raise ValueError("transform: only with a species table")

    d = d_sites = None
    if distances is not None:
        d, d_sites, d_n = distance_matrix(distances)
    if species is not None:
        y = numeric_table(species, "species", kind="species")
        if d is not None:
            check_sites(y.n, y.sites, d_n, d_sites, "distances")
        reference = (y.n, y.sites, "species")
    else:
        y = None
        reference = (d_n, d_sites, "distances")
    env_table = explanatory_frame(env)
    env_factors, _ = _split_factors(factors, env_table, None)
    columns = explanatory_columns(env_table, env_factors)
    check_sites(reference[0], reference[1], env_table.n, env_table.sites, "env", reference=reference[2])
    n = reference[0]
    site_names = next((s for s in (env_table.sites, None if y is None else y.sites, d_sites) if s is not None), [])
    asked = {"method": method, "binary": binary, "given": d, "square_root": sqrt_distances, "add": add or "none"}
    with_species = y is not None
    count, given = _permutations(permutations, n)
    _check_test_options(count, given, by, seed_value, cutoff, {})
    made = _core.rda(y.pieces if with_species else [], n, y.names if with_species else [], columns, 0,
                     _TRANSFORMS[transform], False, count, given, by, float(cutoff), seed_text, None, [], asked,
                     site_names, threads)
    tables = [(env_table.sites, env_table.index, isinstance(env, (pd.DataFrame, pd.Series)))]
    if y is not None:
        tables.append((y.sites, y.index, isinstance(species, pd.DataFrame)))
    if d is not None:
        tables.append((d_sites, distances.index if isinstance(distances, pd.DataFrame) else env_table.index,
                       isinstance(distances, pd.DataFrame)))
    return _result(made, y.columns if with_species else pd.Index([], dtype=object), _site_labels(*tables), count,
                   site_names or None, distance_based=True)


def _result(made, species_labels, sites, count, site_names, distance_based):
    for note in made["notes"]:
        warnings.warn(f"env: {note}", stacklevel=3)
    axes = made["axes"]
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
        # The count the test ran: every permutation of a small design.
        test.attrs["permutations"] = json.loads(made["summary_json"])["test"].get("permutations", count)
    return RdaResult(
        species=pd.DataFrame(made["species"], index=species_labels, columns=axes),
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
        _site_names=site_names or [],
        _distance_based=distance_based,
    )

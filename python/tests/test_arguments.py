"""Every argument is honoured or refused: what the pipeline does not do
yet is a ValueError naming the argument, never ignored."""

import re

import numpy as np
import pandas as pd
import pytest

import speciesscores as ss


def fit(tables, **options):
    species, env = tables
    return ss.rda(species, env[["a", "g"]], **options)


def fit_all(tables, **options):
    species, env = tables
    return ss.rda(species, env, **options)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"by": "margin"}, "by: only with permutations"),
        ({"seed": 7}, "seed: only with a count of permutations"),
        ({"seed": 7, "permutations": np.tile(np.arange(1, 25), (2, 1))},
         "seed: the permutations come from the matrix given"),
        ({"by": "margins"}, "by: expected 'model', 'margin', 'terms' or 'axis'"),
        ({"transform": "log"}, "transform: expected None, 'hellinger' or 'chord'"),
        ({"seed": -1}, 'seed: expected a whole number from 0 to 18446744073709551615, found "-1"'),
        ({"seed": 1.0}, "seed: expected a whole number"),
        ({"seed": True}, "seed: expected a whole number"),
        ({"seed": "12a"}, 'found "12a"'),
        ({"seed": 18446744073709551616}, 'found "18446744073709551616"'),
        ({"permutations": -1}, "permutations: expected 0 to 10000000 permutations"),
        ({"permutations": 99.0}, "permutations: expected a count or a 2-D array of integers"),
        ({"permutations": True}, "permutations: expected a count or a 2-D array of integers"),
        ({"permutations": np.ones((3, 24))}, "permutations: expected a count or a 2-D array of integers"),
        ({"permutations": np.ones((3, 23), dtype=int)}, "permutations: 23 columns where the tables have 24 sites"),
        ({"permutations": np.ones((3, 24), dtype=int)}, "permutations: row 1 is not a permutation of 1 ... 24"),
        ({"permutations": np.full((1, 24), 2**32 + 1)}, "permutations: row 1 is not a permutation of 1 ... 24"),
        ({"threads": 0}, "threads: expected a whole number of at least 1, or None"),
    ],
)
def test_arguments_refused(tables, options, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        fit(tables, **options)


# As the command line refuses the same options, each naming its argument.
@pytest.mark.parametrize(
    "options, message",
    [
        ({"condition": "zz"}, "condition: there is no column 'zz' in env"),
        ({"condition": ["a", "zz", "a"]}, "condition: there is no column 'zz' in env"),
        ({"condition": ["a", "a"]}, "condition: 'a' is named twice"),
        ({"condition": 3}, "condition: expected a column name or a list of them"),
        ({"condition": ["a", "b", "g", "code"]}, "env: no column is left to constrain by"),
        ({"condition": ["a", "b", "g"], "blocks": "code", "permutations": 9}, "env: no column is left to constrain by"),
        ({"covariables": pd.DataFrame({"a": np.arange(24.0)})}, "covariables: 'a' repeats a column of env"),
        ({"covariables": np.zeros((3, 1))}, "species has 24 sites, covariables has 3"),
        ({"covariables": "b"}, "covariables: expected a pandas DataFrame or a NumPy array"),
        ({"covariables": np.arange(48.0).reshape(24, 2), "factors": "zz"},
         "factors: there is no column 'zz' in env or covariables"),
        ({"blocks": "code"}, "blocks: only with permutations"),
        ({"plots": "code"}, "plots: only with permutations"),
        ({"within": "series"}, "within: only with permutations"),
        ({"within": "free"}, "within: only with permutations"),
        ({"mirror": True}, "mirror: only with"),
        ({"by": "axis", "cutoff": 0.5}, "by: only with permutations"),
        ({"permutations": 9, "cutoff": 0.5}, "cutoff: only with by='axis'"),
        ({"permutations": 9, "by": "axis", "cutoff": 0.0}, "cutoff: expected a p value above 0 and at most 1"),
        ({"permutations": 9, "by": "axis", "cutoff": "0.5"}, "cutoff: expected a p value above 0 and at most 1"),
        ({"permutations": 9, "blocks": "zz"}, "blocks: there is no column 'zz' in env"),
        ({"permutations": 9, "plots": "zz", "covariables": np.zeros((24, 1)) + np.arange(24)[:, None]},
         "plots: there is no column 'zz' in env or covariables"),
        ({"permutations": 9, "blocks": [1, 2, 3]}, "blocks: 3 codes for 24 sites"),
        ({"permutations": 9, "blocks": np.ones((24, 2))}, "blocks: expected a column name, or a code a site"),
        ({"permutations": 9, "blocks": [1.0] * 23 + [np.nan]}, "blocks: row 24, column 'blocks': NaN"),
        ({"permutations": 9, "plots_permute": "free"}, "plots_permute: only with plots"),
        ({"permutations": 9, "plots": "code", "plots_permute": "shuffle"}, "plots_permute: expected 'free', 'series'"),
        ({"permutations": 9, "within": "grid"}, "within: expected 'free', 'series', 'none' or ('grid', rows, cols)"),
        ({"permutations": 9, "within": ("grid", 0, 6)}, "within: expected"),
        ({"permutations": 9, "within": "free", "mirror": True}, "mirror: only with within 'series'"),
        ({"permutations": 9, "plots": "code", "mirror": True}, "mirror: only with within 'series'"),
        ({"permutations": 9, "mirror": 1}, "mirror: expected True or False"),
        ({"permutations": 9, "blocks": "code", "within": ("grid", 2, 2)},
         "env: the permutation design: a grid of 2 x 2 holds 4 sites, but block 1 holds 6 sites"),
        ({"scale": "yes"}, "scale: expected True or False"),
        ({"flip": [1, 1]}, "flip: expected an axis number from 1, or a list of different ones"),
        ({"flip": 0}, "flip: expected an axis number from 1"),
        ({"flip": True}, "flip: expected an axis number from 1"),
        ({"flip": 9}, "there is no axis 9 to flip: the RDA has 5 axes"),
    ],
)
def test_model_and_design_arguments_refused(tables, options, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        fit_all(tables, **options)


def test_a_blocks_series_must_name_the_sites_of_the_tables(tables):
    species, env = tables
    blocks = env["code"].iloc[::-1]
    with pytest.raises(ValueError, match=re.escape("blocks: row 1 is site 'plot24' where species has 'plot01'")):
        ss.rda(species, env[["a", "g"]], permutations=9, blocks=blocks)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"by": "terms"}, "by: only with permutations"),
        ({"permutations": 99, "cutoff": 0.5}, "cutoff: only with by='axis'"),
        ({"permutations": 99, "by": "axes"}, "by: expected 'model', 'margin', 'terms' or 'axis'"),
        ({"distance": "bray", "distances": "matrix"}, "distance: the distances are computed or given, not both"),
        ({"distance": "euclidian"}, "distance: expected 'bray', 'jaccard'"),
        ({"distance": None}, "distance: expected 'bray'"),
        ({"binary": True, "distances": "matrix"}, "binary: only with distance=, not with distances given"),
        ({"binary": "yes"}, "binary: expected True or False"),
        ({"sqrt_distances": 1}, "sqrt_distances: expected True or False"),
        ({"add": "both"}, "add: expected None, 'lingoes' or 'cailliez'"),
        ({"species": None}, "species: None only with distances given"),
        ({"species": None, "distances": "matrix", "transform": "hellinger"}, "transform: only with a species table"),
        ({"distances": np.zeros((24, 23))}, "distances: a distance matrix is square, but this one has 24 rows and 23"),
        ({"distances": np.zeros((3, 3))}, "species has 24 sites, distances has 3"),
        ({"species": None, "distances": np.zeros((3, 3))}, "distances has 3 sites, env has 24"),
        ({"distances": ("matrix", lambda d: d.rename(columns={"plot02": "plotB"}))},
         "distances: column 2 is 'plotB' where row 2 is 'plot02': a distance matrix names its columns as its rows"),
        ({"distances": ("matrix", lambda d: d.iloc[::-1, ::-1])},
         "distances: row 1 is site 'plot24' where species has 'plot01'"),
        ({"distances": ("matrix", lambda d: d.where(np.add.outer(np.arange(24), np.zeros(24)) != 2, np.nan))},
         "distances: row 3, column 'plot01': NaN where a number belongs"),
        ({"distances": ("matrix", lambda d: d + 1.0)}, "distances: row 1: the distance of 'plot01' to itself is not 0"),
        ({"distances": ("matrix", lambda d: d.where(d == 0, -d))},
         "distances: row 1, column 'plot02': a negative distance"),
        ({"distances": ("matrix", lambda d: d.where(np.triu(np.ones(d.shape, bool)), d * 2))},
         "distances: row 1, column 2 differs from row 2, column 1: a distance matrix is symmetric"),
    ],
)
def test_dbrda_arguments_refused(tables, options, message):
    species, env = tables
    options = dict(options)
    species = options.pop("species", species)
    given = options.get("distances")
    if isinstance(given, (str, tuple)):
        y = tables[0].to_numpy(dtype=np.float64)
        matrix = pd.DataFrame(np.sqrt(((y[:, None, :] - y[None, :, :]) ** 2).sum(axis=2)),
                              index=tables[0].index, columns=tables[0].index)
        options["distances"] = given[1](matrix) if isinstance(given, tuple) else matrix
    with pytest.raises(ValueError, match=re.escape(message)):
        ss.dbrda(species, env[["a", "g"]], **options)


def test_a_seed_as_text_is_the_seed_as_a_number(tables):
    as_number = fit(tables, permutations=99, seed=18446744073709551615)
    as_text = fit(tables, permutations=99, seed="18446744073709551615")
    assert as_text.summary() == as_number.summary()
    assert as_text.summary()["test"]["seed"] == 18446744073709551615
    assert fit(tables, permutations=99, seed=2).summary() != as_number.summary()


def test_the_test_is_vegans_anova_table(tables):
    test = fit(tables, permutations=99, by="margin").test
    assert list(test.columns) == ["Df", "Variance", "F", "Pr(>F)"]
    assert list(test.index) == ["a", "g", "Residual"]
    assert list(test["Df"]) == [1, 2, 20]
    assert np.isnan(test.loc["Residual", "F"]) and np.isnan(test.loc["Residual", "Pr(>F)"])
    assert list(fit(tables, permutations=99).test.index) == ["Model", "Residual"]
    assert fit(tables).test is None


def test_the_same_results_for_any_thread_count(tables):
    one = fit(tables, permutations=199, threads=1)
    many = fit(tables, permutations=199, threads=7)
    np.testing.assert_array_equal(one.species.to_numpy(), many.species.to_numpy())
    assert one.summary() == many.summary()


def test_a_column_left_out_is_a_warning(tables):
    species, env = tables
    env = env[["a", "b"]].assign(c=lambda e: e["a"] + e["b"])
    with pytest.warns(UserWarning, match=re.escape('env: "c" is a linear combination of the variables before it')):
        result = ss.rda(species, env)
    assert result.left_out == ["c"]

"""Every argument is honoured or refused: what the pipeline does not do
yet is a ValueError naming the argument, never ignored."""

import re

import numpy as np
import pytest

import speciesscores as ss


def fit(tables, **options):
    species, env = tables
    return ss.rda(species, env[["a", "g"]], **options)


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

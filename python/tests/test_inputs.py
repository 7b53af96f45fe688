"""What the tables may be: each form gives the result of the plain one, and
each fault is a ValueError naming its place."""

import re

import numpy as np
import pandas as pd
import pytest

import speciesscores as ss


def same_fit(a, b):
    np.testing.assert_array_equal(a.species.to_numpy(), b.species.to_numpy())
    np.testing.assert_array_equal(a.sites.to_numpy(), b.sites.to_numpy())
    assert a.summary() == b.summary()


def test_a_named_index_names_the_sites(tables):
    species, env = tables
    fit = ss.rda(species, env[["a", "g"]])
    assert fit.sites.index.equals(env.index) and fit.sites.index.name == "site"
    assert list(fit.species.index) == list(species.columns)
    # A default index names no sites: the tables are then taken in order.
    plain = ss.rda(species.reset_index(drop=True), env[["a", "g"]].iloc[::-1].reset_index(drop=True).iloc[::-1])
    assert isinstance(plain.sites.index, pd.RangeIndex)


@pytest.mark.parametrize(
    "name, change",
    [
        ("categorical, categories in another order",
         lambda e: e.assign(g=pd.Categorical(e["g"], categories=["wet", "Mesic", "dry"]))),
        ("string dtype", lambda e: e.assign(g=e["g"].astype("string"))),
    ],
)
def test_forms_of_the_explanatory_table(tables, name, change):
    species, env = tables
    env = env[["a", "g", "code"]]
    same_fit(ss.rda(species, change(env)), ss.rda(species, env))


def test_factor_levels_are_in_byte_order(tables):
    species, env = tables
    fit = ss.rda(species, env[["g"]].astype("category"))
    assert list(fit.centroids.index) == ["g:Mesic", "g:dry", "g:wet"]
    assert list(fit.biplot.index) == ["g:dry", "g:wet"]  # the first level is the reference


def test_an_integer_column_is_the_numbers_it_holds(tables):
    species, env = tables
    as_float = env[["code", "a"]].astype({"code": np.float64})
    same_fit(ss.rda(species, env[["code", "a"]]), ss.rda(species, as_float))
    # As a factor, its levels are its numbers as written.
    fit = ss.rda(species, env[["code"]], factors=["code"])
    assert list(fit.centroids.index) == ["code:1", "code:2", "code:3", "code:4"]


@pytest.mark.parametrize(
    "name, layout",
    [
        ("Fortran order", lambda y: np.asfortranarray(y)),
        ("C order", lambda y: np.ascontiguousarray(y)),
        ("a non-contiguous slice", lambda y: np.repeat(y, 2, axis=1)[::-1, ::2][::-1]),
        ("int32", lambda y: y.astype(np.int32)),
        ("float32", lambda y: y.astype(np.float32)),
        ("float16", lambda y: y.astype(np.float16)),
        ("big-endian", lambda y: y.astype(">f8")),
    ],
)
def test_arrays_of_any_layout_give_the_same_doubles(tables, name, layout):
    species, env = tables
    y = species.to_numpy()
    expected = ss.rda(y.astype(np.float64), env[["a", "b"]].to_numpy())
    got = ss.rda(layout(y), env[["a", "b"]].to_numpy())
    same_fit(got, expected)
    assert list(got.species.index) == [str(j) for j in range(1, y.shape[1] + 1)]
    assert list(got.sites.index) == [str(i) for i in range(1, y.shape[0] + 1)]
    assert list(ss.species_scores(layout(y), got.sites.to_numpy()).columns)[:2] == ["axis1", "axis2"]


def test_a_frame_of_mixed_numeric_dtypes_is_read_column_by_column(tables):
    species, env = tables
    mixed = species.astype({"Sp02": np.float32, "Sp03": np.uint8, "Sp04": "Int64"})
    same_fit(ss.rda(mixed, env[["a"]]), ss.rda(species.astype(np.float64), env[["a"]]))


def with_nan(frame, row, column):
    frame = frame.astype({column: np.float64})
    frame.iloc[row, frame.columns.get_loc(column)] = np.nan
    return frame


def refused(call, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        call()


def swapped(env):
    return env.iloc[[1, 0] + list(range(2, len(env)))]


FAULTS = [
    ("NaN in species", lambda y, e: ss.rda(with_nan(y.rename(columns={"Sp04": "Vaccviti"}), 2, "Vaccviti"), e),
     "species: row 3, column 'Vaccviti': NaN where a number belongs"),
    ("the first of two NaN in reading order",
     lambda y, e: ss.rda(with_nan(with_nan(y, 5, "Sp01"), 4, "Sp09"), e),
     "species: row 5, column 'Sp09': NaN where a number belongs"),
    ("inf in species", lambda y, e: ss.species_scores(y.replace(0, np.inf), e[["a"]]),
     "inf where a number belongs"),
    ("NaN in env", lambda y, e: ss.rda(y, with_nan(e, 6, "b")),
     "env: row 7, column 'b': NaN where a number belongs"),
    ("NaN in an array", lambda y, e: ss.rda(with_nan(y, 1, "Sp02").to_numpy(), e),
     "species: row 2, column '2': NaN where a number belongs"),
    ("a missing level", lambda y, e: ss.rda(y, e.assign(g=e["g"].where(e.index != "plot04"))),
     "env: row 4, column 'g': a missing value where a value belongs"),
    ("numbers in text", lambda y, e: ss.rda(y, e.assign(b=e["b"].map(repr))),
     "env: column 'b' holds numbers written as text; convert it"),
    ("sites in another order", lambda y, e: ss.rda(y, swapped(e)),
     "env: row 1 is site 'plot02' where species has 'plot01': the tables list their sites in different orders"),
    ("other sites", lambda y, e: ss.species_scores(y, e[["a", "b"]].rename(index={"plot03": "plot3"})),
     "fitted: row 3 is site 'plot3' where species has 'plot03': the tables hold different sites"),
    ("other counts", lambda y, e: ss.rda(y, e.iloc[:-1]), "species has 24 sites, env has 23"),
    ("one site", lambda y, e: ss.rda(y.iloc[:1], e.iloc[:1]), "species and env have 1 site; the scores need at least 2"),
    ("a text column of species", lambda y, e: ss.rda(y.assign(Sp01="x"), e),
     "species: column 'Sp01' is not numeric (dtype object)"),
    ("duplicate species", lambda y, e: ss.rda(y.set_axis(["A", "B", "A"] + list(y.columns[3:]), axis=1), e),
     "species: the species 'A' names columns 1 and 3; names must differ"),
    ("a factor of one level", lambda y, e: ss.rda(y, e.assign(g="wet")),
     "env: the factor \"g\" has one level; it explains nothing"),
    ("a factor named that is not there", lambda y, e: ss.rda(y, e, factors=["G"]),
     "factors: there is no column 'G' in env"),
]


@pytest.mark.parametrize("name, call, message", FAULTS, ids=[f[0] for f in FAULTS])
def test_faults_are_refused_with_their_place(tables, name, call, message):
    species, env = tables
    refused(lambda: call(species, env[["a", "b", "g"]]), message)


def test_the_first_fault_of_a_table_copied_by_many_threads(tables):
    rng = np.random.default_rng(4)
    y = rng.poisson(3, (600, 1000)).astype(np.float64)
    y[11, 5] = np.inf
    y[10, 900] = np.nan
    env = rng.normal(size=(600, 2))
    refused(lambda: ss.rda(y, env, threads=8), "species: row 11, column '901': NaN where a number belongs")


def same_scores(a, b):
    np.testing.assert_array_equal(a.species.to_numpy(), b.species.to_numpy())
    np.testing.assert_array_equal(a.sites.to_numpy(), b.sites.to_numpy())
    assert a.test.equals(b.test) if a.test is not None else b.test is None


@pytest.mark.parametrize(
    "name, codes",
    [
        ("an array", lambda e: e["code"].to_numpy()),
        ("a Series of the sites", lambda e: e["code"]),
        ("a list of texts", lambda e: [f"block {c}" for c in e["code"]]),
        ("a categorical Series", lambda e: e["code"].astype("category")),
    ],
)
def test_blocks_given_as_codes_are_the_column_named(tables, name, codes):
    species, env = tables
    test = {"permutations": 199, "within": "series", "by": "margin"}
    named = ss.rda(species, env[["a", "g", "code"]], blocks="code", **test)
    given = ss.rda(species, env[["a", "g"]], blocks=codes(env), **test)
    same_fit(given, named)
    # The blocks restrict the test: free permutations give another p.
    assert ss.rda(species, env[["a", "g"]], **test).summary()["test"] != named.summary()["test"]


def test_a_condition_of_env_is_a_covariable(tables):
    species, env = tables
    test = {"permutations": 99, "by": "terms"}
    by_name = ss.rda(species, env[["b", "a", "g"]], condition="b", **test)
    same_fit(ss.rda(species, env[["a", "g"]], covariables=env[["b"]], **test), by_name)
    # An array's columns are Z1, Z2, ...
    as_array = ss.rda(species, env[["a", "g"]], covariables=env[["b"]].to_numpy(), **test)
    same_scores(as_array, by_name)
    assert as_array.summary()["conditions"] == ["Z1"]
    # The blocks may be a covariable, which stays in the model.
    blocked = ss.rda(species, env[["a", "g"]], covariables=env[["b", "code"]], factors="code", blocks="code",
                     permutations=99)
    assert blocked.summary()["conditions"] == ["b", "code:2", "code:3", "code:4"]


def test_given_distances_are_the_distances_computed(tables):
    species, env = tables
    y = species.to_numpy(dtype=np.float64)
    d = np.sqrt(((y[:, None, :] - y[None, :, :]) ** 2).sum(axis=2))
    computed = ss.dbrda(species, env[["a", "g"]], distance="euclidean")
    frame = ss.dbrda(None, env[["a", "g"]], distances=pd.DataFrame(d, index=species.index, columns=species.index))
    array = ss.dbrda(species, env[["a", "g"]], distances=d)
    np.testing.assert_allclose(frame.sites.to_numpy(), computed.sites.to_numpy(), rtol=0, atol=1e-12)
    np.testing.assert_array_equal(array.sites.to_numpy(), frame.sites.to_numpy())
    assert frame.sites.index.equals(species.index) and array.sites.index.equals(species.index)
    assert frame.species.empty and list(array.species.index) == list(species.columns)
    # Euclidean distances give the RDA's eigenvalues.
    np.testing.assert_allclose(computed.eigenvalues.to_numpy(), ss.rda(species, env[["a", "g"]]).eigenvalues,
                               rtol=1e-12)
    assert computed.summary()["distance"] == "euclidean" and frame.summary()["distance"] == "given"

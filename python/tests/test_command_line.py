"""The package gives the command line's doubles for the same tables and
options: species scores, fitted site scores and the summary."""

import json

import numpy as np
import pandas as pd
import pytest

import speciesscores as ss


def read_csv(path):
    # round_trip: each double read back to its bits.
    return pd.read_csv(path, index_col=0, float_precision="round_trip")


def same_doubles(ours, theirs):
    assert list(map(str, ours.index)) == list(map(str, theirs.index))
    assert list(ours.columns) == list(theirs.columns)
    np.testing.assert_array_equal(ours.to_numpy(), theirs.to_numpy())


def shared_permutations(n, count=49, seed=5):
    rng = np.random.default_rng(seed)
    return np.array([rng.permutation(n) + 1 for _ in range(count)])


# name, the env columns, rda() options, the command line's options
CASES = [
    ("numeric", ["a", "b"], {}, []),
    ("factors", ["a", "g", "code"], {"factors": ["code"]}, ["--factor", "code"]),
    ("hellinger", ["b", "g"], {"transform": "hellinger"}, ["--transform", "hellinger"]),
    ("by margin", ["a", "b", "g"], {"permutations": 199, "by": "margin", "seed": 7},
     ["--permutations", "199", "--by", "margin", "--seed", "7"]),
    ("shared permutations", ["a", "g"], {"permutations": "matrix"}, ["--permutations", "matrix"]),
    ("partial model", ["a", "b", "g"], {"condition": ["g", "a"], "permutations": 99, "by": "margin"},
     ["--condition", "g,a", "--permutations", "99", "--by", "margin"]),
    ("by terms", ["b", "g", "a"], {"permutations": 199, "by": "terms", "seed": 3},
     ["--permutations", "199", "--by", "terms", "--seed", "3"]),
    ("by axis", ["a", "b", "g"], {"permutations": 199, "by": "axis", "cutoff": 0.3},
     ["--permutations", "199", "--by", "axis", "--axis-cutoff", "0.3"]),
    # Four blocks of six sites, each a series of six: 6^4 permutations,
    # every one used.
    ("blocks + series by complete enumeration", ["a", "g", "code"],
     {"permutations": 1999, "blocks": "code", "within": "series", "condition": "g"},
     ["--permutations", "1999", "--blocks", "code", "--within", "series", "--condition", "g"]),
    ("plots in series, grids mirrored", ["a", "b", "code"],
     {"permutations": 99, "plots": "code", "plots_permute": "series", "within": ("grid", 2, 3), "mirror": True},
     ["--permutations", "99", "--plots", "code", "--plots-permute", "series", "--within", "grid:2:3", "--mirror"]),
    ("a covariables table", ["a", "g"], {"covariables": ["b", "code"], "factors": ["code"], "permutations": 99},
     ["--covariables", "table", "--factor", "code", "--permutations", "99"]),
    ("scaled and flipped", ["a", "b", "g"], {"scale": True, "flip": [1, 3], "transform": "chord"},
     ["--scale", "--flip", "1,3", "--transform", "chord"]),
]


@pytest.mark.parametrize("name, columns, options, flags", CASES, ids=[c[0] for c in CASES])
def test_rda_gives_the_command_lines_doubles(run_program, tmp_path, tables, name, columns, options, flags):
    species, env = tables
    env = env[columns]
    options, flags = dict(options), list(flags)
    if options.get("permutations") == "matrix":
        matrix = shared_permutations(len(species))
        options["permutations"] = matrix
        np.savetxt(tmp_path / "perms.txt", matrix, fmt="%d")
        flags[flags.index("matrix")] = tmp_path / "perms.txt"
    inputs = {"-s": ("species", species), "-e": ("env", env)}
    if "covariables" in options:
        covariables = tables[1][options["covariables"]]
        options["covariables"] = covariables
        inputs["--covariables"] = ("covariables", covariables)
        del flags[flags.index("table") - 1: flags.index("table") + 1]
    fit = ss.rda(species, env, **options)
    run_program(inputs, "-o", tmp_path / "scores.csv",
                "--site-scores", tmp_path / "sites.csv", "--summary", tmp_path / "summary.json", *flags)
    same_doubles(fit.species, read_csv(tmp_path / "scores.csv"))
    same_doubles(fit.sites, read_csv(tmp_path / "sites.csv"))
    summary = json.loads((tmp_path / "summary.json").read_text())
    ours = fit.summary()
    if "file" in summary.get("test", {}):
        # The file's name against the argument's.
        assert ours["test"].pop("file") == "permutations"
        summary["test"].pop("file")
    assert ours == summary
    if "test" in summary:
        rows = summary["test"]["rows"]
        assert list(fit.test.index) == ["Model" if r["term"] == "model" else r["term"] for r in rows]
        assert list(fit.test["Pr(>F)"].fillna(-1)) == [-1 if r["p"] is None else r["p"] for r in rows]
        assert fit.test.attrs["permutations"] == summary["test"]["permutations"]
    if name.endswith("complete enumeration"):
        assert summary["test"]["complete"] and summary["test"]["permutations"] == 6**4 - 1


# name, the env columns, dbrda() options, the command line's options
DB_CASES = [
    ("bray", ["a", "g"], {}, ["--distance", "bray"]),
    ("binary jaccard of hellinger, square roots, Lingoes", ["a", "b"],
     {"distance": "jaccard", "binary": True, "transform": "hellinger", "sqrt_distances": True, "add": "lingoes"},
     ["--distance", "jaccard", "--binary", "--transform", "hellinger", "--sqrt-distances", "--add", "lingoes"]),
    ("given distances beside the species, Cailliez", ["a", "g", "code"],
     {"distances": "matrix", "factors": "code", "add": "cailliez"},
     ["--distances", "matrix", "--factor", "code", "--add", "cailliez"]),
    ("given distances alone", ["b", "g"], {"distances": "matrix", "species": None}, ["--distances", "matrix"]),
    ("bray tested by terms", ["a", "g"], {"permutations": 199, "by": "terms", "seed": 5},
     ["--distance", "bray", "--permutations", "199", "--by", "terms", "--seed", "5"]),
    ("bray tested by axis with a cutoff", ["a", "b", "g"], {"permutations": 99, "by": "axis", "cutoff": 0.5},
     ["--distance", "bray", "--permutations", "99", "--by", "axis", "--axis-cutoff", "0.5"]),
]


def manhattan(species):
    y = species.to_numpy(dtype=np.float64)
    d = np.abs(y[:, None, :] - y[None, :, :]).sum(axis=2)
    return pd.DataFrame(d, index=species.index, columns=species.index)


@pytest.mark.parametrize("name, columns, options, flags", DB_CASES, ids=[c[0] for c in DB_CASES])
def test_dbrda_gives_the_command_lines_doubles(run_program, tmp_path, tables, name, columns, options, flags):
    species, env = tables
    env = env[columns]
    options, flags = dict(options), list(flags)
    inputs = {"-e": ("env", env)}
    with_species = options.pop("species", species) is not None
    if with_species:
        inputs["-s"] = ("species", species)
        flags += ["-o", tmp_path / "scores.csv"]
    if options.get("distances") == "matrix":
        options["distances"] = manhattan(species)
        inputs["--distances"] = ("distances", options["distances"])
        del flags[flags.index("matrix") - 1: flags.index("matrix") + 1]
    fit = ss.dbrda(species if with_species else None, env, **options)
    run_program(inputs, "--site-scores", tmp_path / "sites.csv", "--summary", tmp_path / "summary.json", *flags)
    same_doubles(fit.sites, read_csv(tmp_path / "sites.csv"))
    assert list(fit.sites.columns)[:2] == ["dbRDA1", "dbRDA2"]
    if with_species:
        same_doubles(fit.species, read_csv(tmp_path / "scores.csv"))
    else:
        assert fit.species.shape == (0, fit.sites.shape[1])
    assert fit.summary() == json.loads((tmp_path / "summary.json").read_text())
    assert (fit.test is None) == ("permutations" not in options)


@pytest.mark.parametrize("source", ["rda", "canoco3", "canoco4"])
def test_species_scores_give_the_command_lines_doubles(run_program, tmp_path, tables, source):
    species, env = tables
    fitted = ss.rda(species, env[["a", "b", "g"]]).sites
    scores = ss.species_scores(species, fitted, source=source)
    run_program({"-s": ("species", species), "-f": ("fitted", fitted)}, "--source", source,
                "-o", tmp_path / "scores.csv")
    same_doubles(scores, read_csv(tmp_path / "scores.csv"))

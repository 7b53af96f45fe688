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
    fit = ss.rda(species, env, **options)
    run_program({"-s": ("species", species), "-e": ("env", env)}, "-o", tmp_path / "scores.csv",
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


@pytest.mark.parametrize("source", ["rda", "canoco3", "canoco4"])
def test_species_scores_give_the_command_lines_doubles(run_program, tmp_path, tables, source):
    species, env = tables
    fitted = ss.rda(species, env[["a", "b", "g"]]).sites
    scores = ss.species_scores(species, fitted, source=source)
    run_program({"-s": ("species", species), "-f": ("fitted", fitted)}, "--source", source,
                "-o", tmp_path / "scores.csv")
    same_doubles(scores, read_csv(tmp_path / "scores.csv"))

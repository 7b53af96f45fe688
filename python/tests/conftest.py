import os
import subprocess

import numpy as np
import pandas as pd
import pytest


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("SPECIES_SCORES_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("SPECIES_SCORES_PROGRAM must name the built species-scores program")
    return path


@pytest.fixture
def run_program(program, tmp_path):
    """Runs the program on the tables, written as pandas writes them, and
    gives back the paths of its outputs."""

    def run(tables, *options):
        args = [program]
        for flag, (name, frame) in tables.items():
            path = tmp_path / f"{name}.csv"
            frame.to_csv(path)
            args += [flag, str(path)]
        done = subprocess.run(args + [str(o) for o in options], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done

    return run


def community(n=24, p=9, seed=11):
    """Abundances along two gradients and a factor of three levels, with
    site and species names as a survey names them."""
    rng = np.random.default_rng(seed)
    sites = pd.Index([f"plot{i:02d}" for i in range(1, n + 1)], name="site")
    a = np.linspace(-1.0, 1.0, n) + rng.normal(0, 0.3, n)
    b = rng.normal(0, 1, n)
    g = np.array(["wet", "dry", "Mesic"])[np.arange(n) % 3]
    optimum = rng.uniform(-1, 1, p)
    mean = 6 * np.exp(-((a[:, None] - optimum[None, :]) ** 2)) + 0.5 * (g == "wet")[:, None] * np.arange(p) / p
    y = rng.poisson(mean + 0.2 * np.abs(b)[:, None])
    y[:, 0] += 1  # no site without any species
    species = pd.DataFrame(y, index=sites, columns=[f"Sp{j:02d}" for j in range(1, p + 1)])
    env = pd.DataFrame({"a": a, "b": b, "g": g, "code": (np.arange(n) % 4) + 1}, index=sites)
    return species, env


@pytest.fixture
def tables():
    return community()

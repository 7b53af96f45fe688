"""The result beyond its tables: scikit-bio's ordination, the plot, and
Ctrl-C during a long test."""

import io
import os
import signal
import threading

import numpy as np
import pandas as pd
import pytest

import speciesscores as ss


def test_to_skbio_holds_this_programs_scores(tables):
    skbio = pytest.importorskip("skbio")
    species, env = tables
    fit = ss.rda(species, env[["a", "b", "g"]])
    ordination = fit.to_skbio()
    assert isinstance(ordination, skbio.OrdinationResults)
    pd.testing.assert_series_equal(ordination.eigvals, fit.eigenvalues, check_exact=True)
    pd.testing.assert_frame_equal(ordination.samples, fit.sites, check_exact=True)
    pd.testing.assert_frame_equal(ordination.features, fit.species, check_exact=True)
    pd.testing.assert_frame_equal(ordination.biplot_scores, fit.biplot, check_exact=True)
    text = io.StringIO()
    ordination.write(text, format="ordination")
    back = skbio.OrdinationResults.read(io.StringIO(text.getvalue()), format="ordination")
    np.testing.assert_allclose(back.samples.to_numpy(), fit.sites.to_numpy(), rtol=1e-12)
    assert list(back.features.index) == list(fit.species.index)


def test_the_plot_draws_the_svgs_layout(tables):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    species, env = tables
    fit = ss.rda(species, env[["a", "b", "g"]])
    ax = fit.plot()
    texts = {t.get_text() for t in ax.texts}
    assert {"RDA1", "RDA2", "Biplot of species and env (standard RDA)"} <= texts
    assert set(species.columns) <= texts and {"a", "b", "g:wet"} <= texts
    ax.figure.savefig(io.BytesIO(), format="png")
    plt.close(ax.figure)
    with pytest.raises(ValueError, match="there is no axis 9"):
        fit.plot(axes=(1, 9))


def test_ctrl_c_stops_a_long_test(tables):
    rng = np.random.default_rng(2)
    species = pd.DataFrame(rng.poisson(4, (300, 400)).astype(np.float64))
    env = pd.DataFrame(rng.normal(size=(300, 10)), columns=[f"x{i}" for i in range(10)])
    started, done = threading.Event(), threading.Event()

    def interrupt():
        started.wait()
        # Into the permutations; never after the call, where the signal
        # would reach the test run itself.
        if not done.wait(0.2):
            os.kill(os.getpid(), signal.SIGINT)

    # Python's own Ctrl-C, even where the run was started with SIGINT
    # ignored (a shell's background job).
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            started.set()
            try:
                ss.rda(species, env, permutations=99_999, threads=2)
            finally:
                done.set()
    finally:
        sender.join()
        signal.signal(signal.SIGINT, previous)

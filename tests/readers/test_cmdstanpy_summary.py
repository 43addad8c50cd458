"""CmdStanPy's summary() and diagnose() with build/cmdstan as the CmdStan
folder: they run our stansummary and diagnose on 4-chain fits of both
programs, and their figures agree with the draws and with ArviZ.

Runs under the virtual environment that scripts/install-deps.sh makes
(.deps/readers, with cmdstanpy and arviz).
"""
import re
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness import BUILD, EXAMPLES  # noqa: E402

with warnings.catch_warnings():
    # arviz announces its own refactor on import; that says nothing of ours.
    warnings.simplefilter("ignore")
    import arviz
    import cmdstanpy

PROGRAMS = {"trelvane": "assay", "trelvane_star": "assay_star"}
CHAINS, DRAWS = 4, 200
# stansummary's CSV file holds 6 significant digits unless told otherwise.
PRINTED = 5e-6


def model_columns(fit):
    return [n for n in fit.column_names if not n.endswith("__")]


def chains_of(fit, name):
    """Draws of one column as ArviZ takes them: chains x draws."""
    return fit.draws()[:, :, fit.column_names.index(name)].T


def tail_ess_rules_differ(x):
    """Whether Stan's tail ESS and ArviZ's follow different rules here.

    Stan marks the upper tail as the draws at or above the 95% quantile,
    ArviZ as those not at or below it: they differ when draws are tied at
    that quantile (logprior varies in its eighth digit only). And when some
    half chain lies wholly on one side of a tail's quantile, Stan takes that
    half chain's autocovariance as NaN and returns half the draw count,
    where ArviZ counts the half chain as uncorrelated."""
    half = x.shape[1] // 2
    split = np.vstack([x[:, :half], x[:, -half:]])
    q95 = np.quantile(split, 0.95)
    if np.any(split == q95):
        return True
    for indicator in (split <= np.quantile(split, 0.05), split >= q95):
        if any(row.all() or not row.any() for row in indicator):
            return True
    return False


class CmdStanPySummary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cmdstanpy.set_cmdstan_path(str(BUILD / "cmdstan"))
        cls._tmp = tempfile.TemporaryDirectory()
        cls.fits = {}
        for program, data in PROGRAMS.items():
            model = cmdstanpy.CmdStanModel(exe_file=str(BUILD / program))
            cls.fits[program] = model.sample(
                data=str(EXAMPLES / f"{data}.json"), chains=CHAINS,
                iter_warmup=DRAWS, iter_sampling=DRAWS, seed=11, inits=0.5,
                output_dir=cls._tmp.name, show_progress=False)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_summary_agrees_with_the_draws_and_arviz(self):
        for program, fit in self.fits.items():
            with self.subTest(program):
                summary = fit.summary()
                names = model_columns(fit)
                self.assertEqual(list(summary.index), ["lp__", *names])
                self.assertEqual(list(summary.columns), [
                    "Mean", "MCSE", "StdDev", "MAD", "5%", "50%", "95%",
                    "ESS_bulk", "ESS_tail", "R_hat"])
                draws = fit.draws_pd()
                np.testing.assert_allclose(summary["Mean"],
                                           draws[summary.index].mean(),
                                           rtol=PRINTED, atol=0)
                np.testing.assert_allclose(summary["StdDev"],
                                           draws[summary.index].std(),
                                           rtol=PRINTED, atol=0)
                tail_compared = 0
                for name in names:
                    x = chains_of(fit, name)
                    row = summary.loc[name]
                    self.assertAlmostEqual(row["R_hat"], float(arviz.rhat(x)),
                                           delta=PRINTED * row["R_hat"], msg=name)
                    bulk = float(arviz.ess(x, method="bulk"))
                    self.assertAlmostEqual(row["ESS_bulk"], bulk,
                                           delta=PRINTED * bulk, msg=name)
                    if not tail_ess_rules_differ(x):
                        tail = float(arviz.ess(x, method="tail"))
                        self.assertAlmostEqual(row["ESS_tail"], tail,
                                               delta=PRINTED * tail, msg=name)
                        tail_compared += 1
                self.assertGreater(tail_compared, len(names) // 2)

    def test_percentiles_and_sig_figs(self):
        for program, fit in self.fits.items():
            with self.subTest(program):
                summary = fit.summary(percentiles=(1, 50, 99), sig_figs=3)
                self.assertEqual(list(summary.columns[4:7]), ["1%", "50%", "99%"])
                draws = fit.draws_pd()[summary.index]
                for q in (1, 50, 99):
                    np.testing.assert_allclose(summary[f"{q}%"],
                                               np.percentile(draws, q, axis=0),
                                               rtol=5e-3, atol=0)
                values = summary.to_numpy().ravel()
                values = values[~np.isnan(values)]
                np.testing.assert_array_equal(
                    values, [float(f"{v:.3g}") for v in values])

    def test_diagnose_reports_what_the_draws_show(self):
        for program, fit in self.fits.items():
            with self.subTest(program):
                text = fit.diagnose()
                self.assertTrue(text.endswith("\n") and "Diagnosis complete" in text)
                divergent = int(fit.method_variables()["divergent__"].sum())
                self.assertIn("No divergent transitions." if divergent == 0 else
                              f"{divergent} of {CHAINS * DRAWS} transitions", text)
                # The outputs it flags are those ArviZ puts above 1.01 too.
                listed = re.search(r"Split R-hat is above 1\.01 for:\n  (.*)\n", text)
                flagged = listed.group(1).split(", ") if listed else []
                expected = [n for n in model_columns(fit)
                            if float(arviz.rhat(chains_of(fit, n))) > 1.01499]
                self.assertEqual(flagged, expected)


if __name__ == "__main__":
    unittest.main()

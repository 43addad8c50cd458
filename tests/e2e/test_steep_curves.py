"""Runs that reach steep curves, where (x / beta.3)^(-beta.4) overflows at the
assay's lowest levels: the gradient stays finite there, so the methods that
follow it from random starts complete."""
import math
import unittest

from harness import EXAMPLES, ProgramTest, read_csv, run

DATA = EXAMPLES / "assay.json"
STEEP = {"beta": [0.05, 2.4, 35, 400], "alpha": 0.8, "sigma": 0.04}


class GradientAtASteepCurve(ProgramTest):
    def log_prob(self, program, data):
        params = self.write_json("steep.json", STEEP)
        out = self.tmp / "lp.csv"
        result = run(program, "log_prob", f"constrained_params={params}",
                     "data", f"file={data}", "output", f"file={out}",
                     "sig_figs=12")
        self.assertExitOk(result)
        _, header, rows = read_csv(out)
        return dict(zip(header, rows[0]))

    def test_finite_for_both_programs(self):
        for program, data in (("trelvane", DATA),
                              ("trelvane_star", EXAMPLES / "assay_star.json")):
            with self.subTest(program):
                row = self.log_prob(program, data)
                self.assertTrue(all(math.isfinite(v) for v in row.values()), row)

    def test_values_of_the_steep_coefficients(self):
        # Every level lies so far from beta.3 on so steep a curve that the
        # likelihood no longer moves with beta.3 or beta.4: what is left is
        # the Jacobian's 1 less the prior's beta^2 / 10^6.
        row = self.log_prob("trelvane", DATA)
        self.assertAlmostEqual(row["g_beta.3"], 0.998775, delta=1e-5)
        self.assertAlmostEqual(row["g_beta.4"], 0.84, delta=1e-5)


class RandomStartsComplete(ProgramTest):
    """Seeds on which ADVI and optimisation with the Jacobian used to stop
    with a non-finite gradient ("gradient calculation failed", "dropped
    evaluations has reached its maximum", "Non-finite gradient")."""

    SEEDS = (1, 3, 7, 14)
    METHODS = {
        "meanfield": ("variational", "algorithm=meanfield"),
        "fullrank": ("variational", "algorithm=fullrank"),
        "optimize jacobian=1": ("optimize", "jacobian=1"),
    }

    def test_each_method_completes(self):
        for label, method in self.METHODS.items():
            for seed in self.SEEDS:
                with self.subTest(method=label, seed=seed):
                    out = self.tmp / f"{seed}.csv"
                    result = run("trelvane", *method, "data", f"file={DATA}",
                                 "random", f"seed={seed}", "output",
                                 f"file={out}", "refresh=0")
                    self.assertExitOk(result)
                    _, header, rows = read_csv(out)
                    estimate = rows[0]
                    self.assertTrue(all(math.isfinite(v) for v in estimate))


if __name__ == "__main__":
    unittest.main()

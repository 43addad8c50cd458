"""End to end: trelvane fitted to the simulated assay, and its data errors."""
import json
import math
import unittest

from harness import EXAMPLES, ProgramTest, column, mean, quantile, read_csv, run

SAMPLER_COLUMNS = ["lp__", "accept_stat__", "stepsize__", "treedepth__",
                   "n_leapfrog__", "divergent__", "energy__"]


def model_columns(n):
    return (["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"]
            + [f"theta.{k}" for k in range(1, 7)]
            + [f"gx.{i}" for i in range(1, n + 1)]
            + ["A", "logprior", "loglik", "logpost"])


class SampleAssay(ProgramTest):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls._out = tempfile.TemporaryDirectory()
        cls.csv = f"{cls._out.name}/fit.csv"
        cls.result = run("trelvane", "sample", "data", f"file={EXAMPLES}/assay.json",
                         "random", "seed=20261214", "output", f"file={cls.csv}",
                         "refresh=0")
        cls.truth = json.loads((EXAMPLES / "truth.json").read_text())

    @classmethod
    def tearDownClass(cls):
        cls._out.cleanup()

    def test_exits_zero_with_columns_in_order(self):
        self.assertExitOk(self.result)
        comments, header, rows = read_csv(self.csv)
        self.assertEqual(header, SAMPLER_COLUMNS + model_columns(24))
        self.assertEqual(len(rows), 1000)
        self.assertTrue(all(len(r) == len(header) for r in rows))
        text = "\n".join(comments)
        for expected in ("# model = trelvane_model", "# Adaptation terminated",
                         "# stanc_version = stanc3 v2.40.0", "Elapsed Time"):
            self.assertIn(expected, text)

    def test_posterior_covers_true_values(self):
        _, header, rows = read_csv(self.csv)
        truth = {f"beta.{k + 1}": b for k, b in enumerate(self.truth["beta"])}
        truth.update(alpha=self.truth["alpha"], sigma=self.truth["sigma"])
        for name, value in truth.items():
            draws = column(header, rows, name)
            # The assay's true beta.1 lies 2.4 posterior sds below the mean,
            # at the edge of a 99% interval, where a chain's quantile falls
            # either side of it by chance; 99.8% is clear of that.
            lo, hi = quantile(draws, 0.001), quantile(draws, 0.999)
            self.assertTrue(lo <= value <= hi, f"{name}={value} outside [{lo}, {hi}]")

    def test_generated_quantities_add_up(self):
        _, header, rows = read_csv(self.csv)
        for prior, lik, post in zip(column(header, rows, "logprior"),
                                    column(header, rows, "loglik"),
                                    column(header, rows, "logpost")):
            self.assertAlmostEqual(prior + lik, post, delta=1e-4 * max(1, abs(post)))


class DataErrors(ProgramTest):
    """Bad data files end the run with the model's located message."""

    CASES = [
        ("no N", {"x": [1.0], "y": [1.0]},
         "Exception: variable does not exist; processing stage=data initialization; "
         "variable name=N; base type=int (in 'trelvane.stan', line 7, column 2 to column 8)"),
        ("negative N", {"N": -1},
         "Exception: Found negative dimension size in variable declaration; variable=x; "
         "dimension size expression=N; expression value=-1 "
         "(in 'trelvane.stan', line 8, column 9 to column 10)"),
        ("short x", {"N": 3, "x": [1.0, 2.0], "y": [1.0, 2.0, 3.0]},
         "Exception: mismatch in dimension declared and found in context; "
         "processing stage=data initialization; variable name=x; position=0; "
         "dims declared=(3); dims found=(2) "
         "(in 'trelvane.stan', line 8, column 2 to column 17)"),
    ]

    def test_bad_data_exits_one_with_located_message(self):
        for label, data, message in self.CASES:
            with self.subTest(label):
                path = self.write_json("data.json", data)
                out = self.tmp / "out.csv"
                result = run("trelvane", "sample", "data", f"file={path}",
                             "output", f"file={out}")
                self.assertEqual(result.returncode, 1, result.stdout[-2000:])
                self.assertIn(message, result.stderr)


class LogProb(ProgramTest):
    """The log_prob method's gradient agrees with differences of its lp__."""

    def lp_and_grad(self, points, jacobian="true"):
        data = self.write_json("params.json", {"params_r": points})
        out = self.tmp / "lp.csv"
        result = run("trelvane", "log_prob", f"unconstrained_params={data}",
                     f"jacobian={jacobian}", "data", f"file={EXAMPLES}/assay.json",
                     "output", f"file={out}", "sig_figs=17")
        self.assertExitOk(result)
        return read_csv(out)

    def test_gradient_matches_finite_differences(self):
        u = [math.log(0.1), math.log(2.0), math.log(20.0), math.log(1.2), 0.3,
             math.log(0.05)]
        h = 1e-6
        points = [u]
        for k in range(6):
            for step in (h, -h):
                v = list(u)
                v[k] += step
                points.append(v)
        for jacobian in ("true", "false"):
            with self.subTest(jacobian=jacobian):
                _, header, rows = self.lp_and_grad(points, jacobian)
                self.assertEqual(header, ["lp__"] + [
                    f"g_{n}" for n in ("beta.1", "beta.2", "beta.3", "beta.4",
                                       "alpha", "sigma")])
                self.assertEqual(len(rows), len(points))
                for k in range(6):
                    fd = (rows[1 + 2 * k][0] - rows[2 + 2 * k][0]) / (2 * h)
                    self.assertAlmostEqual(rows[0][1 + k], fd,
                                           delta=1e-4 * max(1.0, abs(fd)))

    def test_stan_csv_draws_give_the_sampler_lp(self):
        fit = self.tmp / "fit.csv"
        result = run("trelvane", "sample", "num_warmup=30", "num_samples=20",
                     "save_warmup=1", "data", f"file={EXAMPLES}/assay.json",
                     "output", f"file={fit}", "refresh=0", "sig_figs=17")
        self.assertExitOk(result)
        _, header, rows = read_csv(fit)
        lines = fit.read_text().splitlines()
        # The warm-up rows alone, with no comment block after them.
        cut = self.tmp / "cut.csv"
        cut.write_text("\n".join(lines[:lines.index("# Adaptation terminated")]) + "\n")
        for draws, count in ((fit, 50), (cut, 30)):
            with self.subTest(draws.name):
                out = self.tmp / "lp.csv"
                result = run("trelvane", "log_prob", f"constrained_params={draws}",
                             "data", f"file={EXAMPLES}/assay.json",
                             "output", f"file={out}", "sig_figs=17")
                self.assertExitOk(result)
                _, lp_header, lp_rows = read_csv(out)
                self.assertEqual(len(lp_rows), count)  # warm-up rows included
                # Both are the log density with Jacobian, without constants.
                for given, got in zip(column(header, rows, "lp__"),
                                      column(lp_header, lp_rows, "lp__")):
                    self.assertAlmostEqual(got, given, delta=1e-8 * max(1, abs(given)))


if __name__ == "__main__":
    unittest.main()

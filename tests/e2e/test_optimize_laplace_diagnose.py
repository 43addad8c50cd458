"""End to end: optimize, laplace and diagnose on the simulated assay."""
import json
import math
import tempfile
import unittest
from pathlib import Path

from harness import EXAMPLES, ProgramTest, column, mean, quantile, read_csv, run, sd

DATA = EXAMPLES / "assay.json"
TRUTH = EXAMPLES / "truth.json"
PARAMS = ["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"]


def model_columns(n):
    return (PARAMS + [f"theta.{k}" for k in range(1, 7)]
            + [f"gx.{i}" for i in range(1, n + 1)]
            + ["A", "logprior", "loglik", "logpost"])


def unconstrain(values):
    """The model's unconstrained vector from a dict of the six parameters."""
    return ([math.log(values[f"beta.{k}"]) for k in range(1, 5)]
            + [math.log(values["alpha"] / (2 - values["alpha"])),
               math.log(values["sigma"])])


def truth_values():
    t = json.loads(TRUTH.read_text())
    values = {f"beta.{k + 1}": b for k, b in enumerate(t["beta"])}
    values.update(alpha=t["alpha"], sigma=t["sigma"])
    return values


def row_dict(header, row):
    return dict(zip(header, row))


class Runs(ProgramTest):
    """Runs shared by the tests of a class, made once in a scratch folder."""

    @classmethod
    def setUpClass(cls):
        cls._out = tempfile.TemporaryDirectory()
        cls.dir = Path(cls._out.name)

    @classmethod
    def tearDownClass(cls):
        cls._out.cleanup()

    @classmethod
    def optimize(cls, name, *args, init=TRUTH, refresh=0):
        csv = cls.dir / f"{name}.csv"
        result = run("trelvane", "optimize", *args, "data", f"file={DATA}",
                     f"init={init}", "random", "seed=4321",
                     "output", f"file={csv}", f"refresh={refresh}")
        return result, csv


class Optimize(Runs):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.runs = {alg: cls.optimize(alg, f"algorithm={alg}")
                    for alg in ("lbfgs", "bfgs", "newton")}
        cls.jacobian = cls.optimize("jacobian", "jacobian=true")
        cls.sample_csv = cls.dir / "sample.csv"
        cls.sample = run("trelvane", "sample", "data", f"file={DATA}",
                         "random", "seed=99", "output",
                         f"file={cls.sample_csv}", "refresh=0")

    def optimum(self, run_and_csv):
        result, csv = run_and_csv
        self.assertExitOk(result)
        _, header, rows = read_csv(csv)
        return row_dict(header, rows[-1])

    def test_writes_header_columns_and_one_row(self):
        for alg, (result, csv) in self.runs.items():
            with self.subTest(alg=alg):
                self.assertExitOk(result)
                comments, header, rows = read_csv(csv)
                self.assertEqual(header, ["lp__", "converged__"] + model_columns(24))
                self.assertEqual(len(rows), 1)
                self.assertEqual(len(rows[0]), len(header))
                text = "\n".join(comments)
                self.assertIn("# method = optimize", text)
                self.assertIn(f"#     algorithm = {alg}", text)
                self.assertIn("# model = trelvane_model", text)
                self.assertIn("Initial log joint probability", result.stdout)

    def test_algorithms_agree_on_the_mode(self):
        modes = {alg: self.optimum(r) for alg, r in self.runs.items()}
        ref = modes["lbfgs"]
        for alg in ("bfgs", "newton"):
            for name in PARAMS:
                with self.subTest(alg=alg, name=name):
                    self.assertAlmostEqual(modes[alg][name], ref[name],
                                           delta=1e-3 * abs(ref[name]))
            self.assertAlmostEqual(modes[alg]["lp__"], ref["lp__"], delta=1e-4)

    def test_jacobian_moves_the_optimum(self):
        plain, jac = self.optimum(self.runs["lbfgs"]), self.optimum(self.jacobian)
        # The log-Jacobian of sigma's transform, log(sigma), pulls sigma up.
        self.assertGreater(jac["sigma"], plain["sigma"] * 1.01)
        self.assertGreater(abs(jac["lp__"] - plain["lp__"]), 0.1)

    def test_optimum_is_near_posterior_median(self):
        self.assertExitOk(self.sample)
        _, header, rows = read_csv(self.sample_csv)
        mode = self.optimum(self.runs["lbfgs"])
        for name in PARAMS:
            draws = column(header, rows, name)
            with self.subTest(name=name):
                self.assertLess(abs(mode[name] - quantile(draws, 0.5)), 1.5 * sd(draws))

    def test_progress_follows_refresh(self):
        quiet = self.runs["lbfgs"][0].stdout
        loud, _ = self.optimize("loud", refresh=5)
        self.assertExitOk(loud)
        self.assertNotIn("||grad||", quiet)
        self.assertIn("||grad||", loud.stdout)
        self.assertIn("Optimization terminated normally", loud.stdout)

    def test_save_iterations_starts_at_init_and_ends_at_optimum(self):
        truth = truth_values()
        final = self.optimum(self.runs["lbfgs"])
        for alg in ("lbfgs", "newton"):
            with self.subTest(alg=alg):
                result, csv = self.optimize(f"iters_{alg}", f"algorithm={alg}",
                                            "save_iterations=true")
                self.assertExitOk(result)
                _, header, rows = read_csv(csv)
                self.assertGreater(len(rows), 2)
                first, last = row_dict(header, rows[0]), row_dict(header, rows[-1])
                for name in PARAMS:
                    self.assertAlmostEqual(first[name], truth[name],
                                           delta=1e-6 * truth[name])
                    self.assertAlmostEqual(last[name], final[name],
                                           delta=1e-3 * abs(final[name]))
                if alg == "lbfgs":  # same run as without saving: the same optimum
                    self.assertEqual(rows[-1], read_csv(self.runs["lbfgs"][1])[2][0])

    def test_failed_initialisation_exits_one(self):
        bad = self.dir / "bad_init.json"
        bad.write_text(json.dumps({"beta": [0.08, 2.4, 25.0, 1.3], "alpha": 0.8,
                                   "sigma": -1.0}))
        result, _ = self.optimize("bad", init=bad)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Initialization failed", result.stderr)


class Laplace(Runs):
    DRAWS = 2000

    @classmethod
    def laplace(cls, name, mode, *args):
        csv = cls.dir / f"{name}.csv"
        result = run("trelvane", "laplace", f"mode={mode}", *args,
                     "data", f"file={DATA}", "random", "seed=777",
                     "output", f"file={csv}", "refresh=0",
                     f"diagnostic_file={cls.dir / name}_hessian")
        return result, csv

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.opt_result, cls.mode_csv = cls.optimize("mode", "jacobian=true")
        _, header, rows = read_csv(cls.mode_csv)
        cls.mode = row_dict(header, rows[0])
        cls.mode_json = cls.dir / "mode.json"
        cls.mode_json.write_text(json.dumps(
            {"beta": [cls.mode[f"beta.{k}"] for k in range(1, 5)],
             "alpha": cls.mode["alpha"], "sigma": cls.mode["sigma"]}))
        cls.result, cls.csv = cls.laplace("laplace", cls.mode_csv,
                                          f"draws={cls.DRAWS}")

    def draws(self):
        self.assertExitOk(self.opt_result)
        self.assertExitOk(self.result)
        return read_csv(self.csv)

    def test_writes_header_columns_and_draws(self):
        comments, header, rows = self.draws()
        self.assertEqual(header, ["log_p__", "log_q__"] + model_columns(24))
        self.assertEqual(len(rows), self.DRAWS)
        self.assertTrue(all(len(r) == len(header) for r in rows))
        self.assertIn("# method = laplace", comments)

    def test_draws_centre_on_the_mode(self):
        _, header, rows = self.draws()
        unc = [unconstrain(row_dict(header, r)) for r in rows]
        centre = unconstrain(self.mode)
        for k, name in enumerate(PARAMS):
            values = [u[k] for u in unc]
            se = sd(values) / math.sqrt(len(values))
            with self.subTest(name=name):
                self.assertLess(abs(mean(values) - centre[k]), 4 * se)

    def test_log_q_is_the_gaussian_log_density(self):
        _, header, rows = self.draws()
        log_q = column(header, rows, "log_q__")
        self.assertTrue(all(q <= 0 for q in log_q))
        # -2 log_q is chi-square with 6 degrees of freedom: mean 6, sd of
        # the mean sqrt(12 / n).
        self.assertAlmostEqual(mean([-2 * q for q in log_q]), 6,
                               delta=5 * math.sqrt(12 / len(log_q)))
        # Each draw's log_q is -1/2 d' (-H) d for its offset d from the mode,
        # with the Hessian the diagnostic file reports; near the mode it is 0.
        h = json.loads((self.dir / "laplace_hessian.json").read_text())["Hessian"]
        centre = unconstrain(self.mode)
        for r, q in zip(rows[:200], log_q):
            d = [a - b for a, b in zip(unconstrain(row_dict(header, r)), centre)]
            quad = sum(d[i] * h[i][j] * d[j] for i in range(6) for j in range(6))
            self.assertAlmostEqual(q, 0.5 * quad, delta=1e-3 * max(1, abs(q)))

    def test_log_p_peaks_at_the_mode(self):
        _, header, rows = self.draws()
        log_p = column(header, rows, "log_p__")
        self.assertTrue(all(math.isfinite(p) for p in log_p))
        self.assertLessEqual(max(log_p), self.mode["lp__"] + 1e-6)

    def test_diagnostic_json_holds_mode_gradient_and_hessian(self):
        self.draws()
        info = json.loads((self.dir / "laplace_hessian.json").read_text())
        self.assertEqual(sorted(info), ["Hessian", "gradient", "lp_mode"])
        self.assertAlmostEqual(info["lp_mode"], self.mode["lp__"], delta=1e-4)
        self.assertEqual(len(info["gradient"]), 6)
        self.assertTrue(all(abs(g) < 0.5 for g in info["gradient"]))
        h = info["Hessian"]
        self.assertEqual([len(r) for r in h], [6] * 6)
        for i in range(6):
            self.assertLess(h[i][i], 0)
            for j in range(6):
                self.assertAlmostEqual(h[i][j], h[j][i], delta=1e-6 * abs(h[i][j]) + 1e-6)

    def test_json_mode_gives_the_same_draws(self):
        result, csv = self.laplace("from_json", self.mode_json, f"draws={self.DRAWS}")
        self.assertExitOk(result)
        self.assertEqual(read_csv(csv)[1:], self.draws()[1:])

    def test_calculate_lp_false_leaves_log_p_nan(self):
        result, csv = self.laplace("no_lp", self.mode_csv, "draws=10",
                                   "calculate_lp=false")
        self.assertExitOk(result)
        _, header, rows = read_csv(csv)
        self.assertEqual(len(rows), 10)
        self.assertTrue(all(math.isnan(p) for p in column(header, rows, "log_p__")))
        self.assertTrue(all(math.isfinite(q) for q in column(header, rows, "log_q__")))

    def test_jacobian_false_changes_the_density(self):
        result, _ = self.laplace("no_jac", self.mode_csv, "draws=10", "jacobian=false")
        self.assertExitOk(result)
        info = json.loads((self.dir / "no_jac_hessian.json").read_text())
        # Without the log-Jacobian the same point has another density and
        # is no longer a stationary point.
        self.assertGreater(abs(info["lp_mode"] - self.mode["lp__"]), 0.1)
        self.assertGreater(max(abs(g) for g in info["gradient"]), 0.5)


class LaplaceErrors(Runs):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.opt_result, cls.mode_csv = cls.optimize("mode")
        lines = cls.mode_csv.read_text().splitlines()
        data_at = next(i for i, l in enumerate(lines)
                       if not l.startswith("#") and not l.startswith("lp__"))
        cls.files = {}

        def variant(name, text):
            path = cls.dir / name
            path.write_text(text)
            cls.files[name] = path

        short = list(lines)
        short[data_at] = ",".join(short[data_at].split(",")[:5])
        variant("short_row.csv", "\n".join(short) + "\n")
        renamed = [l.replace("beta.2", "b2") if l.startswith("lp__") else l
                   for l in lines]
        variant("renamed.csv", "\n".join(renamed) + "\n")
        word = list(lines)
        fields = word[data_at].split(",")
        fields[3] = "abc"
        word[data_at] = ",".join(fields)
        variant("word.csv", "\n".join(word) + "\n")
        variant("not_optimize.csv", "\n".join(
            l.replace("method = optimize", "method = sample") for l in lines) + "\n")
        variant("mode.txt", cls.mode_csv.read_text())
        variant("no_sigma.json", json.dumps({"beta": [0.08, 2.4, 25.0, 1.3],
                                             "alpha": 0.8}))
        # alpha at its bound: the density is flat along it there.
        variant("alpha_at_bound.json", json.dumps(
            {"beta": [0.0895, 2.414, 25.44, 1.32], "alpha": 1e-25,
             "sigma": 0.0307}))
        # beta.1 so large that its prior term is -inf.
        variant("infinite_prior.json", json.dumps(
            {"beta": [1e200, 2.4, 25.0, 1.3], "alpha": 0.8, "sigma": 0.03}))
        cls.sample_csv = cls.dir / "sample.csv"
        cls.sample = run("trelvane", "sample", "num_samples=20", "num_warmup=20",
                         "data", f"file={DATA}", "output",
                         f"file={cls.sample_csv}", "refresh=0")

    # (case, mode file or None, extra arguments, message); none creates the
    # output file
    CASES = [
        ("missing file", "absent.csv", [], "Cannot open mode file"),
        ("sample output", "sample", [], "is not the output of method optimize"),
        ("comment says sample", "not_optimize.csv", [],
         "is not the output of method optimize"),
        ("wrong type", "mode.txt", [], "must be a CSV or JSON file"),
        ("short row", "short_row.csv", [], "values in its last row"),
        ("renamed column", "renamed.csv", [], "expected column 4 to be 'beta.2'"),
        ("word for a number", "word.csv", [], "not a number: 'abc'"),
        ("json without sigma", "no_sigma.json", [], "variable name=sigma"),
        ("no mode", None, [], "needs the mode"),
        ("mode at a bound", "alpha_at_bound.json", [],
         "The Hessian at the mode is not negative definite"),
        ("density not finite", "infinite_prior.json", [],
         "The log density at the mode is -inf, not a finite number"),
        ("zero draws", "mode", ["draws=0"], '0 is not a valid value for "draws"'),
    ]

    def test_bad_laplace_inputs_exit_one_with_a_message(self):
        self.assertExitOk(self.opt_result)
        self.assertExitOk(self.sample)
        for case, mode, extra, message in self.CASES:
            with self.subTest(case=case):
                out = self.tmp / f"{case.replace(' ', '_')}.csv"
                if mode is None:
                    mode_args = []
                elif mode == "mode":
                    mode_args = [f"mode={self.mode_csv}"]
                elif mode == "sample":
                    mode_args = [f"mode={self.sample_csv}"]
                else:
                    mode_args = [f"mode={self.files.get(mode, self.dir / mode)}"]
                result = run("trelvane", "laplace", *mode_args, *extra,
                             "data", f"file={DATA}", "output", f"file={out}")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn("terminate called", result.stderr)
                self.assertFalse(out.exists())

    def test_mode_file_cannot_be_the_output(self):
        result = run("trelvane", "laplace", f"mode={self.mode_csv}", "data",
                     f"file={DATA}", "output", f"file={self.mode_csv}")
        self.assertEqual(result.returncode, 1)
        self.assertIn("would overwrite the input mode file", result.stderr)
        self.assertEqual(read_csv(self.mode_csv)[1][0], "lp__")

    def test_optimize_rejects_zero_iterations_when_parsing(self):
        out = self.tmp / "never.csv"
        result = run("trelvane", "optimize", "iter=0", "data", f"file={DATA}",
                     "output", f"file={out}")
        self.assertEqual(result.returncode, 1)
        self.assertIn('"iter"', result.stderr)
        self.assertFalse(out.exists())


class Diagnose(Runs):
    @classmethod
    def diagnose(cls, name, *args, init="2"):
        csv = cls.dir / f"{name}.csv"
        result = run("trelvane", "diagnose", *args, "data", f"file={DATA}",
                     f"init={init}", "random", "seed=55", "output", f"file={csv}")
        return result, csv

    def table(self, csv):
        lines = Path(csv).read_text().splitlines()
        self.assertTrue(all(l.startswith("#") for l in lines), "a non-comment line")
        start = lines.index("#  param idx           value           model"
                            "     finite diff           error")
        self.assertRegex(lines[start - 2], r"^#  Log probability=-?[0-9.e+-]+$")
        return [[float(v) for v in l[1:].split()] for l in lines[start + 1:]]

    def test_gradient_table_has_one_row_per_parameter(self):
        result, csv = self.diagnose("default")
        self.assertExitOk(result)
        self.assertIn("TEST GRADIENT MODE", result.stdout)
        rows = self.table(csv)
        self.assertEqual([int(r[0]) for r in rows], list(range(6)))
        for idx, value, model, fd, err in rows:
            self.assertLessEqual(abs(err), 1e-6)
            self.assertAlmostEqual(model - fd, err, delta=1e-6)
            self.assertLessEqual(abs(value), 2)  # drawn at radius 2

    def test_values_are_the_initial_point(self):
        result, csv = self.diagnose("at_truth", "test=gradient", "epsilon=1e-6",
                                    "error=1e-6", init=TRUTH)
        self.assertExitOk(result)
        expected = unconstrain(truth_values())
        for row, value in zip(self.table(csv), expected):
            self.assertAlmostEqual(row[1], value, delta=1e-5 * max(1, abs(value)))

    def test_exits_one_when_a_check_fails(self):
        # A coarse step with no tolerance: finite differences cannot match.
        result, csv = self.diagnose("strict", "test=gradient", "epsilon=0.1",
                                    "error=1e-12")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Gradient check failed", result.stderr)
        self.assertEqual(len(self.table(csv)), 6)


if __name__ == "__main__":
    unittest.main()

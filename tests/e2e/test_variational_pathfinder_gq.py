"""End to end: ADVI, Pathfinder and standalone generated quantities on the
simulated assay, checked against one NUTS fit of the same data."""
import tempfile
import unittest
from pathlib import Path

from harness import EXAMPLES, ProgramTest, column, mean, read_csv, run, sd

DATA = EXAMPLES / "assay.json"
PARAMS = ["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"]
GQ = ["logprior", "loglik", "logpost"]
WARMUP = 1000


def model_columns(n=24):
    return (PARAMS + [f"theta.{k}" for k in range(1, 7)]
            + [f"gx.{i}" for i in range(1, n + 1)] + ["A"] + GQ)


_fit_dir = None
NUTS_CSV = None
POSTERIOR = {}  # name -> (mean, sd) of the NUTS draws


def setUpModule():
    global _fit_dir, NUTS_CSV
    _fit_dir = tempfile.TemporaryDirectory()
    NUTS_CSV = Path(_fit_dir.name) / "nuts.csv"
    # Warm-up rows are kept so that generate_quantities sees them too.
    result = run("trelvane", "sample", f"num_warmup={WARMUP}", "save_warmup=1",
                 "data", f"file={DATA}", "random", "seed=4711",
                 "output", f"file={NUTS_CSV}", "refresh=0", "sig_figs=17")
    assert result.returncode == 0, result.stderr
    _, header, rows = read_csv(NUTS_CSV)
    draws = rows[WARMUP:]
    for name in PARAMS:
        values = column(header, draws, name)
        POSTERIOR[name] = (mean(values), sd(values))


def tearDownModule():
    _fit_dir.cleanup()


class NearPosterior:
    """Mixin: a set of parameter values agrees with the NUTS posterior."""

    def assertNearPosterior(self, values, sds=4.0):
        for name, value in values.items():
            m, s = POSTERIOR[name]
            self.assertLess(abs(value - m), sds * s,
                            f"{name}: {value} vs posterior {m} +- {s}")


def raw_lines(path):
    return Path(path).read_text().splitlines()


class Variational(ProgramTest, NearPosterior):
    def advi(self, *args, seed=2, output=()):
        out = self.tmp / "advi.csv"
        result = run("trelvane", "variational", *args, "data", f"file={DATA}",
                     "random", f"seed={seed}", "output", f"file={out}", *output)
        return result, out

    def test_mean_and_draws_near_posterior(self):
        # From most starts ADVI on the assay settles on the ridge of steep
        # curves at large beta.4 (the Jacobian of beta.4 against its prior)
        # and stops there; this seed is one from which both algorithms reach
        # the posterior's bulk.
        for algorithm in ("meanfield", "fullrank"):
            with self.subTest(algorithm):
                result, out = self.advi(f"algorithm={algorithm}",
                                        "output_samples=400", seed=24)
                self.assertExitOk(result)
                _, header, rows = read_csv(out)
                self.assertEqual(header,
                                 ["lp__", "log_p__", "log_g__"] + model_columns())
                self.assertEqual(len(rows), 401)
                mean_row, draws = rows[0], rows[1:]
                self.assertEqual(mean_row[:3], [0, 0, 0])
                self.assertTrue(all(r[0] == 0 for r in draws))
                self.assertTrue(all(r[1] != 0 and r[2] != 0 for r in draws))
                self.assertNearPosterior(
                    {n: mean_row[header.index(n)] for n in PARAMS})
                # The draws scatter around the reported mean.
                for name in PARAMS:
                    values = column(header, draws, name)
                    self.assertLess(abs(mean(values) - mean_row[header.index(name)]),
                                    4 * sd(values) / len(values) ** 0.5 + 1e-12)

    def test_eta_adaptation_lines_follow_the_header(self):
        cases = [("adapted", ["adapt", "engaged=1"], True),
                 ("fixed eta", ["eta=0.5", "adapt", "engaged=0"], False)]
        for label, args, adapted in cases:
            with self.subTest(label):
                result, out = self.advi(*args)
                self.assertExitOk(result)
                lines = raw_lines(out)
                at = next(i for i, l in enumerate(lines) if l.startswith("lp__,"))
                if adapted:
                    self.assertEqual(lines[at + 1], "# Stepsize adaptation complete.")
                    self.assertRegex(lines[at + 2], r"^# eta = [0-9.]+$")
                    self.assertTrue(lines[at + 3].startswith("0,0,0,"))
                else:
                    self.assertTrue(lines[at + 1].startswith("0,0,0,"))
                    self.assertNotIn("# Stepsize adaptation complete.", lines)

    def test_diagnostic_file_holds_elbo_trace(self):
        elbo = self.tmp / "elbo.csv"
        result, out = self.advi("eval_elbo=50", output=[f"diagnostic_file={elbo}"])
        self.assertExitOk(result)
        lines = raw_lines(elbo)
        self.assertIn("# model = trelvane_model", lines)
        self.assertIn("# iter,time_in_seconds,ELBO", lines)
        rows = [l.split(",") for l in lines if not l.startswith("#")]
        self.assertTrue(all(len(r) == 3 for r in rows))
        iters = [int(r[0]) for r in rows]
        self.assertGreater(len(iters), 2)
        self.assertTrue(all(i % 50 == 0 for i in iters), iters)
        self.assertEqual(iters, sorted(iters))


class Pathfinder(ProgramTest, NearPosterior):
    def pathfinder(self, *args, out="pf.csv", seed=2, top=(), output=("refresh=0",)):
        out = self.tmp / out
        result = run("trelvane", "pathfinder", *args, *top, "data", f"file={DATA}",
                     "random", f"seed={seed}", "output", f"file={out}", *output)
        return result, out

    def draws_mean(self, header, rows):
        return {n: mean(column(header, rows, n)) for n in PARAMS}

    def test_multi_path_psis_draws(self):
        result, out = self.pathfinder("num_psis_draws=600", "id=3")
        self.assertExitOk(result)
        comments, header, rows = read_csv(out)
        self.assertEqual(header, ["lp_approx__", "lp__", "path__"] + model_columns())
        self.assertEqual(len(rows), 600)
        self.assertTrue(set(column(header, rows, "path__")) <= {3, 4, 5, 6})
        self.assertNearPosterior(self.draws_mean(header, rows))
        text = "\n".join(comments)
        for phase in ("(Pathfinders)", "(PSIS)", "(Total)"):
            self.assertIn(phase, text)
        self.assertIn(", ", next(l for l in raw_lines(out)
                                 if l[0].isdigit() or l[0] == "-"))
        self.assertEqual([p for p in self.tmp.iterdir()], [out])

    def test_without_psis_every_path_draw_is_kept(self):
        cases = [("psis_resample=0", ["psis_resample=0"]),
                 ("calculate_lp=0", ["calculate_lp=0"])]
        for label, args in cases:
            with self.subTest(label):
                result, out = self.pathfinder(*args, "num_paths=3",
                                              "num_draws=150",
                                              out=f"{label[:4]}.csv")
                self.assertExitOk(result)
                comments, header, rows = read_csv(out)
                self.assertEqual(len(rows), 450)
                paths = column(header, rows, "path__")
                self.assertEqual({p: paths.count(p) for p in set(paths)},
                                 {1: 150, 2: 150, 3: 150})
                self.assertNotIn("(PSIS)", "\n".join(comments))
                lp = column(header, rows, "lp__")
                if label == "calculate_lp=0":
                    self.assertTrue(any(v != v for v in lp))
                else:
                    self.assertTrue(all(v == v for v in lp))

    def test_single_path_files_when_asked(self):
        result, out = self.pathfinder("num_paths=3", "save_single_paths=1",
                                      "psis_resample=0", "num_draws=100", "id=5")
        self.assertExitOk(result)
        _, header, rows = read_csv(out)
        per_path = []
        for k in (5, 6, 7):
            comments, path_header, path_rows = read_csv(self.tmp / f"pf_path_{k}.csv")
            self.assertEqual(path_header, header)
            self.assertIn("# model = trelvane_model", comments)
            self.assertEqual(len(path_rows), 100)
            self.assertEqual(set(column(header, path_rows, "path__")), {k})
            per_path += path_rows
            diagnostic = (self.tmp / f"pf_path_{k}.json").read_text()
            self.assertTrue(diagnostic.startswith("\n{"))
            self.assertIn('"0" : {', diagnostic)
        # Without resampling the pooled draws are exactly the paths' draws.
        key = lambda r: [str(v) for v in r]
        self.assertEqual(sorted(map(key, rows)), sorted(map(key, per_path)))

    def test_single_path_run(self):
        result, out = self.pathfinder(
            "num_paths=1", "num_draws=500",
            output=["refresh=0", f"diagnostic_file={self.tmp / 'trace.csv'}"])
        self.assertExitOk(result)
        comments, header, rows = read_csv(out)
        self.assertEqual(header[:3], ["lp_approx__", "lp__", "path__"])
        self.assertEqual(len(rows), 500)
        self.assertEqual(set(column(header, rows, "path__")), {1})
        self.assertIn("(Pathfinder)", "\n".join(comments))
        self.assertNearPosterior(self.draws_mean(header, rows))
        trace = (self.tmp / "trace.json").read_text()
        self.assertIn('"unconstrained_parameters"', trace)
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()),
                         ["pf.csv", "trace.json"])

    def test_per_path_init_files(self):
        good = {"beta": [0.09, 2.4, 25.0, 1.3], "alpha": 0.8, "sigma": 0.03}
        poor = {"beta": [0.2, 1.0, 10.0, 3.0], "alpha": 1.5, "sigma": 0.5}

        def initial_densities(init):
            result, _ = self.pathfinder("num_paths=2", "num_draws=50",
                                        "num_psis_draws=50", top=[f"init={init}"],
                                        output=["refresh=1"])
            self.assertExitOk(result)
            return [l.split("=")[1] for l in result.stdout.splitlines()
                    if "Initial log joint density" in l]

        shared = self.write_json("shared.json", good)
        first, second = initial_densities(shared)
        self.assertEqual(first, second)
        self.write_json("each_1.json", good)
        self.write_json("each_2.json", poor)
        first, second = initial_densities(self.tmp / "each.json")
        self.assertNotEqual(first, second)
        self.assertGreater(float(first), float(second))


class GenerateQuantities(ProgramTest):
    def gq(self, *args, out="gq.csv"):
        out = self.tmp / out
        result = run("trelvane", "generate_quantities", *args, "data",
                     f"file={DATA}", "output", f"file={out}", "sig_figs=17")
        return result, out

    def assertReproduces(self, fitted, generated):
        _, header, rows = read_csv(fitted)
        comments, gq_header, gq_rows = read_csv(generated)
        self.assertEqual(gq_header, GQ)
        self.assertEqual(len(gq_rows), len(rows))
        for name in GQ:
            for given, made in zip(column(header, rows, name),
                                   column(gq_header, gq_rows, name)):
                self.assertAlmostEqual(given, made, delta=1e-12 * max(1, abs(given)))
        self.assertIn("(Generated Quantities)", "\n".join(comments))

    def test_reproduces_every_draw_warmup_included(self):
        result, out = self.gq(f"fitted_params={NUTS_CSV}")
        self.assertExitOk(result)
        self.assertReproduces(NUTS_CSV, out)
        self.assertEqual(len(read_csv(out)[2]), 2 * WARMUP)

    def test_per_chain_files(self):
        fit = self.tmp / "fit.csv"
        result = run("trelvane", "sample", "num_chains=2", "num_warmup=200",
                     "num_samples=150", "id=3", "data", f"file={DATA}",
                     "random", "seed=99", "output", f"file={fit}",
                     "refresh=0", "sig_figs=17")
        self.assertExitOk(result)
        result, _ = self.gq(f"fitted_params={fit}", "num_chains=2", "id=3")
        self.assertExitOk(result)
        for k in (3, 4):
            self.assertReproduces(self.tmp / f"fit_{k}.csv", self.tmp / f"gq_{k}.csv")

    def test_bad_fitted_params(self):
        lines = raw_lines(NUTS_CSV)
        at = next(i for i, l in enumerate(lines) if l.startswith("lp__,"))
        header, first_row = lines[at], lines[at + 1]
        swapped = header.replace("alpha,sigma", "sigma,alpha")
        garbled_row = first_row.split(",")
        garbled_row[8] = "x1"
        # (label, fitted file written (None: none), its lines, extra
        # arguments, text the one-line message must contain)
        cases = [
            ("no fitted_params", None, [], [], "fitted_params"),
            ("not csv", "fit.txt", [header, first_row], [], ".csv"),
            ("missing file", None, [], [f"fitted_params={self.tmp / 'none.csv'}"], "none.csv"),
            ("columns swapped", "fit.csv", [swapped, first_row], [], "sigma"),
            ("too few columns", "fit.csv", ["lp__,beta.1,beta.2", "1,2,3"], [],
             "beta.3"),
            ("empty", "fit.csv", [], [], "header"),
            ("header only", "fit.csv", [header], [], "no draws"),
            ("garbled value", "fit.csv", [header, ",".join(garbled_row)], [],
             "not a finite number"),
            ("ragged rows", "fit.csv", [header, first_row, first_row + ",1"], [],
             "columns"),
            ("same as output", "gq.csv", [header, first_row], [], "output"),
            ("chain file missing", "fit.csv", [header, first_row],
             ["num_chains=2"], "fit_1.csv"),
        ]
        for label, name, content, extra, needle in cases:
            with self.subTest(label):
                for p in self.tmp.iterdir():
                    p.unlink()
                args = list(extra)
                if name is not None:
                    (self.tmp / name).write_text(
                        "".join(line + "\n" for line in content))
                    args.append(f"fitted_params={self.tmp / name}")
                result, out = self.gq(*args)
                self.assertEqual(result.returncode, 1, result.stdout[-1500:])
                message = result.stderr.strip().splitlines()
                self.assertEqual(len(message), 1, result.stderr)
                self.assertIn(needle, message[0])
                if label != "same as output":
                    self.assertFalse(out.exists())


class InitFileErrors(ProgramTest):
    """A bad init file stops the run before any output file exists."""

    def test_bad_init_files(self):
        self.write_json("only_1.json", {"alpha": 0.5})
        cases = [
            ("variational, missing", ["variational"], "absent.json", "absent.json"),
            ("pathfinder single, missing", ["pathfinder", "num_paths=1"],
             "absent.json", "absent.json"),
            ("paths need json or R", ["pathfinder", "num_paths=2"], "inits.txt",
             ".json or .R"),
            ("second path file missing", ["pathfinder", "num_paths=2"],
             "only.json", "only_2.json"),
        ]
        for label, method, init, needle in cases:
            with self.subTest(label):
                out = self.tmp / "out.csv"
                result = run("trelvane", *method, f"init={self.tmp / init}",
                             "data", f"file={DATA}", "output", f"file={out}")
                self.assertEqual(result.returncode, 1, result.stdout[-1500:])
                message = result.stderr.strip().splitlines()
                self.assertEqual(len(message), 1, result.stderr)
                self.assertIn(needle, message[0])
                self.assertFalse(out.exists())

    def test_bad_radius(self):
        # Each once hung or crashed in the uniform initial draws.
        # They are now refused with the other arguments, before any run.
        reasons = {"-1": "a radius cannot be negative",
                   "nan": "not a finite double", "inf": "not a finite double"}
        for method in ("sample", "optimize", "variational", "diagnose"):
            for radius, reason in reasons.items():
                with self.subTest(method=method, radius=radius):
                    out = self.tmp / "out.csv"
                    result = run("trelvane", method, f"init={radius}", "data",
                                 f"file={DATA}", "output", f"file={out}")
                    self.assertEqual(result.returncode, 1, result.stdout[-1500:])
                    message = result.stderr.strip().splitlines()
                    self.assertEqual(message[0], f"{radius} is not a valid value "
                                     f"for \"init\": {reason}")
                    self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()

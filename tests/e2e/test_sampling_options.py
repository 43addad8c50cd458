"""End to end: the sampler's options on the assay data, and the side files
(metric, diagnostic, configuration) that go with them."""
import json
import math
import unittest

from harness import EXAMPLES, ProgramTest, column, read_csv, run

NUTS_COLUMNS = ["lp__", "accept_stat__", "stepsize__", "treedepth__",
                "n_leapfrog__", "divergent__", "energy__"]
STATIC_COLUMNS = ["lp__", "accept_stat__", "stepsize__", "int_time__",
                  "energy__"]
PARAMS = ["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"]
# Parameters, theta (6), gx (one per response, N = 24) and 4 generated values.
MODEL_COLUMNS = 6 + 6 + 24 + 4
DATA = ("data", f"file={EXAMPLES}/assay.json")


def floats(comment):
    """The comma-separated numbers of a '# a, b, c' comment line."""
    return [float(v) for v in comment[1:].split(",")]


def adaptation_block(path):
    """(step size, metric rows) from the comment block after the warm-up:
    one row for a diagonal metric, N rows for a dense one, none for unit."""
    lines = path.read_text().splitlines()
    start = lines.index("# Adaptation terminated")
    prefix = "# Step size = "
    assert lines[start + 1].startswith(prefix), lines[start + 1]
    step = float(lines[start + 1][len(prefix):])
    title = lines[start + 2]
    if title == "# Diagonal elements of inverse mass matrix:":
        return step, [floats(lines[start + 3])]
    if title == "# Elements of inverse mass matrix:":
        return step, [floats(l) for l in lines[start + 3:start + 3 + len(PARAMS)]]
    assert title == "# No free parameters for unit metric", title
    return step, []


def assert_close(test, actual, expected, rel=1e-5):
    test.assertEqual(len(actual), len(expected))
    for a, e in zip(actual, expected):
        test.assertAlmostEqual(a, e, delta=rel * max(1e-12, abs(e)))


class SamplingTest(ProgramTest):
    def sample(self, *args, name="fit", seed=20261214, output=()):
        """Runs a sampling of the assay into <tmp>/<name>.csv; `output` holds
        further arguments of the output group."""
        out = self.tmp / f"{name}.csv"
        result = run("trelvane", "sample", *args, *DATA, "random",
                     f"seed={seed}", "output", f"file={out}", "refresh=0",
                     *output)
        return result, out


class EnginesAndMetrics(SamplingTest):
    """Every engine and metric writes what CSV readers look for: the config
    lines, the header, `# Adaptation terminated`, the step size, the metric
    block, the draws and a comment block after them."""

    SHORT = ("num_warmup=150", "num_samples=40")
    CASES = [
        # label, arguments, sampler columns, metric, adapted
        ("nuts unit", ("algorithm=hmc", "metric=unit_e"), NUTS_COLUMNS, "unit_e", True),
        ("nuts diag", ("algorithm=hmc", "metric=diag_e"), NUTS_COLUMNS, "diag_e", True),
        ("nuts dense", ("algorithm=hmc", "metric=dense_e"), NUTS_COLUMNS, "dense_e", True),
        ("static unit", ("algorithm=hmc", "engine=static", "int_time=0.5",
                         "metric=unit_e"), STATIC_COLUMNS, "unit_e", True),
        ("static diag", ("algorithm=hmc", "engine=static", "int_time=0.5",
                         "metric=diag_e"), STATIC_COLUMNS, "diag_e", True),
        ("static dense", ("algorithm=hmc", "engine=static", "int_time=0.5",
                          "metric=dense_e"), STATIC_COLUMNS, "dense_e", True),
        # With the unit metric a step of 0.05 is too long for the assay's
        # posterior: nearly every proposal is rejected and whether the chain
        # moves at all in 40 draws is chance. 0.01 moves.
        ("nuts diag fixed", ("adapt", "engaged=false", "algorithm=hmc",
                             "metric=diag_e", "stepsize=0.01"),
         NUTS_COLUMNS, "diag_e", False),
        ("static dense fixed", ("adapt", "engaged=0", "algorithm=hmc",
                                "engine=static", "int_time=0.5",
                                "metric=dense_e", "stepsize=0.01"),
         STATIC_COLUMNS, "dense_e", False),
    ]

    def test_output_layout(self):
        for label, args, sampler, metric, adapted in self.CASES:
            with self.subTest(label):
                result, out = self.sample(*self.SHORT, *args)
                self.assertExitOk(result)
                comments, header, rows = read_csv(out)
                self.assertEqual(header[:len(sampler)], sampler)
                self.assertEqual(header[len(sampler):len(sampler) + 6], PARAMS)
                self.assertEqual(len(header), len(sampler) + MODEL_COLUMNS)
                self.assertEqual(len(rows), 40)
                self.assertTrue(all(len(r) == len(header) for r in rows))
                self.assertGreater(len(set(column(header, rows, "beta.1"))), 1)

                text = out.read_text().splitlines()
                config_end = text.index(",".join(header))
                config = text[:config_end]
                engine = "static" if sampler is STATIC_COLUMNS else "nuts"
                for line in (f"#         metric = {metric}",
                             f"#         engine = {engine}"):
                    self.assertTrue(any(l.startswith(line) for l in config), line)
                self.assertIn("#     algorithm = hmc (Default)", config)
                # The draws end with a comment block (the timing).
                self.assertTrue(text[-1].startswith("#"))
                self.assertIn("Elapsed Time", "\n".join(text[-5:]))

                step, inv_metric = adaptation_block(out)
                for s in column(header, rows, "stepsize__"):
                    self.assertAlmostEqual(s, step, delta=1e-5 * step)
                if metric == "unit_e":
                    self.assertEqual(inv_metric, [])
                elif metric == "diag_e":
                    self.assertEqual(len(inv_metric[0]), 6)
                else:
                    self.assertEqual([len(r) for r in inv_metric], [6] * 6)
                    for i in range(6):
                        for j in range(6):
                            self.assertEqual(inv_metric[i][j], inv_metric[j][i])
                identity = ([[1.0] * 6] if metric == "diag_e" else
                            [[float(i == j) for j in range(6)] for i in range(6)])
                if adapted:
                    self.assertNotEqual(step, 1.0)
                    if metric != "unit_e":
                        self.assertNotEqual(inv_metric, identity)
                else:
                    self.assertEqual(step, float(args[-1].split("=")[1]))
                    self.assertEqual(inv_metric, identity)


class SavedRows(SamplingTest):
    """ceil(n / thin) rows per phase; warm-up rows come first and only with
    save_warmup; fixed_param has no warm-up."""

    CASES = [
        # arguments, warm-up rows, sampling rows
        (("num_warmup=25", "num_samples=30", "thin=4", "save_warmup=true"), 7, 8),
        (("num_warmup=25", "num_samples=30", "thin=4", "save_warmup=false"), 0, 8),
        (("num_warmup=9", "num_samples=7", "thin=3", "save_warmup=1",
          "adapt", "engaged=0"), 3, 3),
        (("num_warmup=10", "num_samples=10", "save_warmup=1", "algorithm=hmc",
          "engine=static", "int_time=0.5"), 10, 10),
        (("num_warmup=0", "num_samples=5", "thin=2", "save_warmup=1",
          "adapt", "engaged=0"), 0, 3),
        (("num_samples=1", "thin=5"), 0, 1),
        (("num_warmup=10", "num_samples=10", "thin=3", "save_warmup=1",
          "algorithm=fixed_param"), 0, 4),
    ]

    def test_row_counts(self):
        for args, warmup, sampling in self.CASES:
            with self.subTest(" ".join(args)):
                result, out = self.sample(*args)
                self.assertExitOk(result)
                lines = out.read_text().splitlines()
                body = [l for l in lines if not l.startswith("#")][1:]
                self.assertEqual(len(body), warmup + sampling)
                if "algorithm=fixed_param" in args:
                    self.assertNotIn("# Adaptation terminated", lines)
                    continue
                marker = lines.index("# Adaptation terminated")
                before = [l for l in lines[:marker] if not l.startswith("#")]
                self.assertEqual(len(before) - 1, warmup)  # minus the header


class MultipleChains(SamplingTest):
    """num_chains=3 with id=5: files _5, _6, _7, each from its own stream."""

    def test_three_chains_from_distinct_streams(self):
        result, out = self.sample(
            "num_warmup=150", "num_samples=30", "num_chains=3", "adapt",
            "save_metric=1", "id=5", name="fit", seed=77,
            output=(f"diagnostic_file={self.tmp / 'diag.csv'}",
                    "save_cmdstan_config=true"))
        self.assertExitOk(result)
        self.assertFalse(out.exists())
        draws = {}
        for k in (5, 6, 7):
            path = self.tmp / f"fit_{k}.csv"
            comments, header, rows = read_csv(path)
            self.assertEqual(len(rows), 30)
            # Every file carries the command line's id and num_chains.
            self.assertIn("# id = 5", comments)
            self.assertIn("#     num_chains = 3", comments)
            draws[k] = column(header, rows, "beta.2")
            _, diag_header, diag_rows = read_csv(self.tmp / f"diag_{k}.csv")
            self.assertEqual(len(diag_rows), 30)
            metric = json.loads((self.tmp / f"fit_metric_{k}.json").read_text())
            step, _ = adaptation_block(path)
            self.assertAlmostEqual(metric["stepsize"], step, delta=1e-5 * step)
        self.assertEqual(len({tuple(d) for d in draws.values()}), 3)

        config = json.loads((self.tmp / "fit_config.json").read_text())
        self.assertEqual(config["id"], 5)
        self.assertEqual(config["method"]["value"], "sample")
        self.assertEqual(config["method"]["sample"]["num_chains"], 3)
        self.assertEqual(config["output"]["file"], str(out))
        self.assertEqual(config["model_name"], "trelvane_model")

        # Chain 6 is the run a single chain with id=6 and the same seed makes.
        single, single_out = self.sample("num_warmup=150", "num_samples=30",
                                         "id=6", name="single", seed=77)
        self.assertExitOk(single)
        _, header, rows = read_csv(single_out)
        self.assertEqual(column(header, rows, "beta.2"), draws[6])


class MetricFiles(SamplingTest):
    """A saved metric, read back as metric_file, is the metric the next run
    uses; given metrics appear in the adaptation block unchanged."""

    def test_saved_metric_round_trip(self):
        for metric in ("unit_e", "diag_e", "dense_e"):
            with self.subTest(metric):
                result, out = self.sample(
                    "num_warmup=150", "num_samples=10", "adapt",
                    "save_metric=1", "algorithm=hmc", f"metric={metric}",
                    name=f"adapted_{metric}")
                self.assertExitOk(result)
                saved_path = self.tmp / f"adapted_{metric}_metric.json"
                saved = json.loads(saved_path.read_text())
                self.assertEqual(set(saved), {"stepsize", "metric_type", "inv_metric"})
                self.assertEqual(saved["metric_type"], metric)
                step, block = adaptation_block(out)
                self.assertAlmostEqual(saved["stepsize"], step, delta=1e-5 * step)
                inv = saved["inv_metric"]
                if metric == "unit_e":
                    self.assertEqual(inv, [1] * 6)
                    continue
                rows = [inv] if metric == "diag_e" else inv
                for got, expected in zip(block, rows):
                    assert_close(self, got, expected)

                # Read back, without adaptation: the block shows it again.
                result, again = self.sample(
                    "num_warmup=20", "num_samples=10", "adapt", "engaged=0",
                    "algorithm=hmc", f"metric={metric}",
                    f"metric_file={saved_path}", f"stepsize={saved['stepsize']}",
                    name=f"reused_{metric}")
                self.assertExitOk(result)
                step_again, block_again = adaptation_block(again)
                self.assertAlmostEqual(step_again, saved["stepsize"],
                                       delta=1e-5 * step)
                for got, expected in zip(block_again, rows):
                    assert_close(self, got, expected)

    def test_given_dense_metric_with_correlations(self):
        inv = [[0.002, 0.0001, 0, 0, 0, 0], [0.0001, 0.0002, 0, 0, 0, 0],
               [0, 0, 0.0007, 0, 0, 0], [0, 0, 0, 0.0004, -0.00005, 0],
               [0, 0, 0, -0.00005, 0.1, 0], [0, 0, 0, 0, 0, 0.03]]
        path = self.write_json("dense.json", {"inv_metric": inv, "other": 1})
        result, out = self.sample("num_warmup=10", "num_samples=20", "adapt",
                                  "engaged=0", "algorithm=hmc", "metric=dense_e",
                                  f"metric_file={path}", "stepsize=0.2")
        self.assertExitOk(result)
        step, block = adaptation_block(out)
        self.assertEqual(step, 0.2)
        for got, expected in zip(block, inv):
            assert_close(self, got, expected)
        # A metric scaled to the posterior lets NUTS move at this step size.
        _, header, rows = read_csv(out)
        self.assertGreater(len(set(column(header, rows, "beta.3"))), 10)


class DiagnosticFile(SamplingTest):
    def test_unconstrained_values_momenta_and_gradients(self):
        diag = self.tmp / "diag.csv"
        result, out = self.sample("num_warmup=150", "num_samples=25",
                                  output=(f"diagnostic_file={diag}",))
        self.assertExitOk(result)
        comments, header, rows = read_csv(diag)
        self.assertEqual(header, NUTS_COLUMNS + PARAMS
                         + [f"p_{p}" for p in PARAMS]
                         + [f"g_{p}" for p in PARAMS])
        self.assertEqual(len(rows), 25)
        self.assertNotIn("# Adaptation terminated", comments)
        self.assertTrue(diag.read_text().splitlines()[-1].startswith("#"))
        _, main_header, main_rows = read_csv(out)
        self.assertEqual(column(header, rows, "lp__"),
                         column(main_header, main_rows, "lp__"))
        # beta and sigma have lower bound 0: log is their unconstrained scale.
        for name in ("beta.3", "sigma"):
            for u, v in zip(column(header, rows, name),
                            column(main_header, main_rows, name)):
                self.assertAlmostEqual(math.exp(u), v, delta=1e-6 * v)


class FixedParamAndInits(SamplingTest):
    def test_fixed_param_keeps_the_initial_values(self):
        truth = json.loads((EXAMPLES / "truth.json").read_text())
        cases = [
            ("full", truth, dict(zip(PARAMS, truth["beta"] + [truth["alpha"],
                                                               truth["sigma"]]))),
            ("partial", {"alpha": 0.7, "sigma": 0.05}, {"alpha": 0.7, "sigma": 0.05}),
        ]
        for label, inits, expected in cases:
            with self.subTest(label):
                path = self.write_json(f"init_{label}.json", inits)
                result, out = self.sample("num_samples=5", "algorithm=fixed_param",
                                          f"init={path}")
                self.assertExitOk(result)
                _, header, rows = read_csv(out)
                self.assertEqual(header[:2], ["lp__", "accept_stat__"])
                self.assertEqual(header[2:8], PARAMS)
                self.assertEqual(len(header), 2 + MODEL_COLUMNS)
                self.assertEqual(len(rows), 5)
                for r in rows:
                    self.assertEqual(r[:2], [0.0, 0.0])
                    self.assertEqual(r, rows[0])
                for name, value in expected.items():
                    self.assertEqual(column(header, rows, name)[0], value)
                # Missing values are drawn uniformly in (-2, 2), unconstrained.
                for name in set(PARAMS) - set(expected):
                    self.assertTrue(math.exp(-2) < column(header, rows, name)[0]
                                    < math.exp(2))

    def test_partial_init_starts_nuts(self):
        path = self.write_json("init.json", {"sigma": 0.05, "beta": [0.1, 2, 20, 1]})
        result, out = self.sample("num_warmup=150", "num_samples=20",
                                  "save_warmup=1", f"init={path}")
        self.assertExitOk(result)
        _, header, rows = read_csv(out)
        self.assertEqual(len(rows), 170)


class Errors(SamplingTest):
    """Bad settings end the run with one message on stderr and status 1."""

    def test_errors(self):
        bad_metric = self.write_json("short.json", {"inv_metric": [1.0, 2.0, 3.0]})
        bad_dense = self.write_json("dense.json", {"inv_metric": [[1.0, 0.0], [0.0, 1.0]]})
        missing_dir = self.tmp / "no" / "such" / "dir" / "fit.csv"
        cases = [
            # label, arguments, fragment of the message, output file created
            ("static with chains",
             ("num_chains=2", "algorithm=hmc", "engine=static"), "num_chains", False),
            ("adapt without warm-up", ("num_warmup=0",), "num_warmup", False),
            ("short diagonal metric", ("algorithm=hmc", f"metric_file={bad_metric}"),
             "dims found=(3)", False),
            ("small dense metric",
             ("algorithm=hmc", "metric=dense_e", f"metric_file={bad_dense}"),
             "dims found=(2,2)", False),
            ("missing metric file",
             ("algorithm=hmc", f"metric_file={self.tmp / 'none.json'}"),
             "none.json", False),
            ("missing init file", (f"init={self.tmp / 'missing.json'}",),
             "missing.json", False),
            ("missing chain init files",
             ("num_chains=2", f"init={self.tmp / 'missing.json'}"),
             "missing.json", False),
            ("save_metric without adaptation",
             ("adapt", "engaged=0", "save_metric=1"), "save_metric", False),
        ]
        for label, args, fragment, created in cases:
            with self.subTest(label):
                out = self.tmp / "fit.csv"
                if out.exists():
                    out.unlink()
                result, out = self.sample("num_samples=10", "num_warmup=10", *args)
                self.assertEqual(result.returncode, 1, result.stderr[-2000:])
                self.assertIn(fragment, result.stderr)
                for crash in ("terminate called", "Segmentation", "Aborted"):
                    self.assertNotIn(crash, result.stderr)
                self.assertEqual(out.exists(), created)

        result = run("trelvane", "sample", *DATA, "output", f"file={missing_dir}")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"Cannot open output file {missing_dir}", result.stderr)
        self.assertEqual(len(result.stderr.strip().splitlines()), 1)


if __name__ == "__main__":
    unittest.main()

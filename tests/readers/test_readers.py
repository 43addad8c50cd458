"""Our Stan CSV files read cleanly with the readers statisticians use.

Runs under the virtual environment that scripts/install-deps.sh makes
(.deps/readers, with cmdstanpy and arviz). Any warning a reader raises or
logs while parsing fails the test.
"""
import json
import logging
import subprocess
import sys
import unittest
import warnings
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness import BUILD, EXAMPLES, ProgramTest, read_csv, run  # noqa: E402

with warnings.catch_warnings():
    # arviz announces its own refactor on import; that says nothing of our files.
    warnings.simplefilter("ignore")
    import arviz
    import cmdstanpy

DATA = ["data", f"file={EXAMPLES}/assay.json"]
INIT = ["init=0.5"]

# method label, then the method's arguments; each writes <tmp>/<label>.csv.
METHODS = [
    ("nuts", ["sample", "num_samples=200", "num_warmup=200"]),
    ("nuts_dense_3chains", ["sample", "num_samples=100", "num_warmup=200",
                            "algorithm=hmc", "metric=dense_e", "num_chains=3"]),
    ("static", ["sample", "num_samples=100", "num_warmup=200", "algorithm=hmc",
                "engine=static"]),
    ("fixed_param", ["sample", "num_samples=50", "algorithm=fixed_param"]),
    ("lbfgs", ["optimize"]),
    ("newton", ["optimize", "algorithm=newton"]),
    ("meanfield", ["variational", "output_samples=200"]),
    ("fullrank", ["variational", "algorithm=fullrank", "output_samples=200"]),
    ("pathfinder", ["pathfinder", "num_draws=200", "num_psis_draws=200"]),
    ("pathfinder_single", ["pathfinder", "num_paths=1", "num_draws=200"]),
]


class FailOnLoggedWarning(logging.Handler):
    def __init__(self):
        super().__init__(level=logging.WARNING)
        self.records = []

    def emit(self, record):
        self.records.append(record.getMessage())


class Readers(ProgramTest):
    def setUp(self):
        super().setUp()
        self.logged = FailOnLoggedWarning()
        logging.getLogger("cmdstanpy").addHandler(self.logged)

    def tearDown(self):
        logging.getLogger("cmdstanpy").removeHandler(self.logged)
        super().tearDown()

    def produce(self, label, method_args, extra=()):
        out = self.tmp / f"{label}.csv"
        result = run("trelvane", *method_args, *DATA, *INIT, "random", "seed=11",
                     "output", f"file={out}", "refresh=0", *extra)
        self.assertExitOk(result)
        files = sorted(self.tmp.glob(f"{label}*.csv"))
        self.assertTrue(files)
        return out, [str(f) for f in files]

    def parse_cleanly(self, reader, *args, **kwargs):
        """Parses with the reader; what it warns of while parsing fails the test."""
        self.logged.records.clear()
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            result = reader(*args, **kwargs)
        self.assertEqual(self.logged.records, [])
        return result

    def test_cmdstanpy_reads_every_method(self):
        for label, method_args in METHODS:
            with self.subTest(label):
                _, files = self.produce(label, method_args)
                fit = self.parse_cleanly(cmdstanpy.from_csv, files)
                # Variational fits warn that this accessor's default will
                # change; that concerns the caller, not the file.
                options = {"mean": False} if label in ("meanfield", "fullrank") else {}
                self.assertEqual(fit.stan_variable("beta", **options).shape[-1], 4)
                self.assertEqual(fit.stan_variable("gx", **options).shape[-1], 24)

    def test_cmdstanpy_reads_laplace(self):
        mode, _ = self.produce("mode", ["optimize"])
        _, files = self.produce("laplace", ["laplace", f"mode={mode}", "draws=200"])
        fit = self.parse_cleanly(cmdstanpy.from_csv, files)
        self.assertEqual(fit.stan_variable("beta").shape, (200, 4))

    def test_cmdstanpy_reads_a_fit_named_with_control_characters(self):
        # The header echoes the name: a raw newline there once split a
        # comment line, and no reader could take the file.
        _, files = self.produce("fit\n\x1b\t", METHODS[0][1])
        fit = self.parse_cleanly(cmdstanpy.from_csv, files)
        self.assertEqual(fit.stan_variable("beta").shape, (200, 4))

    def test_arviz_reads_draws_and_generated_quantities(self):
        draws, files = self.produce("draws", METHODS[0][1])
        gq, _ = self.produce("gq", ["generate_quantities", f"fitted_params={draws}"])
        idata = self.parse_cleanly(arviz.from_cmdstan, posterior=files)
        self.assertEqual(idata.posterior["beta"].shape, (1, 200, 4))
        self.assertIn("diverging", idata.sample_stats)
        generated = self.parse_cleanly(arviz.from_cmdstan, posterior=str(gq))
        self.assertEqual(generated.posterior["logpost"].shape, (1, 200))

    def test_arviz_reads_log_prob_output(self):
        params = self.write_json("u.json", {"params_r": [[0, 0, 0, 0, 0, 0],
                                                          [0.1, 0, 0, 0, 0, -1]]})
        _, files = self.produce("lp", ["log_prob", f"unconstrained_params={params}"])
        _, header, rows = read_csv(files[0])
        idata = self.parse_cleanly(arviz.from_cmdstan, posterior=files[0])
        self.assertEqual(idata.sample_stats["lp"].shape, (1, 2))


class CallersCommandLines(ProgramTest):
    """The command lines cmdstanpy composes, numbers written as Python writes
    them (10000000.0, 1e-12), pass the driver's checks of argument values."""

    def test_cmdstanpy_commands_run(self):
        from cmdstanpy.cmdstan_args import (CmdStanArgs, OptimizeArgs,
                                            PathfinderArgs, SamplerArgs,
                                            VariationalArgs)
        methods = [
            SamplerArgs(iter_warmup=100, iter_sampling=50, thin=1,
                        max_treedepth=8, metric_type="diag_e", step_size=0.1,
                        adapt_delta=0.85, adapt_init_phase=15,
                        adapt_metric_window=25, adapt_step_size=10,
                        num_chains=2),
            OptimizeArgs(algorithm="lbfgs", tol_obj=1e-12, tol_rel_grad=1e7,
                         iter=500),
            VariationalArgs(algorithm="meanfield", iter=2000, eta=0.5,
                            tol_rel_obj=0.01, output_samples=100),
            PathfinderArgs(num_draws=100, num_psis_draws=100, num_paths=2),
        ]
        for method in methods:
            with self.subTest(type(method).__name__):
                args = CmdStanArgs("trelvane", str(BUILD / "trelvane"), [1],
                                   method, data=str(EXAMPLES / "assay.json"),
                                   seed=123, inits=0.5, output_dir=str(self.tmp),
                                   sig_figs=6, refresh=1000)
                out = self.tmp / "out.csv"
                command = args.compose_command(0, str(out))
                result = subprocess.run(command, capture_output=True, text=True,
                                        timeout=600)
                self.assertEqual(result.returncode, 0,
                                 f"{command}\n{result.stderr[-2000:]}")
                self.assertTrue(list(self.tmp.glob("out*.csv")))


class CallersSeeWhy(ProgramTest):
    """Through CmdStanModel, as users call the programs: a failed start
    raises with its reason, and diagnose() takes both of its settings."""

    def setUp(self):
        super().setUp()
        self.model = cmdstanpy.CmdStanModel(exe_file=str(BUILD / "trelvane"))
        self.assay = json.loads((EXAMPLES / "assay.json").read_text())
        self.truth = json.loads((EXAMPLES / "truth.json").read_text())

    def test_a_failed_start_raises_with_its_reason(self):
        infinite_y = self.write_json(
            "inf.json", {**self.assay, "y": [float("inf")] + self.assay["y"][1:]})
        log_zero = ("Error: no initial value was accepted; the last one tried "
                    "was rejected: Log probability evaluates to log(0), i.e. "
                    "negative infinity.")
        cases = [
            ("alpha outside its bounds", "sample", EXAMPLES / "assay.json",
             {**self.truth, "alpha": 3},
             "Exception: lub_free: Bounded variable is 3, but must be in the "
             "interval [0, 2]"),
            ("beta of 3 values", "sample", EXAMPLES / "assay.json",
             {**self.truth, "beta": self.truth["beta"][:3]},
             "Exception: mismatch in dimension declared and found in context; "
             "processing stage=parameter initialization; variable name=beta; "
             "position=0; dims declared=(4); dims found=(3)"),
            ("an infinite response", "sample", infinite_y, None, log_zero),
            ("an infinite response, pathfinder", "pathfinder", infinite_y, None,
             log_zero),
            ("beta.3 at its bound", "variational", EXAMPLES / "assay.json",
             {"beta": [0.1, 2.4, 0, 1.3]}, log_zero),
        ]
        for label, method, data, inits, reason in cases:
            with self.subTest(label):
                options = {"chains": 1, "show_progress": False} \
                    if method == "sample" else {}
                with self.assertRaises(RuntimeError) as raised:
                    getattr(self.model, method)(data=str(data), inits=inits,
                                                seed=5, **options)
                self.assertIn(reason, str(raised.exception))

    def test_diagnose_takes_epsilon_and_error(self):
        table = self.model.diagnose(data=str(EXAMPLES / "assay.json"),
                                    inits=self.truth, epsilon=1e-6, error=1e-6)
        self.assertEqual(list(table.columns),
                         ["param_idx", "value", "model", "finite_diff", "error"])
        self.assertEqual(len(table), 6)
        self.assertLess(abs(table["error"]).max(), 1e-5)


if __name__ == "__main__":
    unittest.main()

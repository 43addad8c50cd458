"""End to end: a run whose start fails says why on a line of standard error
that begins "Exception" or "Error", the only lines callers such as CmdStanPy
pass on, after the services' own lines."""
import json
import unittest

from harness import EXAMPLES, ProgramTest, run

ASSAY = json.loads((EXAMPLES / "assay.json").read_text())
STAR = json.loads((EXAMPLES / "assay_star.json").read_text())
TRUTH = {"beta": [0.1, 2.4, 25, 1.3], "alpha": 0.8, "sigma": 0.04}
LOG_ZERO = ("Error: no initial value was accepted; the last one tried was "
            "rejected: Log probability evaluates to log(0), i.e. negative "
            "infinity.")
RANDOM_FAILED = "Initialization between (-2, 2) failed after 100 attempts. "


def changed(base, **entries):
    return {**base, **entries}


# label, program, method arguments, data, init (None: the radius),
# lines standard error must hold, and its last lines.
CASES = [
    ("init outside the support", "trelvane", ["sample"], ASSAY,
     changed(TRUTH, alpha=3), [],
     ["Initialization failed: init file '{tmp}/init.json' has values outside "
      "the parameters' support:",
      "Exception: lub_free: Bounded variable is 3, but must be in the interval "
      "[0, 2] (in 'trelvane.stan', line 12, column 2 to column 31)"]),
    ("init of the wrong size", "trelvane", ["optimize"], ASSAY,
     changed(TRUTH, beta=[0.1, 2.4, 25]), [],
     ["Initialization failed: init file '{tmp}/init.json' has values whose "
      "sizes do not match the parameters':",
      "Exception: mismatch in dimension declared and found in context; "
      "processing stage=parameter initialization; variable name=beta; "
      "position=0; dims declared=(4); dims found=(3) (in 'trelvane.stan', "
      "line 11, column 2 to column 26)"]),
    ("an infinite response", "trelvane", ["sample"],
     changed(ASSAY, y=[float("inf")] + ASSAY["y"][1:]), None,
     [RANDOM_FAILED], ["Initialization failed.", LOG_ZERO]),
    ("an infinite response, from zero", "trelvane", ["variational", "init=0"],
     changed(ASSAY, y=[float("inf")] + ASSAY["y"][1:]), None,
     ["Initial values of 0 failed to initialize."],
     ["Initialization failed.", LOG_ZERO]),
    ("an infinite response, every path", "trelvane", ["pathfinder"],
     changed(ASSAY, y=[float("inf")] + ASSAY["y"][1:]), None,
     [RANDOM_FAILED, "Path [4] :Initialization failed."],
     ["No pathfinders ran successfully.", LOG_ZERO]),
    ("init at a bound", "trelvane", ["sample", "num_chains=2"], ASSAY,
     {"beta": [0.1, 2.4, 0, 1.3]},
     ["Partial user-specified initialization failed. Initialization of non "
      "user specified parameters between (-2, 2) failed after 100 attempts. "],
     ["Initialization failed.", LOG_ZERO]),
    # A rejection by a density's check gives the check's own text.
    ("a star sample sd of 0", "trelvane_star", ["diagnose"],
     changed(STAR, sigma_star=[0] + STAR["sigma_star"][1:]), None,
     [RANDOM_FAILED],
     ["Initialization failed.",
      "Error: no initial value was accepted; the last one tried was rejected: "
      "Error evaluating the log probability at the initial value. Exception: "
      "normal_lpdf: Scale parameter[1] is 0, but must be positive! (in "
      "'trelvane_star.stan', line 29, column 2 to column 39)"]),
]


class FailedStarts(ProgramTest):
    def test_the_reason_ends_standard_error(self):
        for label, program, method, data, init, holds, last in CASES:
            with self.subTest(label):
                folder = self.tmp / label.replace(" ", "_")
                folder.mkdir()
                (folder / "data.json").write_text(json.dumps(data))
                args = [*method, "data", f"file={folder / 'data.json'}"]
                if init is not None:
                    (folder / "init.json").write_text(json.dumps(init))
                    args.append(f"init={folder / 'init.json'}")
                out = folder / "out.csv"
                out.write_text("# an earlier run's output\n")
                result = run(program, *args, "output", f"file={out}")
                self.assertEqual(result.returncode, 1, result.stderr[-2000:])
                lines = result.stderr.splitlines()
                last = [l.replace("{tmp}", str(folder)) for l in last]
                self.assertEqual(lines[-len(last):], last, result.stderr[-3000:])
                for line in holds:
                    self.assertIn(line, lines)
                self.assertEqual(out.read_text(), "# an earlier run's output\n")
                self.assertEqual(sorted(p.name for p in folder.iterdir()),
                                 sorted(["data.json", "out.csv"]
                                        + (["init.json"] if init else [])))

    def test_rejections_before_a_start_add_no_reason(self):
        # At radius 1000 about half the draws overflow a coefficient and are
        # rejected on the way to a start. Optimisation then fails for a
        # reason of its own, which stays the last line; sampling succeeds.
        data = ["data", f"file={EXAMPLES / 'assay.json'}", "init=1000",
                "random", "seed=2", "output", f"file={self.tmp / 'out.csv'}"]
        for method, code in [(["optimize"], 1),
                             (["sample", "num_samples=20", "num_warmup=20"], 0)]:
            with self.subTest(method[0]):
                result = run("trelvane", *method, *data)
                self.assertEqual(result.returncode, code, result.stderr[-2000:])
                self.assertIn("Rejecting initial value:", result.stdout)
                self.assertNotIn("no initial value was accepted", result.stderr)


if __name__ == "__main__":
    unittest.main()

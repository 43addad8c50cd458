"""End to end: no run destroys an input or an earlier output it should not
touch, and none reports a failed write as success.

Each case runs one command in a fresh folder that holds the usual inputs and
an earlier run's output (out.csv), then checks the exit status, the message
and every file in the folder: each one the case names is in the state given,
every other one is unchanged, and no other file has appeared."""
import fcntl
import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD, EXAMPLES, ProgramTest, read_csv, run

FIXTURES = {}  # file name -> bytes, copied into every case's folder
SAMPLE = ("sample", "num_samples=5", "num_warmup=20")
DATA = ("data", "file=data.json")


def setUpModule():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        data = EXAMPLES / "assay.json"
        fit = run("trelvane", *SAMPLE, "data", f"file={data}",
                  "output", f"file={tmp / 'fit.csv'}")
        # Started at the truth, so that the mode is the interior one: from
        # some starts L-BFGS stops with alpha at its bound, where the
        # Hessian is singular and Laplace draws are not defined.
        mode = run("trelvane", "optimize", "data", f"file={data}",
                   f"init={EXAMPLES / 'truth.json'}",
                   "output", f"file={tmp / 'mode.csv'}")
        assert fit.returncode == 0 and mode.returncode == 0, fit.stderr + mode.stderr
        for name in ("fit.csv", "mode.csv"):
            FIXTURES[name] = (tmp / name).read_bytes()
    FIXTURES["data.json"] = data.read_bytes()
    FIXTURES["out.csv"] = FIXTURES["fit.csv"]  # an earlier run's output
    FIXTURES["init.json"] = (EXAMPLES / "truth.json").read_bytes()
    FIXTURES["points.json"] = b'{"params_r": [[0, 0, 0, 0, 0, 0]]}'


# States of a file after a run.
SAME = "unchanged"
ABSENT = "absent"
JSON = "complete JSON"
COMMENTS = "comment lines only"


def rows(n):
    """A Stan CSV file of n rows (None: any number), each whole."""
    return ("rows", n)


# Set-ups: each changes the folder before the run; one may return an
# object to keep open while the run lasts.
def link(name, target):
    return lambda d: os.symlink(target, d / name)


def hard_link(name, target):
    return lambda d: os.link(d / target, d / name)


def write(name, text):
    def setup(d):
        (d / name).write_text(text)
    return setup


def hold_lock(name):
    def setup(d):
        f = open(d / name, "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        return f
    return setup


# Ways to start the program.
def file_size_limit(limit):
    # SIGXFSZ keeps its default action: the program must choose to see the
    # failed write instead of being stopped by the signal.
    def limit_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    return {"preexec_fn": limit_size}


def closed(*descriptors):
    def close():
        for fd in descriptors:
            os.close(fd)
    return {"preexec_fn": close}


BAD_INIT = '{"beta": [0.1, 2.4, 25, 1.3], "alpha": 0.8, "sigma": -1}'
# Within the support, but with no finite log density whatever the others.
HOPELESS_INIT = '{"beta": [0.1, 2.4, 25, 1.3], "alpha": 0.8, "sigma": 1e-300}'
HOPELESS_SIGMA = '{"sigma": 1e-300}'
# Given in part and hopeless: the service's random draws for the rest fail,
# which only the service can tell, after the files are created.
# How every method ends when no initial value is accepted.
NO_START = ("\nError: no initial value was accepted; the last one tried was "
            "rejected: Log probability evaluates to log(0), i.e. negative "
            "infinity.\n")
PARTIAL_INIT = '{"beta": [1e200, 1, 1, 1]}'
UNIT_METRIC = '{"inv_metric": [1, 1, 1, 1, 1, 1]}'

# label, set-up, arguments, exit status, message, states, how to start
CASES = [
    ("a run that succeeds writes every file whole", None,
     (*SAMPLE, "adapt", "save_metric=1", *DATA, "output", "file=out.csv",
      "save_cmdstan_config=1"), 0, None,
     {"out.csv": rows(5), "out_metric.json": JSON, "out_config.json": JSON}, {}),

    # Write failures, the JSON side files included.
    ("metric JSON on a full device", link("out_metric.json", "/dev/full"),
     (*SAMPLE, "adapt", "save_metric=1", *DATA, "output", "file=out.csv"),
     1, "Cannot write to out_metric.json: No space left on device",
     {"out.csv": rows(5)}, {}),
    ("single-path JSON on a full device", link("pf.json", "/dev/full"),
     ("pathfinder", "num_paths=1", "num_draws=20", "save_single_paths=1", *DATA,
      "output", "file=pf.csv"),
     1, "Cannot write to pf.json: No space left on device", {"pf.csv": rows(20)}, {}),
    ("per-path JSON on a full device", link("pf_path_2.json", "/dev/full"),
     ("pathfinder", "num_paths=2", "num_draws=20", "num_psis_draws=20",
      "save_single_paths=1", *DATA, "output", "file=pf.csv"),
     1, "Cannot write to pf_path_2.json: No space left on device",
     {"pf.csv": rows(20), "pf_path_1.csv": rows(20), "pf_path_2.csv": rows(20),
      "pf_path_1.json": JSON}, {}),
    ("Laplace diagnostic JSON on a full device", link("ld.json", "/dev/full"),
     ("laplace", "mode=mode.csv", "draws=10", *DATA, "output", "file=lp.csv",
      "diagnostic_file=ld.csv"),
     1, "Cannot write to ld.json: No space left on device", {"lp.csv": rows(10)}, {}),
    # The files after it are given up; the paths go on and must still hear
    # why.
    *[(f"configuration JSON on a full device, {args[0]}",
       link(f"{name}_config.json", "/dev/full"),
       (*args, *DATA, "output", f"file={name}.csv", "save_cmdstan_config=1"),
       1, f"Cannot write to {name}_config.json: No space left on device",
       {}, {})
      for name, args in [("opt", ("optimize",)),
                         ("pf", ("pathfinder", "num_paths=2",
                                 "save_single_paths=1"))]],
    # Once the service has written, an earlier file is replaced for good.
    # (The earlier output here has no rows, so that its rows cannot pass.)
    *[(f"draws past the file-size limit keep their whole rows{where}", setup,
       ("sample", "num_samples=300", *DATA, "output", f"file={name}"),
       1, f"Cannot write to {name}: File too large", {name: rows(None)},
       file_size_limit(20000))
      for where, name, setup in [
          ("", "big.csv", None),
          (", over an earlier output", "out.csv",
           write("out.csv", "# an earlier run's header\n"))]],
    # A JSON side file cut short does not parse: it is removed, and named
    # even where its writer carries on without it (the Pathfinder service).
    ("single-path JSON past the file-size limit", None,
     ("pathfinder", "num_paths=1", "num_draws=20", "save_single_paths=1", *DATA,
      "output", "file=pf.csv"),
     1, "Cannot write to pf.json: File too large",
     {"pf.csv": rows(20)}, file_size_limit(60000)),
    ("per-path JSON past the file-size limit", None,
     ("pathfinder", "num_paths=2", "num_draws=20", "num_psis_draws=20",
      "save_single_paths=1", *DATA, "output", "file=pf.csv"),
     1, ("Cannot write to pf_path_1.json: File too large",
         "Cannot write to pf_path_2.json: File too large"),
     {"pf.csv": rows(20), "pf_path_1.csv": rows(20), "pf_path_2.csv": rows(20)},
     file_size_limit(60000)),
    # The paths' CSV files are written last, one after another: the first
    # goes past the limit too, and keeps its whole rows.
    ("Pathfinder's paths past a 50 KiB file-size limit", None,
     ("pathfinder", "save_single_paths=1", *DATA, "output", "file=pf.csv"),
     1, ("Cannot write to pf_path_1.csv: File too large",
         *(f"Cannot write to pf_path_{k}.json: File too large"
           for k in range(1, 5))),
     {"pf.csv": rows(None), "pf_path_1.csv": rows(None),
      **{f"pf_path_{k}.csv": COMMENTS for k in range(2, 5)}},
     file_size_limit(50 * 1024)),
    # The draws go to a device, which has no size limit; the side file,
    # tiny as it is, goes past it.
    *[(f"{what} past the file-size limit", link("null.csv", "/dev/null"),
       (*args, *DATA, "output", "file=null.csv", *more),
       1, f"Cannot write to {name}: File too large", {}, file_size_limit(50))
      for what, args, more, name in [
          ("metric JSON", (*SAMPLE, "adapt", "save_metric=1"), (),
           "null_metric.json"),
          ("Laplace diagnostic JSON", ("laplace", "mode=mode.csv", "draws=10"),
           ("diagnostic_file=ld.csv",), "ld.json"),
          ("single-path JSON", ("pathfinder", "num_paths=1", "num_draws=20",
                                "save_single_paths=1"), (), "null.json"),
          ("configuration JSON", ("optimize",), ("save_cmdstan_config=1",),
           "null_config.json")]],

    # Names holding control characters: every comment line still starts
    # with "#" (the rows check reads the lines as the readers do), and the
    # JSON files parse. The files have the names given.
    ("control characters in the output, diagnostic and data file names",
     link("da\nta.json", "data.json"),
     (*SAMPLE, "data", "file=da\nta.json", "output", "file=a\nb.csv",
      "diagnostic_file=d\x1b[1m\t.csv", "save_cmdstan_config=1"),
     0, None,
     {"a\nb.csv": rows(5), "d\x1b[1m\t.csv": rows(5), "a\nb_config.json": JSON},
     {}),
    ("control characters in the draws' and the output's names",
     link("f\nit.csv", "fit.csv"),
     ("generate_quantities", "fitted_params=f\nit.csv", *DATA, "output",
      "file=g\rq\x7f.csv"),
     0, None, {"g\rq\x7f.csv": rows(5)}, {}),
    ("control characters in the mode's and Laplace's names",
     link("m\x01ode.csv", "mode.csv"),
     ("laplace", "mode=m\x01ode.csv", "draws=10", *DATA, "output",
      "file=l\nap.csv", "diagnostic_file=l\vd.csv"),
     0, None, {"l\nap.csv": rows(10), "l\vd.json": JSON}, {}),
    ("control characters in the init's and Pathfinder's names",
     link("i\fnit.json", "init.json"),
     ("pathfinder", "num_paths=2", "num_draws=20", "num_psis_draws=20",
      "save_single_paths=1", "init=i\fnit.json", *DATA, "output",
      "file=p\nf.csv"),
     0, None,
     {"p\nf.csv": rows(20), "p\nf_path_1.csv": rows(20),
      "p\nf_path_2.csv": rows(20), "p\nf_path_1.json": JSON,
      "p\nf_path_2.json": JSON}, {}),

    # Outputs that are inputs, by any name, or each other.
    ("output file is the data file", None,
     (*SAMPLE, *DATA, "output", "file=./data.json"),
     1, "output file './data.json' would overwrite the input data file 'data.json'",
     {}, {}),
    ("diagnostic file is the data file", None,
     (*SAMPLE, *DATA, "output", "file=new.csv", "diagnostic_file=data.json"),
     1, "diagnostic file 'data.json' would overwrite the input data file", {}, {}),
    ("output file is the init file", None,
     (*SAMPLE, *DATA, "init=init.json", "output", "file=init.json"),
     1, "would overwrite the input init file 'init.json'", {}, {}),
    ("log_prob output is its parameters", None,
     ("log_prob", "unconstrained_params=points.json", *DATA, "output",
      "file=points.json"),
     1, "would overwrite the input unconstrained_params file", {}, {}),
    ("generate_quantities diagnostic file is the draws", None,
     ("generate_quantities", "fitted_params=fit.csv", *DATA, "output",
      "file=gq.csv", "diagnostic_file=fit.csv"),
     1, "would overwrite the input fitted_params file 'fit.csv'", {}, {}),
    ("a hard link to the draws as output", hard_link("gq.csv", "fit.csv"),
     ("generate_quantities", "fitted_params=fit.csv", *DATA, "output",
      "file=gq.csv"),
     1, "output file 'gq.csv' would overwrite the input fitted_params file",
     {"gq.csv": SAME}, {}),
    ("a symbolic link to the data as output", link("d.csv", "data.json"),
     (*SAMPLE, *DATA, "output", "file=d.csv"),
     1, "would overwrite the input data file", {"d.csv": SAME}, {}),
    ("a single path's JSON is the data file", None,
     ("pathfinder", "num_paths=1", "save_single_paths=1", *DATA, "output",
      "file=data.csv"),
     1, "single-path file 'data.json' would overwrite the input data file", {}, {}),
    ("the metric file is the run's own saved metric",
     write("out_metric.json", UNIT_METRIC),
     (*SAMPLE, "adapt", "save_metric=1", "algorithm=hmc",
      "metric_file=out_metric.json", *DATA, "output", "file=out.csv"),
     1, "metric file 'out_metric.json' would overwrite the input metric file",
     {"out_metric.json": SAME}, {}),
    ("two outputs in one file", None,
     (*SAMPLE, *DATA, "output", "file=o2.csv", "diagnostic_file=./o2.csv"),
     1, "are the same file", {}, {}),

    # Another run writing the file.
    ("an output another run holds locked", hold_lock("out.csv"),
     (*SAMPLE, *DATA, "output", "file=out.csv"),
     1, "output file 'out.csv' is locked: another run is writing it", {}, {}),

    # Closed standard streams: messages must not land in the draws.
    ("closed stdin, stdout and stderr, a run that succeeds", None,
     (*SAMPLE, *DATA, "output", "file=fresh.csv", "refresh=1"),
     0, None, {"fresh.csv": rows(5)}, closed(0, 1, 2)),
    # The output file would take descriptor 2, and the error its rows.
    ("closed stderr, initialisation fails", write("hopeless.json", HOPELESS_SIGMA),
     (*SAMPLE, *DATA, "init=hopeless.json", "output", "file=fresh.csv"),
     1, None, {}, closed(2)),
    ("closed stdin and stderr, the draws", None,
     (*SAMPLE, *DATA, "output", "file=fresh.csv"),
     0, None, {"fresh.csv": rows(5)}, closed(0, 2)),

    # Every input is read and checked, every output path too, before any
    # output is created.
    ("an unwritable diagnostic file leaves no output", None,
     (*SAMPLE, *DATA, "output", "diagnostic_file=/nonexistent/d.csv"),
     1, "Cannot open diagnostic file /nonexistent/d.csv: No such file or directory",
     {}, {}),
    ("init values outside the support", write("bad.json", BAD_INIT),
     (*SAMPLE, *DATA, "init=bad.json", "output", "file=out.csv"),
     1, "Initialization failed", {}, {}),
    ("initial values with no finite density", write("hopeless.json", HOPELESS_INIT),
     (*SAMPLE, *DATA, "init=hopeless.json", "output", "file=out.csv"),
     1, "Initialization failed", {}, {}),
    # Initial values the service draws and finds hopeless: the files exist by
    # then, but hold nothing yet, so the earlier ones stay and new ones go.
    *[(f"{method} fails to initialise {where}", write("p.json", PARTIAL_INIT),
       (*args, "init=p.json", *DATA, "output", f"file={name}",
        "diagnostic_file=d.csv", "save_cmdstan_config=1"),
       1, NO_START, {}, {})
      for method, args in [
          ("sample", SAMPLE),
          ("sample with 3 chains", (*SAMPLE, "num_chains=3", "adapt",
                                    "save_metric=1")),
          ("optimize", ("optimize", "save_iterations=1")),
          ("variational", ("variational",)),
          ("pathfinder", ("pathfinder", "num_paths=2", "save_single_paths=1")),
          ("single-path pathfinder", ("pathfinder", "num_paths=1",
                                      "save_single_paths=1")),
          ("diagnose", ("diagnose",))]
      for where, name in [("over an earlier output", "out.csv"),
                          ("into a new file", "new.csv")]],
    ("a failed gradient check replaces an earlier output", None,
     ("diagnose", "test=gradient", "epsilon=0.1", "error=1e-12", *DATA,
      "output", "file=out.csv"),
     1, "Gradient check failed", {"out.csv": COMMENTS}, {}),
    ("optimize from zero with no finite density",
     write("flat.json", '{"N": 2, "x": [1, 2], "y": [1e300, -1e300]}'),
     ("optimize", "init=0", "data", "file=flat.json", "output", "file=out.csv"),
     1, "Initialization failed", {}, {}),
    ("a metric of the wrong size", write("short.json", '{"inv_metric": [1, 2]}'),
     (*SAMPLE, "algorithm=hmc", "metric_file=short.json", *DATA, "output",
      "file=out.csv"),
     1, "dims found=(2)", {}, {}),
    ("save_metric without adaptation", None,
     (*SAMPLE, "adapt", "engaged=0", "save_metric=1", *DATA, "output",
      "file=out.csv"),
     1, "save_metric needs adaptation", {}, {}),
    ("log_prob at an infinite value",
     write("inf.json", '{"params_r": [0, 0, 0, "Inf", 0, 0]}'),
     ("log_prob", "unconstrained_params=inf.json", *DATA, "output",
      "file=lp.csv"),
     1, "unconstrained value of 'beta.4' in set 1 is not a finite number", {}, {}),
    ("log_prob at NaN",
     write("nan.json", '{"params_r": [0, 0, 0, 0, "NaN", 0]}'),
     ("log_prob", "unconstrained_params=nan.json", *DATA, "output",
      "file=lp.csv"),
     1, "unconstrained value of 'alpha' in set 1 is not a finite number", {}, {}),
]


def snapshot(folder):
    """name -> what it is: a link's target, or a file's bytes."""
    state = {}
    for entry in os.scandir(folder):
        path = Path(entry.path)
        state[entry.name] = (("link", os.readlink(path)) if path.is_symlink()
                             else ("file", path.read_bytes()))
    return state


class OutputSafety(ProgramTest):
    def assertState(self, path, state, before):
        name = path.name
        if state == SAME:
            self.assertIn(name, before, f"{name} did not exist before")
            self.assertEqual(snapshot(path.parent).get(name), before[name],
                             f"{name} changed")
        elif state == ABSENT:
            self.assertFalse(os.path.lexists(path), f"{name} was created")
        elif state == JSON:
            json.loads(path.read_text())
        elif state == COMMENTS:
            lines = path.read_text().splitlines()
            self.assertTrue(lines, f"{name} is empty")
            for line in lines:
                self.assertTrue(line.startswith("# "), f"{name}: {line!r}")
        elif state == "any":
            self.assertTrue(path.exists(), f"{name} was not created")
        else:
            _, n = state
            text = path.read_text()
            self.assertTrue(text.endswith("\n"), f"{name} ends in part of a line")
            # Lines as the Stan CSV readers split them; a comment holds no
            # control character that another reader might split at.
            lines = text[:-1].split("\n")
            for line in lines:
                if line.startswith("#"):
                    self.assertFalse(any(ord(c) < 32 or c == "\x7f" for c in line),
                                     f"{name}: {line!r}")
            lines = [l for l in lines if not l.startswith("#")]
            self.assertTrue(lines, f"{name} has no header row")
            width = len(lines[0].split(","))
            for line in lines[1:]:
                values = [float(v) for v in line.split(",")]
                self.assertEqual(len(values), width, f"{name}: {line!r}")
            if n is not None:
                self.assertEqual(len(lines) - 1, n, name)

    def test_cases(self):
        for label, setup, args, code, message, states, how in CASES:
            with self.subTest(label):
                folder = self.tmp / "case"
                shutil.rmtree(folder, ignore_errors=True)
                folder.mkdir()
                for name, content in FIXTURES.items():
                    (folder / name).write_bytes(content)
                held = setup(folder) if setup else None
                before = snapshot(folder)
                try:
                    result = run("trelvane", *args, cwd=folder, **how)
                finally:
                    if held:
                        held.close()
                self.assertEqual(result.returncode, code, result.stderr[-2000:])
                for m in message if isinstance(message, tuple) else (message,):
                    if m:
                        self.assertIn(m, result.stderr)
                for crash in ("terminate called", "iostream error", "Segmentation"):
                    self.assertNotIn(crash, result.stderr)
                after = snapshot(folder)
                for name in sorted(set(before) | set(after) | set(states)):
                    with self.subTest(label, file=name):
                        self.assertState(folder / name,
                                         states.get(name, SAME if name in before
                                                    else ABSENT),
                                         before)


class NamesWithControlCharacters(ProgramTest):
    """A fit whose file name holds control characters is written under that
    name, echoes it C-style, and reads back: in stansummary, in
    generate_quantities and through the configuration JSON."""

    # name -> how the echo and the CSV header show it
    NAMES = {"fit\n.csv": "fit\\n.csv",
             "fit\x1b[31m\r.csv": "fit\\x1b[31m\\r.csv",
             "f\tit\x01\\n.csv": "f\\tit\\x01\\n.csv"}

    def test_the_fit_reads_back(self):
        data = EXAMPLES / "assay.json"
        for name, shown in self.NAMES.items():
            with self.subTest(name=name):
                folder = self.tmp / str(len(list(self.tmp.iterdir())))
                folder.mkdir()
                fit = run("trelvane", *SAMPLE, "data", f"file={data}", "output",
                          f"file={name}", "save_cmdstan_config=1", cwd=folder)
                self.assertExitOk(fit)
                line = f"  file = {shown}"
                self.assertIn(line, fit.stdout.split("\n"))
                header = (folder / name).read_text().split("\n")
                self.assertIn("# " + line, header)
                base = name[:-len(".csv")]
                config = json.loads((folder / f"{base}_config.json").read_text())
                self.assertEqual(config["output"]["file"], name)

                summary = subprocess.run(
                    [str(BUILD / "cmdstan" / "bin" / "stansummary"), name],
                    cwd=folder, capture_output=True, text=True, timeout=60)
                self.assertEqual(summary.returncode, 0, summary.stderr)
                self.assertIn("5 draws kept", summary.stdout)
                self.assertRegex(summary.stdout, r"\nalpha\s")

                gq = run("trelvane", "generate_quantities", f"fitted_params={name}",
                         "data", f"file={data}", "output", "file=gq.csv",
                         cwd=folder)
                self.assertExitOk(gq)
                self.assertEqual(len(read_csv(folder / "gq.csv")[2]), 5)
                self.assertEqual(sorted(p.name for p in folder.iterdir()),
                                 sorted([name, f"{base}_config.json", "gq.csv"]))


if __name__ == "__main__":
    unittest.main()

"""End to end: argument values are read whole or refused, top-level
arguments and the method are given once (below them a later value wins,
with a warning), and data, init and draws files that are not regular files or
hold sequences past the size limit are refused. Each refused command line
exits 1 with its message before any file is written: the previous output of
the same name and every input are left as they were."""
import hashlib
import os
import resource
import subprocess
import unittest

from harness import BUILD, EXAMPLES, ProgramTest, read_csv, run

DATA = EXAMPLES / "assay.json"
PREVIOUS = "# a previous run's output, to be kept\nlp__\n1\n"


def snapshot(folder):
    """Every file under `folder` (symlinks and FIFOs by their target or
    kind, never read) with a digest of its content."""
    state = {}
    for path in sorted(folder.rglob("*")):
        name = str(path.relative_to(folder))
        if path.is_symlink():
            state[name] = "-> " + os.readlink(path)
        elif path.is_fifo():
            state[name] = "fifo"
        elif path.is_file():
            state[name] = hashlib.sha256(path.read_bytes()).hexdigest()
    return state


class RefusedCommandLines(ProgramTest):
    """(label, arguments, message): each run exits 1 with the message as a
    line of standard error, and no file changes. {tmp} stands for
    the scratch folder, which holds `out.csv` from a previous run and the
    inputs made in setUp."""

    def not_int(text, name):
        return (f'{text} is not a valid value for "{name}": not an int (a whole '
                "number in decimal digits, without exponent, suffix or separators)")

    CASES = [
        # numbers are read whole
        ("exponent", ["sample", "num_samples=1e3"], not_int("1e3", "num_samples")),
        ("exponent beyond double", ["sample", "num_samples=1e400"],
         not_int("1e400", "num_samples")),
        ("separator", ["sample", "num_samples=1_000"], not_int("1_000", "num_samples")),
        ("hex", ["sample", "num_samples=0x10"], not_int("0x10", "num_samples")),
        ("suffix", ["sample", "num_samples=10abc"], not_int("10abc", "num_samples")),
        ("beyond int", ["sample", "num_warmup=2147483648"],
         '2147483648 is not a valid value for "num_warmup": beyond the range of '
         "an int (-2147483648 to 2147483647)"),
        ("negative unsigned", ["sample", "adapt", "init_buffer=-1"],
         '-1 is not a valid value for "init_buffer": beyond the range of an '
         "unsigned int (0 to 4294967295)"),
        ("beyond unsigned", ["sample", "adapt", "window=4294967297"],
         '4294967297 is not a valid value for "window": beyond the range of an '
         "unsigned int (0 to 4294967295)"),
        ("real suffix", ["sample", "adapt", "delta=0.9x"],
         '0.9x is not a valid value for "delta": not a double (a decimal number '
         "such as 2, 0.5 or 1e-3)"),
        ("subnormal step size", ["sample", "algorithm=hmc", "stepsize=1e-320"],
         '1e-320 is not a valid value for "stepsize": too close to 0 for a double '
         "(the smallest of full precision is 2.22507e-308)"),
        ("infinite tolerance", ["optimize", "algorithm=bfgs", "tol_grad=inf"],
         'inf is not a valid value for "tol_grad": not a finite double'),
        ("hex radius", ["sample", "init=0x10"],
         '0x10 is not a valid value for "init": not a double (a decimal number '
         "such as 2, 0.5 or 1e-3)"),
        ("radius beyond double", ["sample", "init=1e400"],
         '1e400 is not a valid value for "init": beyond the range of a double '
         "(largest 1.79769e+308)"),
        ("seed with suffix", ["sample", "random", "seed=12x"],
         '12x is not a valid value for "seed": not a long long (a whole number '
         "in decimal digits, without exponent, suffix or separators)"),
        # derived limits
        ("chain ids beyond int", ["sample", "num_chains=2", "id=2147483647"],
         "id=2147483647 with num_chains=2 gives chain ids beyond the int range "
         "(the last would be 2147483648, the largest is 2147483647)"),
        ("laplace without draws", ["laplace", "mode={tmp}/mode.json", "draws=0"],
         '0 is not a valid value for "draws"'),
        # every argument once
        ("method twice", ["method=sample", "sample"],
         'sample repeats "method", which is already given: name each argument once.'),
        ("method shortcut twice", ["optimize", "optimize"],
         'optimize repeats "method", which is already given: name each argument once.'),
        ("choice replaced with values under it",
         ["sample", "algorithm=hmc", "stepsize=0.1", "algorithm=fixed_param"],
         "algorithm=fixed_param replaces algorithm=hmc, which would drop "
         'stepsize=0.1 given under it: choose "algorithm" once.'),
        ("choice named again", ["sample", "algorithm=hmc", "hmc"],
         "hmc is either mistyped or misplaced."),
        # input files: sizes and kinds
        ("dump sequence with l", ["sample", "data", "file={tmp}/long.R"],
         "Error reading data file '{tmp}/long.R': a sequence or zero vector with "
         "more than 100000000 elements"),
        ("dump bound with l beyond int", ["sample", "data", "file={tmp}/huge.R"],
         "Error reading data file '{tmp}/huge.R': a sequence bound beyond the int "
         "range"),
        ("data from /dev/zero", ["sample", "data", "file={tmp}/zero.json"],
         "Cannot read data file '{tmp}/zero.json': not a regular file"),
        ("data from a FIFO", ["sample", "data", "file={tmp}/fifo.json"],
         "Cannot read data file '{tmp}/fifo.json': not a regular file"),
        ("data from a folder", ["sample", "data", "file={tmp}/folder.json"],
         "Cannot read data file '{tmp}/folder.json': not a regular file"),
        ("init from /dev/urandom", ["sample", "init={tmp}/random.json"],
         "Cannot read init file '{tmp}/random.json': not a regular file"),
        ("init from a FIFO for two chains",
         ["sample", "num_chains=2", "init={tmp}/fifo.json"],
         "Cannot read init file '{tmp}/fifo.json': not a regular file"),
        ("metric from a FIFO",
         ["sample", "algorithm=hmc", "metric_file={tmp}/fifo.json"],
         "Cannot read metric file '{tmp}/fifo.json': not a regular file"),
        ("draws from /dev/zero",
         ["generate_quantities", "fitted_params={tmp}/zero.csv"],
         "Cannot read fitted_params file '{tmp}/zero.csv': not a regular file"),
        ("mode from a FIFO", ["laplace", "mode={tmp}/fifo.csv"],
         "Cannot read mode file '{tmp}/fifo.csv': not a regular file"),
        ("JSON NaN with an exponent", ["sample", "data", "file={tmp}/nan.json"],
         "Error reading data file '{tmp}/nan.json': malformed number 'NaNe'"),
    ]

    def setUp(self):
        super().setUp()
        (self.tmp / "out.csv").write_text(PREVIOUS)
        (self.tmp / "long.R").write_text("N <- 24\nx <- 1l:300000000\n")
        (self.tmp / "huge.R").write_text("N <- 88l:48888888888\n")
        (self.tmp / "nan.json").write_text('{"N": 1, "x": [NaNe-300], "y": [1]}')
        (self.tmp / "mode.json").write_text(
            '{"beta": [0.1, 2.4, 25, 1.3], "alpha": 0.8, "sigma": 0.04}')
        (self.tmp / "zero.json").symlink_to("/dev/zero")
        (self.tmp / "zero.csv").symlink_to("/dev/zero")
        (self.tmp / "random.json").symlink_to("/dev/urandom")
        (self.tmp / "folder.json").mkdir()
        os.mkfifo(self.tmp / "fifo.json")
        os.mkfifo(self.tmp / "fifo.csv")

    def test_each_is_refused_and_changes_no_file(self):
        before = snapshot(self.tmp)
        for label, args, message in self.CASES:
            with self.subTest(label):
                args = [a.replace("{tmp}", str(self.tmp)) for a in args]
                if "data" not in args:
                    args += ["data", f"file={DATA}"]
                args += ["output", f"file={self.tmp / 'out.csv'}"]
                result = run("trelvane", *args, cwd=self.tmp)
                self.assertEqual(result.returncode, 1, result.stderr[-2000:])
                # R dump files get a deprecation warning first.
                self.assertIn(message.replace("{tmp}", str(self.tmp)),
                              result.stderr.splitlines(), result.stderr[-2000:])
                self.assertEqual(snapshot(self.tmp), before)


class PlainNumbersStillWork(ProgramTest):
    """What CmdStan's callers write keeps working, and counts stay whole at
    any sig_figs."""

    def test_plain_numbers_and_whole_counts(self):
        out = self.tmp / "fit.csv"
        result = run("trelvane", "sample", "num_samples=30", "num_warmup=40",
                     "thin=1", "adapt", "engaged=1", "delta=0.8", "gamma=0.05",
                     "init_buffer=10", "term_buffer=10", "window=5",
                     "algorithm=hmc", "engine=nuts", "max_depth=10",
                     "stepsize=1.0", "id=2147483647", "data", f"file={DATA}",
                     "init=0.5", "output", f"file={out}", "sig_figs=0",
                     "refresh=0")
        self.assertExitOk(result)
        _, header, _ = read_csv(out)
        rows = [l.split(",") for l in out.read_text().splitlines()
                if l and not l.startswith("#")][1:]
        self.assertEqual(len(rows), 30)
        for name in ("treedepth__", "n_leapfrog__", "divergent__"):
            k = header.index(name)
            for row in rows:
                self.assertRegex(row[k], r"^\d+$", name)
        # Other columns keep the precision asked for.
        self.assertTrue(any("e" in row[header.index("lp__")] for row in rows))

    def test_a_later_value_wins_with_a_warning(self):
        out = self.tmp / "fit.csv"
        result = run("trelvane", "sample", "num_samples=5", "num_warmup=20",
                     "num_samples=7", "data", f"file={DATA}", "output",
                     f"file={out}", "refresh=0")
        self.assertExitOk(result)
        self.assertIn('Warning: "num_samples" is given twice (num_samples=5, '
                      "then num_samples=7): the later value is used.",
                      result.stderr.splitlines())
        comments, _, rows = read_csv(out)
        self.assertEqual(len(rows), 7)
        self.assertIn("#     num_samples = 7", comments)

    def test_answers_that_cannot_be_written_fail(self):
        for answer in (["info"], ["help"], ["help-all"], ["sample", "help-all"]):
            with self.subTest(answer=answer), open("/dev/full", "w") as full:
                result = subprocess.run([str(BUILD / "trelvane"), *answer],
                                        stdout=full, stderr=subprocess.PIPE,
                                        text=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, "Cannot write to standard "
                                 "output: No space left on device\n")

    def test_help_matches_what_the_service_accepts(self):
        result = run("trelvane", "laplace", "help-all")
        self.assertExitOk(result)
        self.assertIn("draws=<int>\n    Number of draws\n    Valid values: 0 < draws",
                      result.stdout)


def open_files(soft, hard=None):
    """Starts the program with RLIMIT_NOFILE lowered: only lowered, so that
    no privilege is needed (None keeps the hard limit)."""
    def lower():
        current = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        resource.setrlimit(resource.RLIMIT_NOFILE,
                           (soft, current if hard is None else hard))
    return {"preexec_fn": lower}


HARD_NOFILE = resource.getrlimit(resource.RLIMIT_NOFILE)[1]


@unittest.skipIf(HARD_NOFILE == resource.RLIM_INFINITY or HARD_NOFILE < 200,
                 "needs a finite hard limit of open files of at least 200")
class OpenFileLimit(ProgramTest):
    """Every output file of a run stays open until the run ends: a count of
    chains or paths whose files cannot be open at once is refused before
    anything is created, naming the limit, and a count that fits runs. A
    soft limit is raised to the hard one when that suffices."""

    RUN = ["num_samples=5", "num_warmup=20"]

    # label, arguments, limits (soft, hard; None keeps them), exit status,
    # parts of the message, files the run creates
    CASES = [
        ("every chain an int holds", ["sample", "num_chains=2147483647"],
         None, 1, ["num_chains=2147483647 needs ",
                   f"this process's limit of {HARD_NOFILE} open files"], []),
        ("every path an int holds, saved",
         ["pathfinder", "num_paths=2147483647", "save_single_paths=1"],
         None, 1, ["num_paths=2147483647 needs ",
                   f"this process's limit of {HARD_NOFILE} open files",
                   "Run fewer paths at a time"], []),
        # Paths whose files are not saved hold one file, but memory each.
        ("every path an int holds", ["pathfinder", "num_paths=2147483647"],
         None, 1, ["num_paths=2147483647 would hold at least ",
                   "GB in memory at once (each path's writers and its "
                   "num_draws draws, kept for the resampling), more than this "
                   "machine's ", "Run fewer paths or draws."], []),
        ("every path an int holds, not resampled",
         ["pathfinder", "num_paths=2147483647", "psis_resample=0"],
         None, 1, ["num_paths=2147483647 would hold at least ",
                   "GB in memory at once (each path's writers), more",
                   "Run fewer paths."], []),
        ("every chain of generated quantities",
         ["generate_quantities", "num_chains=2147483647",
          "fitted_params={tmp}/fit.csv"],
         None, 1, ["num_chains=2147483647 needs ",
                   f"this process's limit of {HARD_NOFILE} open files"], []),
        ("chains just past a lowered limit", ["sample", "num_chains=64", *RUN],
         (64, 64), 1, ["num_chains=64 needs ",
                       "this process's limit of 64 open files (ulimit -n)",
                       "Run fewer chains at a time"], []),
        ("chains with their diagnostic files and metrics",
         ["sample", "num_chains=20", *RUN, "adapt", "save_metric=1", "output",
          "diagnostic_file={tmp}/d.csv"],
         (64, 64), 1, ["num_chains=20 needs ",
                       "this process's limit of 64 open files"], []),
        ("saved paths past a lowered limit",
         ["pathfinder", "num_paths=30", "save_single_paths=1"],
         (64, 64), 1, ["num_paths=30 needs ",
                       "this process's limit of 64 open files"], []),
        ("a count that fits", ["sample", "num_chains=20", *RUN],
         (64, 64), 0, [], [f"out_{k}.csv" for k in range(1, 21)]),
        ("paths whose files are not saved",
         ["pathfinder", "num_paths=80", "num_draws=10", "num_psis_draws=10"],
         (64, 64), 0, [], ["out.csv"]),
        ("past the soft limit, within the hard one",
         ["sample", "num_chains=100", *RUN],
         (64, None), 0, [], [f"out_{k}.csv" for k in range(1, 101)]),
    ]

    def test_counts_are_held_to_the_limit(self):
        for label, args, limits, code, parts, created in self.CASES:
            with self.subTest(label):
                folder = self.tmp / label.replace(" ", "_")
                folder.mkdir()
                (folder / "fit.csv").write_text(PREVIOUS)
                before = snapshot(folder)
                args = [a.replace("{tmp}", str(folder)) for a in args]
                if "output" not in args:
                    args.append("output")
                args += [f"file={folder / 'out.csv'}", "refresh=0"]
                result = run("trelvane", *args, "data", f"file={DATA}",
                             cwd=folder, **(open_files(*limits) if limits else {}))
                self.assertEqual(result.returncode, code, result.stderr[-2000:])
                for part in parts:
                    self.assertIn(part, result.stderr)
                after = snapshot(folder)
                self.assertEqual(sorted(set(after) - set(before)), sorted(created))
                self.assertEqual({k: after[k] for k in before}, before)


if __name__ == "__main__":
    unittest.main()

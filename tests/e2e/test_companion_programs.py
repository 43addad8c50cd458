"""End to end: stansummary and diagnose (build/cmdstan/bin) on the Stan CSV
files of every method, on files edited to be wrong, and on bad command lines.

The fits are made once for the module, small and seeded; every case below is
one command line over them.
"""
import csv
import math
import os
import re
import resource
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD, EXAMPLES, mean, quantile, read_csv, run, sd

BIN = BUILD / "cmdstan" / "bin"
TMP = None
FILES = {}  # fit label -> its CSV files, one per chain

# label, program, method arguments; each fit writes <TMP>/<label>.csv (or
# <label>_<k>.csv per chain). Laplace reads the optimum, so it comes after.
FITS = [
    ("nuts", "trelvane", ["sample", "num_chains=2", "num_samples=100",
                          "num_warmup=100"]),
    ("star", "trelvane_star", ["sample", "num_samples=100", "num_warmup=100"]),
    ("warm", "trelvane", ["sample", "num_samples=50", "num_warmup=50",
                          "save_warmup=true", "thin=3"]),
    ("static", "trelvane", ["sample", "num_samples=60", "num_warmup=60",
                            "algorithm=hmc", "engine=static"]),
    ("fixed", "trelvane", ["sample", "algorithm=fixed_param",
                           "num_samples=10"]),
    ("mode", "trelvane", ["optimize"]),
    ("laplace", "trelvane", ["laplace", "mode={mode}", "draws=60"]),
    ("advi", "trelvane", ["variational", "output_samples=60"]),
    ("pathfinder", "trelvane", ["pathfinder", "num_draws=60",
                                "num_psis_draws=60"]),
    # Every transition diverges (large fixed step) or hits a depth of 1.
    ("divergent", "trelvane", ["sample", "num_chains=2", "num_samples=40",
                               "num_warmup=40", "adapt", "engaged=false",
                               "algorithm=hmc", "stepsize=3"]),
    ("deep", "trelvane", ["sample", "num_chains=2", "num_samples=40",
                          "num_warmup=40", "algorithm=hmc", "engine=nuts",
                          "max_depth=1"]),
]
# Rows before the draws proper: saved warm-up (ceil(50 / 3)), ADVI's mean.
SKIPPED_ROWS = {"warm": 17, "advi": 1}
MODEL_COLUMNS = 6 + 6 + 24 + 4  # parameters, theta, gx, generated values
LONG_NAME = "long" + "x" * 1_000_000


def make_fits():
    for label, program, args in FITS:
        args = [a.format(mode=FILES.get("mode", [""])[0]) for a in args]
        data = "assay_star" if program == "trelvane_star" else "assay"
        result = run(program, *args, "data", f"file={EXAMPLES}/{data}.json",
                     "init=0.5", "random", "seed=11", "output",
                     f"file={TMP / label}.csv", "refresh=0")
        assert result.returncode == 0, (label, result.stderr[-2000:])
        files = sorted(TMP.glob(f"{label}_[0-9]*.csv")) or [TMP / f"{label}.csv"]
        FILES[label] = [str(f) for f in files]


def lines_of(label):
    return Path(FILES[label][0]).read_text().splitlines(keepends=True)


def write(name, text):
    path = TMP / name
    path.write_text(text)
    FILES[name] = [str(path)]


def make_bad_files():
    nuts = lines_of("nuts")
    header = next(i for i, l in enumerate(nuts) if l.startswith("lp__"))
    first_draw = next(i for i, l in enumerate(nuts)
                      if i > header and not l.startswith("#"))
    write("empty", "")
    write("json", '{"N": 3, "x": [1, 2, 3]}\n')
    write("prose", "Draws of the assay, as promised\nsee the other file\n")
    write("header_only", "".join(nuts[:header + 1]))
    write("adaptation_only", "".join(nuts[:first_draw]))
    cut = nuts[first_draw + 2].split(",")
    write("ragged", "".join(nuts[:first_draw + 2]) + ",".join(cut[:10]) + "\n"
          + "".join(nuts[first_draw + 3:]))
    # A value the reader would take by its numeric prefix (12), one it
    # would make NaN.
    for name, value in (("prefix_value", "12abc"), ("word_value", "abc")):
        write(name, "".join(nuts[:first_draw + 2]) + ",".join([value] + cut[1:])
              + "".join(nuts[first_draw + 3:]))
    warm = lines_of("warm")
    header = next(i for i, l in enumerate(warm) if l.startswith("lp__"))
    write("warmup_cut", "".join(warm[:header + 4]))
    # A 2 x 3 matrix stored column by column, and columns whose formats are
    # known: `a` prints fixed as 0.052, `b` as 1062, `c` would need eight
    # characters fixed and turns its section's column scientific.
    rows = ["lp__,accept_stat__,m.1.1,m.2.1,m.1.2,m.2.2,m.1.3,m.2.3,a,b,c"]
    for k in range(8):
        odd = k % 2
        rows.append(",".join(str(v) for v in [
            -5e8 - k * 1e3, 0.5 + 0.1 * odd, *[j + 0.1 * k for j in range(6)],
            0.05 + 0.004 * odd, 1060 + 4 * odd, 1.6e-5 + 2e-6 * odd]))
    write("handmade", "# model = handmade_model\n" + "\n".join(rows) + "\n")
    # Inputs that are no regular files: reading would block or never end.
    os.mkfifo(TMP / "fifo")
    os.symlink(TMP / "fifo", TMP / "fifo_link")
    for name in ("fifo", "fifo_link"):
        FILES[name] = [str(TMP / name)]
    # One model output named by a megabyte of letters, the rest as fitted.
    nuts = lines_of("nuts")
    names = nuts[header].rstrip("\n").split(",")
    names[-1] = LONG_NAME
    write("long_name", "".join(nuts[:header]) + ",".join(names) + "\n"
          + "".join(nuts[header + 1:]))


def setUpModule():
    global TMP
    TMP = Path(tempfile.mkdtemp())
    make_fits()
    make_bad_files()


def tearDownModule():
    shutil.rmtree(TMP)


def companion(program, *args, **popen):
    """Runs build/cmdstan/bin/<program>; a fit label stands for its files.
    Standard output and error are captured unless keywords for
    subprocess.run say otherwise (stdout=, preexec_fn=). The timeout turns
    a program that hangs into a failed test."""
    argv = []
    for a in args:
        argv += FILES[a] if a in FILES else [str(a)]
    popen.setdefault("stdout", subprocess.PIPE)
    return subprocess.run([str(BIN / program), *argv], stderr=subprocess.PIPE,
                          text=True, timeout=30, **popen)


def contents(labels):
    """Bytes of the labelled fits' files, to show that a run left them as
    they were."""
    return {f: Path(f).read_bytes() for label in labels for f in FILES[label]}


def read_summary_csv(path):
    """(labels, {name: values}, comment lines) of a --csv_filename file."""
    lines = Path(path).read_text().splitlines()
    table = list(csv.reader(l for l in lines if not l.startswith("#")))
    rows = {r[0]: [float(v) for v in r[1:]] for r in table[1:]}
    return table[0], rows, [l for l in lines if l.startswith("#")]


def table_rows(text):
    """Rows of the printed table: lines starting with a column name and
    followed by numbers only."""
    number = r"-?(nan|inf|\d+(\.\d+)?(e[+-]\d+)?)"
    return [l.split() for l in text.splitlines()
            if re.fullmatch(rf"\S+(\s+{number})+", l)]


def kept_draws(label):
    """Column names and the draws stansummary summarises, all chains."""
    names, rows = None, []
    for f in FILES[label]:
        _, names, all_rows = read_csv(f)
        rows += all_rows[SKIPPED_ROWS.get(label, 0):]
    return names, rows


def pretty(name):
    parts = name.split(".")
    return parts[0] + (f"[{','.join(parts[1:])}]" if len(parts) > 1 else "")


def assert_near(test, actual, expected, digits, what):
    if math.isnan(expected):
        test.assertTrue(math.isnan(actual), what)
    else:
        test.assertAlmostEqual(actual, expected,
                               delta=10 ** (1 - digits) * abs(expected) + 1e-300,
                               msg=what)


class EveryKindOfFile(unittest.TestCase):
    """Each method's CSV summarised: the CSV file holds every column in file
    order with the mean, sd, MAD and percentiles of the kept draws; the text
    table has one number per column on every row."""

    def test_summary_of_every_method(self):
        for label in ["nuts", "star", "warm", "static", "fixed", "mode",
                      "laplace", "advi", "pathfinder"]:
            with self.subTest(label):
                out = TMP / f"{label}_summary.csv"
                result = companion("stansummary", "-c", out, label)
                self.assertEqual(result.returncode, 0, result.stderr)
                labels, rows, comments = read_summary_csv(out)
                out.unlink()
                self.assertEqual(labels, ["name", "Mean", "MCSE", "StdDev",
                                          "MAD", "5%", "50%", "95%",
                                          "ESS_bulk", "ESS_tail", "R_hat"])
                names, draws = kept_draws(label)
                self.assertEqual(list(rows), [pretty(n) for n in names])
                self.assertIn(f"# Model: trelvane{'_star' if label == 'star' else ''}_model",
                              comments)
                for j, name in enumerate(names):
                    x = [r[j] for r in draws]
                    med = quantile(x, 0.5)
                    expected = [mean(x), sd(x) if len(x) > 1 else math.nan,
                                1.4826 * quantile([abs(v - med) for v in x], 0.5),
                                *[quantile(x, q) for q in (0.05, 0.5, 0.95)]]
                    got = [rows[pretty(name)][k] for k in (0, 2, 3, 4, 5, 6)]
                    for g, e, what in zip(got, expected,
                                          ["Mean", "StdDev", "MAD", "5%", "50%", "95%"]):
                        if what == "StdDev" and e < 1e-12:
                            self.assertLess(abs(g), 1e-12)  # summation round-off
                        else:
                            assert_near(self, g, e, 6, f"{name} {what}")

                rows_printed = table_rows(result.stdout)
                self.assertEqual(len(rows_printed), len(names))
                for row in rows_printed:
                    self.assertEqual(len(row), 1 + len(labels) - 1, row)

    def test_one_draw_per_chain_gives_nan_spreads(self):
        # An optimum is one draw: no spread, no ESS or R-hat, no crash.
        out = TMP / "mode_summary.csv"
        result = companion("stansummary", "--csv_filename", out, "mode")
        self.assertEqual(result.returncode, 0, result.stderr)
        _, rows, _ = read_summary_csv(out)
        out.unlink()
        self.assertIn("1 chain of 1 draw.", result.stdout)
        for name, values in rows.items():
            self.assertTrue(all(math.isnan(values[k]) for k in (1, 2, 7, 8, 9)),
                            name)
            self.assertEqual(values[3], 0)
            self.assertEqual(values[4], values[0])

    def test_methods_own_columns_lead_the_table(self):
        # The first `__` column leads, the other leading `__` columns form the
        # sampler section, then one empty line, then the model outputs.
        for label, lead, sampler in [
                ("pathfinder", "lp_approx__", ["lp__", "path__"]),
                ("laplace", "log_p__", ["log_q__"]),
                ("advi", "lp__", ["log_p__", "log_g__"]),
                ("fixed", "lp__", ["accept_stat__"])]:
            with self.subTest(label):
                text = companion("stansummary", label).stdout
                names = [r[0] for r in table_rows(text)]
                self.assertEqual(names[:len(sampler) + 2],
                                 [lead, *sampler, "beta[1]"])
                self.assertIn(f"{sampler[-1]} ", text.split("\n\nbeta[1] ")[0])

    def test_draw_counts_and_settings_lines(self):
        for label, line in [
                ("nuts", "2 chains, each with iter=100; warmup=100; thin=1; 100 draws kept."),
                ("warm", "1 chain, each with iter=50; warmup=50; thin=3; 17 draws kept."),
                ("advi", "1 chain of 60 draws."),
                ("fixed", "Draws made by sample: fixed_param."),
                ("nuts", "Draws made by sample: hmc with nuts."),
                ("static", "Draws made by sample: hmc with static."),
                ("nuts", "Sampling took ("),
                ("laplace", "Draws made by laplace.")]:
            with self.subTest(label=label, line=line):
                self.assertIn(line, companion("stansummary", label).stdout)


class Options(unittest.TestCase):
    def summary_csv(self, *args):
        out = TMP / "options.csv"
        result = companion("stansummary", "-c", out, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        table = read_summary_csv(out)
        out.unlink()
        return result.stdout, table

    def test_percentiles_labelled_as_typed(self):
        _, rows = kept_draws("nuts")
        beta1 = [r[7] for r in rows]
        for spec, labels, quantiles in [
                (" 5,50,95", ["5%", "50%", "95%"], [0.05, 0.5, 0.95]),
                ("0, 2.5 100", ["0%", "2.5%", "100%"], [0, 0.025, 1]),
                ("", [], [])]:
            with self.subTest(spec):
                _, (header, table, _) = self.summary_csv(
                    f"--percentiles={spec}", "nuts")
                self.assertEqual(header[5:-3], labels)
                for got, q in zip(table["beta[1]"][4:], quantiles):
                    assert_near(self, got, quantile(beta1, q), 6, f"{q}")

    def test_sig_figs_sets_the_csv_precision(self):
        for args, digits in [((), 6), (("--sig_figs=3",), 3), (("-s", "9"), 9)]:
            with self.subTest(args):
                out = TMP / "digits.csv"
                companion("stansummary", *args, "-c", out, "nuts")
                text = out.read_text()
                out.unlink()
                values = re.findall(r",(-?[\d.]+(?:e[+-]\d+)?)", text)
                longest = max(len(v.split("e")[0].replace("-", "").replace(".", "")
                                  .lstrip("0")) for v in values)
                self.assertEqual(longest, digits)

    def test_include_param_selects_in_file_order(self):
        # `-i` takes one name: the files after it are still files.
        text, (_, rows, _) = self.summary_csv(
            "-i", "sigma", "--include_param=beta.2", "-i", "theta", "nuts")
        self.assertIn("2 chains", text)
        self.assertEqual(list(rows)[7:], ["beta[2]", "sigma"]
                         + [f"theta[{k}]" for k in range(1, 7)])
        self.assertEqual(list(rows)[0], "lp__")

    def test_matrices_print_row_by_row(self):
        text, (_, rows, _) = self.summary_csv("handmade")
        order = ["m[1,1]", "m[1,2]", "m[1,3]", "m[2,1]", "m[2,2]", "m[2,3]"]
        self.assertEqual(list(rows)[2:8], order)
        self.assertEqual([r[0] for r in table_rows(text)][2:8], order)
        # m[1,2] is the third column of the file: 2 + 0.1 k, mean 2.35.
        self.assertAlmostEqual(rows["m[1,2]"][0], 2.35)

    def test_each_section_chooses_its_formats(self):
        def means(*args):
            return {r[0]: r[1] for r in table_rows(companion(
                "stansummary", *args, "handmade").stdout)}
        narrow = means("-i", "a", "-i", "b")
        self.assertEqual((narrow["a"], narrow["b"], narrow["accept_stat__"]),
                         ("0.052", "1062", "0.55"))
        wide = means()
        self.assertEqual((wide["a"], wide["b"], wide["c"], wide["accept_stat__"]),
                         ("5.2e-02", "1.1e+03", "1.7e-05", "0.55"))
        self.assertEqual(wide["lp__"], "-5.0e+08")

    def test_autocorrelations_of_one_chain(self):
        text = companion("stansummary", "-a", "2", "nuts").stdout
        block = text.split("Autocorrelations of chain 2:\n\n")[1].splitlines()
        self.assertEqual(block[0].split()[:3], ["Lag", "lp__", "accept_stat__"])
        self.assertEqual(len(block), 1 + 100 + 1)
        self.assertTrue(set(block[1].split()[1:]) <= {"1.000", "nan"})


class Failures(unittest.TestCase):
    """Every failure is a message on standard error and exit status 1:
    nothing hangs, crashes or leaves a file behind."""

    CASES = [
        # what, arguments, message on standard error
        ("missing file", ["missing.csv"], "'missing.csv' cannot be opened"),
        ("folder", ["."], "'.' is a folder"),
        ("empty file", ["empty"], "is empty"),
        ("JSON file", ["json"], "not a Stan CSV file"),
        ("prose", ["prose"], "'Draws of the assay' is not a column name"),
        ("header only", ["header_only"], "holds no draws"),
        ("adaptation, no draws", ["adaptation_only"], "holds no draws"),
        ("ragged rows", ["ragged"], "expected 47 columns, but found 10"),
        ("a number with a tail", ["prefix_value"],
         "'12abc' in row 3 is not a number"),
        ("a word for a number", ["word_value"], "'abc' in row 3 is not a number"),
        ("cut inside the saved warm-up", ["warmup_cut"],
         "ends inside its saved warm-up draws"),
        ("different models", ["nuts", "star"], "is a fit of model 'trelvane_star_model'"),
        ("different methods", ["nuts", "mode"], "has 42 columns"),
        ("different draw counts", ["nuts", "warm"], "holds 17 draws"),
        ("FIFO", ["fifo"], "is a FIFO, not a regular file"),
        ("link to a FIFO", ["nuts", "fifo_link"], "is a FIFO, not a regular file"),
        ("device", ["/dev/zero"], "'/dev/zero' is a device, not a regular file"),
    ]
    SUMMARY_ONLY = [
        ("no files", ["-s", "3"], "no CSV files"),
        ("unknown option", ["--bogus", "nuts"], "unknown option '--bogus'"),
        ("sig_figs range", ["--sig_figs=19", "nuts"], "--sig_figs must be"),
        ("sig_figs prefix", ["-s", "3x", "nuts"], "not '3x'"),
        ("missing value", ["nuts", "-p"], "--percentiles needs a value"),
        ("percentile prefix", ["-p", "5x", "nuts"], "not '5x'"),
        ("percentile range", ["-p", "5,101", "nuts"], "not '101'"),
        ("percentiles order", ["-p", "2.5,2.2", "nuts"], "must increase"),
        ("autocorr chain", ["-a", "3", "nuts"], "--autocorr asks for chain 3"),
        ("autocorr zero", ["-a", "0", "nuts"], "--autocorr must be"),
        ("unknown names", ["-i", "gamma", "-i", "lp__", "nuts"],
         "no model output named 'gamma', 'lp__'"),
    ]

    def check(self, program, args, message):
        result = companion(program, *args)
        self.assertEqual(result.returncode, 1, result.stdout[-500:])
        self.assertIn(message, result.stderr)
        self.assertEqual(result.stdout, "")

    def test_bad_files_and_arguments(self):
        for program, cases in [("stansummary", self.CASES + self.SUMMARY_ONLY),
                               ("diagnose", self.CASES)]:
            for what, args, message in cases:
                with self.subTest(program=program, what=what):
                    self.check(program, args, message)

    def test_failed_run_leaves_no_csv_file(self):
        out = TMP / "not_made.csv"
        for args in (["missing.csv"], ["ragged"], ["-i", "gamma", "nuts"],
                     ["fifo"], ["/dev/zero"]):
            with self.subTest(args):
                result = companion("stansummary", "-c", out, *args)
                self.assertEqual(result.returncode, 1)
                self.assertFalse(out.exists())

    def test_existing_csv_file_is_kept(self):
        out = TMP / "kept.csv"
        out.write_text("someone's table\n")
        self.check("stansummary", ["-c", out, "nuts"], "exists already")
        self.assertEqual(out.read_text(), "someone's table\n")

    def test_usage(self):
        for program, args, status in [("stansummary", [], 1),
                                      ("stansummary", ["--help"], 0),
                                      ("diagnose", [], 0),
                                      ("diagnose", ["-h"], 0)]:
            with self.subTest(program=program, args=args):
                result = companion(program, *args)
                self.assertEqual(result.returncode, status)
                self.assertIn(f"Usage: {program} ", result.stdout)


class WriteFailures(unittest.TestCase):
    """What the programs write is their product: a write that fails ends the
    run with the system's reason and exit status 1, leaves no CSV file
    behind and leaves the inputs as they were."""

    def setUp(self):
        self.csv = TMP / "written.csv"
        self.inputs = contents(["nuts"])

    def tearDown(self):
        self.remove_csv()

    def remove_csv(self):
        if self.csv.exists():
            self.csv.unlink()

    def check_failed(self, result, message):
        self.assertEqual(result.returncode, 1, result.stderr[-500:])
        self.assertIn(message, result.stderr)
        self.assertFalse(self.csv.exists())
        self.assertEqual(contents(["nuts"]), self.inputs)

    def args(self, args):
        return [str(self.csv) if a == "{csv}" else a for a in args]

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        for program, args in [
                ("stansummary", ["nuts"]),
                ("stansummary", ["-a", "1", "-c", "{csv}", "nuts"]),
                ("stansummary", ["--help"]),
                ("stansummary", []),  # usage
                ("diagnose", ["nuts"]),
                ("diagnose", ["-h"]),
                ("diagnose", [])]:
            with self.subTest(program=program, args=args), \
                    open("/dev/full", "w") as full:
                result = companion(program, *self.args(args), stdout=full)
                self.check_failed(result, f"{program}: cannot write to "
                                          "standard output: No space left on device")

    def test_file_size_limit(self):
        # Past the limit a write fails with EFBIG instead of the signal
        # ending the run; what was written is the start of the full output.
        for what, program, args, limit, message in [
                ("table", "stansummary", ["nuts"], 2000,
                 "cannot write to standard output: File too large"),
                ("CSV file", "stansummary", ["-c", "{csv}", "nuts"], 2000,
                 f"cannot write the CSV file '{self.csv}': File too large"),
                ("table after the CSV file", "stansummary",
                 ["-a", "1", "-c", "{csv}", "nuts"], 20000,
                 "cannot write to standard output: File too large"),
                ("report", "diagnose", ["nuts"], 300,
                 "cannot write to standard output: File too large")]:
            with self.subTest(what):
                # Without the limit: what the limit cuts short.
                self.remove_csv()
                full = companion(program, *self.args(args)).stdout
                csv_size = self.csv.stat().st_size if self.csv.exists() else 0
                self.remove_csv()
                if "CSV" in message:
                    self.assertGreater(csv_size, limit)
                else:
                    self.assertGreater(len(full), limit)
                    self.assertLess(csv_size, limit)
                printed = TMP / "printed.txt"
                with open(printed, "w") as out:
                    result = companion(
                        program, *self.args(args), stdout=out,
                        preexec_fn=lambda: resource.setrlimit(
                            resource.RLIMIT_FSIZE, (limit, limit)))
                self.check_failed(result, message)
                text = printed.read_text()
                printed.unlink()
                self.assertLessEqual(len(text), limit)
                self.assertEqual(text, full[:len(text)])
                if what == "CSV file":  # written before the table
                    self.assertEqual(text, "")


class LongNames(unittest.TestCase):
    """A name far longer than the rest is printed whole where it belongs and
    widens nothing else: the output stays in proportion to the input."""

    def assertSameLines(self, got, expected):
        # Lines of a megabyte: say where they differ, not how.
        got, expected = got.splitlines(), expected.splitlines()
        self.assertEqual(len(got), len(expected))
        for k, (g, e) in enumerate(zip(got, expected)):
            if g != e:
                self.fail(f"line {k + 1}: {g[:100]!r} != {e[:100]!r}")

    def test_summary_keeps_short_names_aligned(self):
        # The fixture is the first chain of `nuts` with its last column
        # renamed. Its table is that chain's table, but for the long name
        # printed whole with one blank after it in the table and before it
        # above its autocorrelations.
        source = FILES["nuts"][0]
        names = [pretty(n) for n in read_csv(source)[1]]
        width = 1 + max(len(n) for n in names)
        expected = []
        for line in companion("stansummary", "-a", "1", source).stdout.splitlines():
            if line.startswith(names[-1] + " "):
                line = LONG_NAME + " " + line[width:]
            elif line.startswith(" Lag "):
                line = line[:-max(8, width)] + " " + LONG_NAME
            expected.append(line)

        size = Path(FILES["long_name"][0]).stat().st_size
        out = TMP / "long_name_summary.csv"
        result = companion("stansummary", "-a", "1", "-c", out, "long_name")
        self.assertEqual(result.returncode, 0, result.stderr[-500:])
        self.assertSameLines(result.stdout, "".join(l + "\n" for l in expected))
        self.assertLess(len(result.stdout), 2.2 * size)  # the name twice
        self.assertLess(out.stat().st_size, 1.1 * size)
        rows = [l for l in out.read_text().splitlines() if l[:1] != "#"]
        out.unlink()
        self.assertTrue(rows[-1].startswith(f'"{LONG_NAME}",'))

    def test_diagnose_reports_as_for_the_source(self):
        source = FILES["nuts"][0]
        last = read_csv(source)[1][-1]
        expected = companion("diagnose", source).stdout
        result = companion("diagnose", "long_name")
        self.assertEqual(result.returncode, 0, result.stderr[-500:])
        # The name is listed whole if a check fails for it.
        self.assertSameLines(result.stdout, expected.replace(last, LONG_NAME))


class Diagnose(unittest.TestCase):
    CASES = [
        # fit, patterns of lines expected in the report
        ("nuts", [r"No transition reached the maximum tree depth of 10\.",
                  r"No divergent transitions\.",
                  r"E-BFMI is \d\.\d\d, (above|below) the threshold of 0\.30",
                  r"Split R-hat is (above 1\.01 for:\n  \S|at most 1\.01)",
                  r"Diagnosis complete"]),
        ("divergent", [r"\d+ of 80 transitions \(\d+\.\d\d%\) diverged\."]),
        ("deep", [r"\d+ of 80 transitions \(\d+\.\d\d%\) stopped at the "
                  r"maximum tree depth of 1 \(2\^1 leapfrog steps\)\."]),
        ("mode", [r"Checking 1 chain of 1 draw each, model trelvane_model\.",
                  r"It cannot be computed for 40 outputs: "]),
        ("fixed", [r"Diagnosis complete: no problems found\."]),
        ("pathfinder", [r"Split R-hat is (above|at most) 1\.01"]),
    ]

    def test_reports(self):
        for label, expected in self.CASES:
            with self.subTest(label):
                result = companion("diagnose", label)
                self.assertEqual(result.returncode, 0, result.stderr)
                for pattern in expected:
                    self.assertRegex(result.stdout, re.compile("^" + pattern, re.M))
                # Shares are of all draws of all chains: n of N (100 n / N %).
                for n, total, share in re.findall(
                        r"(\d+) of (\d+) transitions \((\d+\.\d+)%\)", result.stdout):
                    self.assertLessEqual(int(n), int(total))
                    self.assertEqual(share, f"{100 * int(n) / int(total):.2f}")
                    self.assertEqual(int(total), 80)
                self.assertEqual("Checking E-BFMI" in result.stdout,
                                 label in ("nuts", "divergent", "deep"))


if __name__ == "__main__":
    unittest.main()

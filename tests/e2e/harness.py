"""Runs the built programs and reads the Stan CSV files they write."""
import json
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TRELVANE_BUILD", ROOT / "build"))
EXAMPLES = ROOT / "examples"


def run(program, *args, cwd=None, **popen):
    """Runs build/<program> with CmdStan-style arguments; returns the result.

    Runs that name no seed get a fixed one, so that every test is repeatable.
    Further keywords go to subprocess.run (preexec_fn, ...).
    """
    args = [str(a) for a in args]
    if args and args[0] not in ("help", "help-all", "info") \
            and not any(a.startswith("seed=") for a in args):
        args += ["random", "seed=20261214"]
    return subprocess.run([str(BUILD / program), *args],
                          capture_output=True, text=True, cwd=cwd, timeout=600,
                          **popen)


def read_csv(path):
    """(comment lines, column names, rows of floats) of a Stan CSV file."""
    comments, header, rows = [], None, []
    for line in Path(path).read_text().splitlines():
        if line.startswith("#"):
            comments.append(line)
        elif header is None:
            header = line.split(",")
        elif line.strip():
            rows.append([float(v) for v in line.split(",")])
    return comments, header, rows


def column(header, rows, name):
    k = header.index(name)
    return [r[k] for r in rows]


def quantile(values, q):
    s = sorted(values)
    pos = q * (len(s) - 1)
    lo = int(pos)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (pos - lo)


def mean(values):
    return sum(values) / len(values)


def sd(values):
    m = mean(values)
    return (sum((v - m) ** 2 for v in values) / (len(values) - 1)) ** 0.5


class ProgramTest(unittest.TestCase):
    """A test case with a scratch folder for data and output files."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def write_json(self, name, data):
        path = self.tmp / name
        path.write_text(json.dumps(data))
        return path

    def assertExitOk(self, result):
        self.assertEqual(result.returncode, 0,
                         f"stdout:\n{result.stdout[-3000:]}\nstderr:\n{result.stderr[-3000:]}")


def readme_block(language, containing):
    """The text of README.md's fenced `language` block that contains `containing`.

    Tests run the README's examples from here, so that the README cannot
    drift from what works.
    """
    text = (ROOT / "README.md").read_text()
    fence = re.compile(r"^```" + re.escape(language) + r"\n(.*?)^```$", re.S | re.M)
    for match in fence.finditer(text):
        if containing in match.group(1):
            return match.group(1)
    raise LookupError(f"README.md has no {language} block containing {containing!r}")

"""The README's worked examples run as written.

The block is read from README.md itself and run line by line in a scratch
folder that links build/ and examples/, as from the repository's top folder,
once per seed (`random seed=` added to each program's command line, the only
change). Each command must exit 0 without flooding the terminal, and what
the block writes must read back: finite draws, HMC that accepts, a gradient
check within its error bound.
"""
import json
import math
import os
import re
import subprocess
import unittest

from harness import BUILD, EXAMPLES, ProgramTest, column, read_csv, readme_block

# The earlier settings failed here: optimize stopped at alpha's bound (seeds 2
# and 6) so laplace refused the mode, and static HMC accepted almost nothing
# (every seed; seed 24 also started in the far region).
SEEDS = (2, 6, 24)
# The NUTS example prints up to 55 lines of warm-up messages and 173 of
# progress over 100 seeds; the earlier static example printed thousands.
MAX_LINES = 250
MIN_ACCEPT = 0.6


def logical_lines(block):
    """The block's commands: continuation lines joined, comments dropped."""
    lines, pending = [], ""
    for line in block.splitlines():
        if line.lstrip().startswith("#") or not line.strip():
            continue
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        lines.append((pending + line).strip())
        pending = ""
    return lines


def output_names(command):
    """The files a command names as outputs (one per chain with num_chains)."""
    chains = re.search(r"num_chains=(\d+)", command)
    names = []
    for name in re.findall(r"(?:output file|diagnostic_file)=(\S+)", command):
        if chains and name.endswith(".csv") and "diagnostic" not in name:
            names += [f"{name[:-4]}_{c}.csv"
                      for c in range(1, int(chains.group(1)) + 1)]
        else:
            names.append(name)
    return names


def gradient_errors(path):
    """The error column of a diagnose file's gradient table."""
    lines = [l.lstrip("#").split() for l in path.read_text().splitlines()]
    start = next(k for k, l in enumerate(lines) if l[:2] == ["param", "idx"])
    return [float(l[4]) for l in lines[start + 1:] if len(l) == 5]


class ReadmeExamples(ProgramTest):
    def run_block(self, work, seed):
        """Runs every line; returns the commands run, for the messages."""
        variables, ran = {}, []
        for line in logical_lines(readme_block("sh", "d=examples/assay.json")):
            name, _, value = line.partition("=")
            if name.isidentifier() and " " not in line:
                variables[name] = value
                continue
            if line.startswith("build/"):
                line += f" random seed={seed}"
            result = subprocess.run(["bash", "-c", line], cwd=work,
                                    env={**os.environ, **variables},
                                    capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0,
                             f"{line}\n{result.stdout[-2000:]}\n{result.stderr[-2000:]}")
            for stream in (result.stdout, result.stderr):
                self.assertLessEqual(len(stream.splitlines()), MAX_LINES,
                                     f"{line}\n{stream[-2000:]}")
            ran.append(line)
        return ran

    def test_every_example_runs_clean(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                work = self.tmp / f"seed_{seed}"
                work.mkdir()
                (work / "build").symlink_to(BUILD)
                (work / "examples").symlink_to(EXAMPLES)
                ran = self.run_block(work, seed)
                self.assertGreaterEqual(len(ran), 10)
                for command in ran:
                    for name in output_names(command):
                        self.assertTrue((work / name).is_file(), command)
                self.check_outputs(work)

    def check_outputs(self, work):
        for path in sorted(work.glob("*.json")):
            json.loads(path.read_text())
        for path in sorted(work.glob("*.csv")):
            if path.name == "diag.csv":
                errors = gradient_errors(path)
                self.assertEqual(len(errors), 6)
                self.assertTrue(all(abs(e) <= 1e-6 for e in errors), errors)
                continue
            _, header, rows = read_csv(path)
            self.assertTrue(header and rows, path.name)
            self.assertTrue(all(math.isfinite(v) for r in rows for v in r),
                            path.name)
            if "stepsize__" in header:
                accept = column(header, rows, "accept_stat__")
                self.assertGreater(sum(accept) / len(accept), MIN_ACCEPT,
                                   path.name)
        _, _, laplace = read_csv(work / "laplace.csv")
        self.assertEqual(len(laplace), 1000)


if __name__ == "__main__":
    unittest.main()

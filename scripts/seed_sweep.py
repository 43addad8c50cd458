#!/usr/bin/env python3
"""How often ADVI and optimisation with the Jacobian succeed on the assay.

Runs `variational` (meanfield and fullrank) and `optimize jacobian=1` on
examples/assay.json for seeds 1..N and counts, per method, the runs that exit
with status 0 and the runs whose estimate of every parameter lies within four
posterior standard deviations of a long NUTS fit (ADVI: the mean row;
optimisation: the mode, compared with the posterior of the same parameters).
Not part of the test suite: it takes a minute or two.

    python3 scripts/seed_sweep.py [--program build/trelvane] [--seeds 20]
"""
import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import column, mean, read_csv, sd  # noqa: E402

PARAMS = ["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"]
METHODS = {
    "meanfield": ["variational", "algorithm=meanfield"],
    "fullrank": ["variational", "algorithm=fullrank"],
    "optimize jacobian=1": ["optimize", "jacobian=1"],
}


def run(program, args, seed, out):
    return subprocess.run(
        [program, *args, "data", f"file={ROOT / 'examples' / 'assay.json'}",
         "random", f"seed={seed}", "output", f"file={out}", "refresh=0"],
        capture_output=True, text=True, timeout=600)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=str(ROOT / "build" / "trelvane"))
    parser.add_argument("--seeds", type=int, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        nuts = Path(tmp) / "nuts.csv"
        result = run(args.program, ["sample", "num_samples=4000"], 4711, nuts)
        if result.returncode != 0:
            sys.exit(f"reference NUTS run failed:\n{result.stderr}")
        _, header, rows = read_csv(nuts)
        posterior = {n: (mean(column(header, rows, n)),
                         sd(column(header, rows, n))) for n in PARAMS}
        print(f"{args.program}, seeds 1..{args.seeds}")
        for label, method in METHODS.items():
            completed, near = 0, 0
            failed_seeds = []
            for seed in range(1, args.seeds + 1):
                out = Path(tmp) / f"run_{seed}.csv"
                result = run(args.program, method, seed, out)
                if result.returncode != 0:
                    failed_seeds.append(seed)
                    continue
                completed += 1
                _, header, rows = read_csv(out)
                estimate = rows[0]
                if all(abs(estimate[header.index(n)] - m) < 4 * s
                       for n, (m, s) in posterior.items()):
                    near += 1
            print(f"  {label:20s} completed {completed:2d}/{args.seeds}, "
                  f"near the posterior {near:2d}/{args.seeds}; "
                  f"failed seeds {failed_seeds}")


if __name__ == "__main__":
    main()

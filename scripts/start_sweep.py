#!/usr/bin/env python3
"""Where runs from random initial values end up on the bundled assays.

For each program (trelvane on examples/assay.json, trelvane_star on
examples/assay_star.json):

NUTS: `sample` with its defaults, num_chains=4 per run, seeds 1..n/4. A
chain is *far* when its mean lp__ is more than 10 below the median chain's.
Nearly all such chains sit in the step-shaped region (beta.3, beta.4 and
sigma large) for the whole run, which the count of chains whose median
beta.4 is above 100 tells apart from the odd chain that mixes poorly near
the main mode. The chains that are not far define the posterior used below
(mean and sd of every parameter).

optimize: each setting in SETTINGS for seeds 1..n. Where it stops, checked
in this order:
  failed          exit status other than 0
  far beta.4      beta.4 > 100 (the main mode's is about 1.3)
  alpha at bound  alpha within 1e-3 of 0 or 2
  beta underflow  beta.1 or beta.2 below 1e-6
  main mode       every parameter within 4 posterior sd of its mean
  elsewhere       none of these

Not part of the test suite; about 20 s on 4 cores with the defaults.

    python3 scripts/start_sweep.py [--chains 400] [--runs 100] [--jobs 4]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import column, read_csv  # noqa: E402

PROGRAMS = {"trelvane": "assay.json", "trelvane_star": "assay_star.json"}
PARAMS = ["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"]
# The rough fit the README's inits.json holds.
ROUGH_FIT = {"beta": [0.1, 2.4, 25, 1.3], "alpha": 0.8, "sigma": 0.04}
# label: (optimize's own arguments, init=); INITS stands for the rough fit.
SETTINGS = {
    "lbfgs (default)": ([], None),
    "jacobian=true": (["jacobian=true"], None),
    "jacobian=true init=0.5": (["jacobian=true"], "0.5"),
    "jacobian=true init=inits.json": (["jacobian=true"], "INITS"),
}
FAR_LP_GAP = 10


def run(program, method, seed, out, init=None):
    data = ROOT / "examples" / PROGRAMS[program]
    init = [f"init={init}"] if init else []
    result = subprocess.run(
        [str(ROOT / "build" / program), *method, *init,
         "data", f"file={data}", "random", f"seed={seed}",
         "output", f"file={out}", "refresh=0"],
        capture_output=True, text=True, timeout=600)
    return result.returncode


def chain_summary(path):
    """What the counts need of one chain's draws (the file is then removed)."""
    _, header, rows = read_csv(path)
    path.unlink()
    values = {n: column(header, rows, n) for n in ["lp__", *PARAMS]}
    return {"lp": statistics.mean(values["lp__"]),
            "median": {n: statistics.median(values[n]) for n in PARAMS},
            "moments": {n: (statistics.mean(values[n]),
                            statistics.pvariance(values[n])) for n in PARAMS}}


def nuts_fits(pool, program, chains, tmp):
    def one(seed):
        out = tmp / f"{program}_nuts_{seed}.csv"
        if run(program, ["sample", "num_chains=4"], seed, out) != 0:
            return seed, []
        return seed, [chain_summary(tmp / f"{program}_nuts_{seed}_{c}.csv")
                      for c in range(1, 5)]

    fits = []
    for seed, chains in pool.map(one, range(1, chains // 4 + 1)):
        if not chains:
            print(f"  NUTS seed {seed} failed")
        else:
            fits.append(chains)
    return fits


def summarise_chains(program, fits):
    """Prints the far chains; returns the posterior (mean, sd) of the rest."""
    chains = [chain for fit in fits for chain in fit]
    median_lp = statistics.median(c["lp"] for c in chains)
    far = [k for k, c in enumerate(chains) if c["lp"] < median_lp - FAR_LP_GAP]
    fits_with_far = len({k // 4 for k in far})
    print(f"{program}: {len(chains)} NUTS chains, median chain-mean lp__ "
          f"{median_lp:.1f}; far (mean lp__ more than {FAR_LP_GAP} below): "
          f"{len(far)} ({100 * len(far) / len(chains):.2f}%); four-chain "
          f"fits with a far chain: {fits_with_far} of {len(fits)}")
    for k in far:
        medians = ", ".join(f"{n} {chains[k]['median'][n]:.3g}"
                            for n in ("beta.3", "beta.4", "sigma"))
        print(f"    far chain: mean lp__ {chains[k]['lp']:.1f}; "
              f"medians {medians}")
    big_beta4 = sum(c["median"]["beta.4"] > 100 for c in chains)
    print(f"  chains with median beta.4 above 100: {big_beta4}")
    # Pooled over the chains that are not far (equal draws per chain).
    near = [c for k, c in enumerate(chains) if k not in set(far)]
    posterior = {}
    for n in PARAMS:
        mean = statistics.mean(c["moments"][n][0] for c in near)
        second = statistics.mean(c["moments"][n][1] + c["moments"][n][0] ** 2
                                 for c in near)
        posterior[n] = (mean, (second - mean ** 2) ** 0.5)
    return posterior


def classify(returncode, header, row, posterior):
    if returncode != 0:
        return "failed"
    value = dict(zip(header, row))
    if value["beta.4"] > 100:
        return "far beta.4"
    if min(value["alpha"], 2 - value["alpha"]) < 1e-3:
        return "alpha at bound"
    if min(value["beta.1"], value["beta.2"]) < 1e-6:
        return "beta underflow"
    if all(abs(value[n] - m) < 4 * s for n, (m, s) in posterior.items()):
        return "main mode"
    return "elsewhere"


def optimize_sweep(pool, program, runs, posterior, tmp, inits):
    for label, (method, init) in SETTINGS.items():
        init = str(inits) if init == "INITS" else init

        def one(seed):
            out = tmp / f"{program}_opt_{seed}.csv"
            code = run(program, ["optimize", *method], seed, out, init)
            if code != 0:
                return seed, classify(code, None, None, posterior)
            _, header, rows = read_csv(out)
            return seed, classify(code, header, rows[-1], posterior)

        outcomes = dict(pool.map(one, range(1, runs + 1)))
        counts = Counter(outcomes.values())
        shown = ", ".join(f"{k} {v}" for k, v in counts.most_common())
        print(f"  optimize {label:30s} {shown}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chains", type=int, default=400,
                        help="NUTS chains per program (a multiple of 4)")
    parser.add_argument("--runs", type=int, default=100,
                        help="optimize runs per setting and program")
    parser.add_argument("--jobs", type=int,
                        default=max(1, (os.cpu_count() or 2) // 2))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as name, \
            ThreadPoolExecutor(args.jobs) as pool:
        tmp = Path(name)
        inits = tmp / "inits.json"
        inits.write_text(json.dumps(ROUGH_FIT))
        for program in PROGRAMS:
            fits = nuts_fits(pool, program, args.chains, tmp)
            posterior = summarise_chains(program, fits)
            optimize_sweep(pool, program, args.runs, posterior, tmp, inits)
            print()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Simulation-based calibration of trelvane under its own prior.

Each simulated data set draws beta, alpha and sigma from the model's prior
(normal(0, 1000) on each, cut to the parameter's bounds), twelve input
levels from 10^0.5 to 10^3.5 and responses from the model; NUTS then fits
it, and the rank of each true value among the thinned posterior draws is
recorded. With a sound sampler the ranks are uniform. The figures printed per
quantity: how often the truth lies above the 95th or below the 5th
percentile of its draws (5% each when calibrated), and a chi-square
p-value of the ranks in ten bins; per fit, the median count of divergent
transitions.

    python3 scripts/sbc.py [--program build/trelvane] [--fits 40] [--jobs 2]

The end-to-end test test_calibration.py runs a small version of it.
"""
import argparse
import json
import math
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import column, read_csv  # noqa: E402

QUANTITIES = ["beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma", "A"]
LEVELS = [10 ** (0.5 + 3.0 * k / 11) for k in range(12)]
THIN = 10  # of 1000 draws, 100 are ranked


def prior_draw(rng):
    beta = [abs(rng.gauss(0.0, 1000.0)) for _ in range(4)]
    while True:  # normal(0, 1000) cut to [0, 2]: nearly flat, so accept-reject
        alpha = rng.uniform(0.0, 2.0)
        if rng.random() < math.exp(-0.5 * (alpha / 1000.0) ** 2):
            break
    sigma = abs(rng.gauss(0.0, 1000.0))
    return beta, alpha, sigma


def simulate(seed):
    rng = random.Random(seed)
    beta, alpha, sigma = prior_draw(rng)
    b1, b2, b3, b4 = beta
    A = b1 + 0.5 * b2

    def curve(x):  # Python's power raises where it would overflow
        w = b4 * (math.log(x) - math.log(b3))
        e = math.exp(-abs(w))
        return b1 + b2 * (1.0 if w >= 0 else e) / (1.0 + e)

    y = [rng.gauss(curve(x), sigma * (curve(x) / A) ** alpha) for x in LEVELS]
    truth = dict(zip(["beta.1", "beta.2", "beta.3", "beta.4"], beta),
                 alpha=alpha, sigma=sigma, A=A)
    return {"N": len(LEVELS), "x": LEVELS, "y": y}, truth


def fit(program, seed, tmp):
    data, truth = simulate(seed)
    data_file = Path(tmp) / f"data_{seed}.json"
    data_file.write_text(json.dumps(data))
    out = Path(tmp) / f"fit_{seed}.csv"
    result = subprocess.run(
        [program, "sample", "data", f"file={data_file}", "random",
         f"seed={seed}", "output", f"file={out}", "refresh=0"],
        capture_output=True, text=True, timeout=900)
    if result.returncode != 0:
        return None
    _, header, rows = read_csv(out)
    thinned = rows[THIN - 1::THIN]
    ranks = {q: sum(v < truth[q] for v in column(header, thinned, q))
             for q in QUANTITIES}
    divergent = sum(column(header, rows, "divergent__"))
    return ranks, divergent, len(thinned)


def chi_square_p(counts):
    """p-value of counts in equal bins against uniform (Wilson-Hilferty)."""
    n, k = sum(counts), len(counts)
    expected = n / k
    stat = sum((c - expected) ** 2 / expected for c in counts)
    df = k - 1
    z = ((stat / df) ** (1 / 3) - (1 - 2 / (9 * df))) / math.sqrt(2 / (9 * df))
    return 0.5 * math.erfc(z / math.sqrt(2))


def calibrate(program, seeds, jobs):
    """Per quantity: (share above the 95th percentile, share below the 5th,
    chi-square p of ten rank bins); the median of divergences per fit; the
    number of fits that failed."""
    with tempfile.TemporaryDirectory() as tmp:
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            fits = list(pool.map(lambda s: fit(program, s, tmp), seeds))
    done = [f for f in fits if f is not None]
    summary = {}
    for q in QUANTITIES:
        ranks = [r[q] / n for r, _, n in done]  # in [0, 1]
        bins = [0] * 10
        for r in ranks:
            bins[min(int(r * 10), 9)] += 1
        summary[q] = (sum(r > 0.95 for r in ranks) / len(ranks),
                      sum(r < 0.05 for r in ranks) / len(ranks),
                      chi_square_p(bins))
    divergences = sorted(d for _, d, _ in done)
    return summary, divergences[len(divergences) // 2], len(fits) - len(done)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=str(ROOT / "build" / "trelvane"))
    parser.add_argument("--fits", type=int, default=40)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    seeds = range(args.first_seed, args.first_seed + args.fits)
    summary, median_divergent, failed = calibrate(args.program, seeds,
                                                  args.jobs)
    print(f"{args.program}: {args.fits} fits, {failed} failed, median "
          f"{median_divergent} divergent transitions of 1000 per fit")
    print(f"{'quantity':10s} {'above 95%':>10s} {'below 5%':>10s} "
          f"{'chi2 p':>8s}")
    for q, (above, below, p) in summary.items():
        print(f"{q:10s} {above:10.2f} {below:10.2f} {p:8.3f}")


if __name__ == "__main__":
    main()

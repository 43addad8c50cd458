"""Simulates the bundled example data sets from known parameters.

An ELISA-like dose-response assay: twelve two-fold dilutions in duplicate,
the response a four-parameter curve whose noise grows with the mean.
    python3 examples/simulate.py   # rewrites examples/*.json
The true values are kept in examples/truth.json for the end-to-end tests.
"""
import json
import math
import random
from pathlib import Path

TRUTH = {"beta": [0.08, 2.4, 25.0, 1.3], "alpha": 0.8, "sigma": 0.04}


def curve(x, beta):
    b1, b2, b3, b4 = beta
    return b1 + b2 / (1 + (x / b3) ** (-b4))


def simulate(seed=20261214):
    rng = random.Random(seed)
    beta, alpha, sigma = TRUTH["beta"], TRUTH["alpha"], TRUTH["sigma"]
    mid = beta[0] + 0.5 * beta[1]
    x = [round(1000 / 2 ** k, 4) for k in range(12) for _ in range(2)]
    y = []
    for xi in x:
        g = curve(xi, beta)
        y.append(round(rng.gauss(g, sigma * (g / mid) ** alpha), 5))
    base = {"N": len(x), "x": x, "y": y}
    # A reference standard measured on a calibrated reader: known errors.
    x_star = [3.0, 8.0, 15.0, 25.0, 40.0, 70.0, 150.0, 400.0]
    sigma_star = [0.02] * len(x_star)
    y_star = [round(rng.gauss(curve(xs, beta), s), 5)
              for xs, s in zip(x_star, sigma_star)]
    star = dict(base, N_star=len(x_star), x_star=x_star, y_star=y_star,
                sigma_star=sigma_star)
    return base, star


if __name__ == "__main__":
    here = Path(__file__).parent
    base, star = simulate()
    for name, data in (("assay", base), ("assay_star", star), ("truth", TRUTH)):
        lines = ",\n".join(f" {json.dumps(k)}: {json.dumps(v)}"
                           for k, v in data.items())
        (here / f"{name}.json").write_text("{\n" + lines + "\n}\n")

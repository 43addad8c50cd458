"""A small simulation-based calibration of trelvane under its own prior
(scripts/sbc.py, fixed seeds): the ranks of the true values among the posterior
draws must look uniform. Steep curves are common under this prior; a sampler
that cannot follow the gradient there puts the true beta.4 above nearly all
of its draws."""
import sys
import unittest

from harness import BUILD, ROOT

sys.path.insert(0, str(ROOT / "scripts"))
from sbc import calibrate  # noqa: E402

FITS = 40


class Calibration(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.summary, cls.median_divergent, cls.failed = calibrate(
            str(BUILD / "trelvane"), range(1, FITS + 1), jobs=2)

    def test_every_fit_completes_with_few_divergences(self):
        self.assertEqual(self.failed, 0)
        self.assertLess(self.median_divergent, 100)

    def test_ranks_of_the_truth_are_uniform(self):
        # Each tail holds 5% of the ranks when calibrated: 2 of 40 fits on
        # average, 10 or more with probability below 1e-4.
        for quantity, (above, below, p) in self.summary.items():
            with self.subTest(quantity):
                self.assertLess(above, 0.25)
                self.assertLess(below, 0.25)
                self.assertGreater(p, 0.001)


if __name__ == "__main__":
    unittest.main()

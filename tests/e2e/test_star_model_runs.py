"""End to end: trelvane_star on the assay with its reference-standard sample."""
import json
import tempfile
import unittest

from harness import EXAMPLES, ProgramTest, column, read_csv, run, sd
from test_base_model_runs import SAMPLER_COLUMNS, model_columns


def fit(program, data_path, csv, seed=31):
    return run(program, "sample", "data", f"file={data_path}", "random",
               f"seed={seed}", "output", f"file={csv}", "refresh=0")


class StarSample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._out = tempfile.TemporaryDirectory()
        out = cls._out.name
        cls.star_csv, cls.base_csv = f"{out}/star.csv", f"{out}/base.csv"
        cls.star = fit("trelvane_star", EXAMPLES / "assay_star.json", cls.star_csv)
        cls.base = fit("trelvane", EXAMPLES / "assay.json", cls.base_csv)

    @classmethod
    def tearDownClass(cls):
        cls._out.cleanup()

    def test_same_columns_as_the_base_program(self):
        self.assertEqual(self.star.returncode, 0, self.star.stderr[-2000:])
        comments, header, rows = read_csv(self.star_csv)
        self.assertEqual(header, SAMPLER_COLUMNS + model_columns(24))
        self.assertEqual(len(rows), 1000)
        self.assertIn("# model = trelvane_star_model", comments)

    def test_star_sample_narrows_the_curve(self):
        self.assertEqual(self.base.returncode, 0, self.base.stderr[-2000:])
        _, star_header, star_rows = read_csv(self.star_csv)
        _, base_header, base_rows = read_csv(self.base_csv)
        for name in ("beta.1", "beta.2", "beta.3", "beta.4"):
            with self.subTest(name):
                self.assertLess(sd(column(star_header, star_rows, name)),
                                sd(column(base_header, base_rows, name)))


class StarData(ProgramTest):
    def setUp(self):
        super().setUp()
        self.data = json.loads((EXAMPLES / "assay_star.json").read_text())

    def test_bad_star_data_exits_one_with_located_message(self):
        cases = [
            ("no N_star", {"N_star": None},
             "variable does not exist; processing stage=data initialization; "
             "variable name=N_star; base type=int "
             "(in 'trelvane_star.stan', line 9, column 2 to column 13)"),
            ("negative N_star", {"N_star": -2},
             "Found negative dimension size in variable declaration; "
             "variable=x_star; dimension size expression=N_star; expression value=-2 "
             "(in 'trelvane_star.stan', line 10, column 9 to column 15)"),
            ("short sigma_star", {"sigma_star": [0.02] * 7},
             "mismatch in dimension declared and found in context; "
             "processing stage=data initialization; "
             "variable name=sigma_star; position=0; dims declared=(8); dims found=(7) "
             "(in 'trelvane_star.stan', line 10, column 2 to column 44)"),
        ]
        for label, change, message in cases:
            with self.subTest(label):
                data = dict(self.data)
                for key, value in change.items():
                    if value is None:
                        del data[key]
                    else:
                        data[key] = value
                path = self.write_json("data.json", data)
                result = run("trelvane_star", "sample", "data", f"file={path}",
                             "output", f"file={self.tmp / 'out.csv'}")
                self.assertEqual(result.returncode, 1)
                self.assertIn("Exception: " + message, result.stderr)

    def test_zero_known_sd_fails_initialization(self):
        self.data["sigma_star"] = [0.02] * 7 + [0.0]
        path = self.write_json("data.json", self.data)
        result = run("trelvane_star", "sample", "data", f"file={path}",
                     "output", f"file={self.tmp / 'out.csv'}")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Initialization failed", result.stdout + result.stderr)
        self.assertIn("Scale parameter[8] is 0, but must be positive!",
                      result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()

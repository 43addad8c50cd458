"""The README's CmdStanPy snippet runs as written.

Read from README.md and run with this virtual environment's Python in a
scratch folder that links build/ and examples/, as from the repository's top
folder.
"""
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness import BUILD, EXAMPLES, ProgramTest, readme_block  # noqa: E402


class ReadmeSnippet(ProgramTest):
    def test_snippet_runs_and_finds_no_problem(self):
        (self.tmp / "build").symlink_to(BUILD)
        (self.tmp / "examples").symlink_to(EXAMPLES)
        code = readme_block("python", "set_cmdstan_path")
        result = subprocess.run([sys.executable, "-c", code], cwd=self.tmp,
                                capture_output=True, text=True, timeout=600)
        self.assertExitOk(result)
        self.assertNotIn("Traceback", result.stderr)
        # The snippet prints diagnose()'s report of the four chains.
        self.assertIn("Checking 4 chains of 1000 draws each", result.stdout)
        self.assertIn("no problems found", result.stdout)


if __name__ == "__main__":
    unittest.main()

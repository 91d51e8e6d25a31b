#!/usr/bin/env python3
"""scripts/check_layers.py on a two-layer fixture tree (tests/scripts/check_layers): an include that
points upward and a file no layer holds are reported with file and line, and the run fails; the same
tree without them passes; a layer whose folder is missing is reported."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check_layers.py")
FIXTURE = os.path.join(HERE, "check_layers")


def run(root, layers="layers.cmake"):
    done = subprocess.run(
        [sys.executable, SCRIPT, "--root", root, "--layers", os.path.join(root, layers)],
        capture_output=True,
        text=True,
    )
    return done.returncode, done.stdout.splitlines()


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.root = os.path.join(self.scratch, "tree")
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_upward_include_and_stray_file_fail_naming_file_and_line(self):
        code, lines = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(
            lines,
            [
                "low/stray.h: belongs to no layer (add it to layers.cmake)",
                "low/upward.h:3: includes high/top.h of layer fixture_high, above fixture_low",
                "layer check failed: 2 problem(s)",
            ],
        )

    def test_downward_and_same_layer_includes_pass(self):
        os.remove(os.path.join(self.root, "low", "stray.h"))
        os.remove(os.path.join(self.root, "low", "upward.h"))
        code, lines = run(self.root)
        self.assertEqual((code, lines), (0, ["layer check passed"]))

    def test_missing_folder_is_reported(self):
        shutil.rmtree(os.path.join(self.root, "high"))
        code, lines = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("layers.cmake:5: the folder 'high' of fixture_high does not exist", lines)


if __name__ == "__main__":
    unittest.main()

"""scripts/check-includes on tiny source trees: folders that include each other fail it."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.environ.get(
    "VELLUMARK_CHECK_INCLUDES",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                 "check-includes"))


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "src")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, *includes):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as stream:
            for name in includes:
                stream.write('#include "%s"\n' % name)
            stream.write("int x;\n")

    def run_check(self):
        return subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True,
                              text=True, timeout=30)

    def test_layers_pass(self):
        self.write("model/a.h")
        self.write("model/a.cpp", "model/a.h", "a.h", "<QString>")
        self.write("ui/host.h", "model/a.h")
        self.write("video/tool.cpp", "ui/host.h", "model/a.h", "moc_tool.cpp")
        self.write("mainwindow/window.cpp", "video/tool.cpp", "ui/host.h")
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_two_folders_that_include_each_other_fail(self):
        self.write("video/controller.cpp", "mainwindow/window.h")
        self.write("mainwindow/window.h")
        self.write("mainwindow/window.cpp", "video/controller.h")
        self.write("video/controller.h")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("mainwindow -> video -> mainwindow", result.stderr)
        self.assertIn("video/controller.cpp:1", result.stderr)

    def test_cycle_through_a_third_folder_fails(self):
        self.write("app/main.cpp", "exchange/cli.h")
        self.write("exchange/cli.h")
        self.write("exchange/ui/dialog.cpp", "mainwindow/window.h")
        self.write("mainwindow/window.h")
        self.write("mainwindow/window.cpp", "app/theme.h")
        self.write("app/theme.h")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("app -> exchange -> mainwindow -> app", result.stderr)

    def test_include_beside_the_file_stays_in_its_folder(self):
        # "window.h" from video/ names video/window.h, not mainwindow/window.h.
        self.write("video/window.h")
        self.write("video/tool.cpp", "window.h")
        self.write("mainwindow/window.h", "video/window.h")
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()

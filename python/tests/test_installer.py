"""The installer's path logic and texts, with a fake python3 on PATH so nothing is fetched."""

import os
import signal
import stat
import subprocess
import tempfile
import time
import unittest

SCRIPTS_DIR = os.environ.get("VELLUMARK_SCRIPTS_DIR",
                             os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALLER = os.path.join(SCRIPTS_DIR, "install_python_deps_mac.sh")

# Answers the version probe, makes a "venv" holding a copy of itself, and records every call.
# With FAKE_PIP_PID set, pip writes its process id there and then hangs.
FAKE_PYTHON = r"""#!/bin/bash
echo "$0 $*" >> "$FAKE_LOG"
case "$1" in
--version) echo "Python 3.11.2" ;;
-c) exit 0 ;;
-m)
    if [ "$2" = venv ]; then mkdir -p "$3/bin" && cp "$0" "$3/bin/python"; exit $?; fi
    if [ "$2" = pip ]; then
        echo "pip says hello"
        if [ -n "${FAKE_PIP_PID:-}" ]; then echo $$ > "$FAKE_PIP_PID"; exec sleep 30; fi
        exit "${FAKE_PIP_EXIT:-0}"
    fi ;;
esac
"""


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        fake = os.path.join(self.bin, "python3")
        with open(fake, "w") as stream:
            stream.write(FAKE_PYTHON)
        os.chmod(fake, stat.S_IRWXU)
        self.log = os.path.join(self.dir, "calls.log")
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)

    def tearDown(self):
        self.temp.cleanup()

    def environment(self, env_dir=None, pip_exit=0):
        env = {"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.home, "FAKE_LOG": self.log,
               "FAKE_PIP_EXIT": str(pip_exit)}
        if env_dir:
            env["VELLUMARK_PYTHON_ENV"] = env_dir
        return env

    def install(self, env_dir=None, pip_exit=0):
        env = self.environment(env_dir, pip_exit)
        done = subprocess.run(["/bin/bash", INSTALLER], capture_output=True, text=True, env=env,
                              timeout=60, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.splitlines()

    @staticmethod
    def read_pid(path):
        try:
            with open(path) as stream:
                return int(stream.read().strip() or 0)
        except (OSError, ValueError):
            return 0

    def calls(self):
        with open(self.log) as stream:
            return stream.read().splitlines()

    def test_creates_environment_installs_packages_and_says_where(self):
        env_dir = os.path.join(self.dir, "data", "python-env")
        code, lines = self.install(env_dir)
        self.assertEqual(code, 0, lines)
        python = os.path.join(env_dir, "bin", "python")
        self.assertTrue(os.access(python, os.X_OK))
        calls = self.calls()
        self.assertIn("%s/python3 -m venv %s" % (self.bin, env_dir), calls)
        self.assertIn(python + " -m pip install --progress-bar off ultralytics opencv-python "
                      "numpy<2.0", calls)
        self.assertIn("pip says hello", lines)
        self.assertEqual(lines[-2:], ["INFO: Python environment: " + env_dir,
                                      "INFO: The video tools will use " + python])
        self.assertFalse([line for line in lines if line.startswith("ERROR:")])

    def test_reuses_an_existing_environment(self):
        env_dir = os.path.join(self.dir, "python-env")
        self.assertEqual(self.install(env_dir)[0], 0)
        os.remove(self.log)
        code, lines = self.install(env_dir)
        self.assertEqual(code, 0, lines)
        self.assertIn("INFO: Reusing the Python environment in " + env_dir, lines)
        self.assertFalse([c for c in self.calls() if " -m venv " in c])

    def test_default_folder_is_the_programs_data_folder(self):
        code, lines = self.install()
        self.assertEqual(code, 0, lines)
        expected = os.path.join(self.home, ".local/share/vellumark/python-env")
        if os.uname().sysname == "Darwin":
            expected = os.path.join(self.home, "Library/Application Support/vellumark/python-env")
        self.assertIn("INFO: Python environment: " + expected, lines)
        self.assertTrue(os.path.isfile(os.path.join(expected, "bin", "python")))

    def test_pip_failure_is_an_error(self):
        env_dir = os.path.join(self.dir, "env")
        code, lines = self.install(env_dir, pip_exit=1)
        self.assertNotEqual(code, 0)
        self.assertTrue(lines[-1].startswith("ERROR: pip could not"), lines)
        # The program would prefer the empty environment to any Python that has the packages.
        self.assertFalse(os.path.exists(env_dir))

    def test_pip_failure_keeps_an_environment_it_did_not_create(self):
        env_dir = os.path.join(self.dir, "env")
        self.assertEqual(self.install(env_dir)[0], 0)
        code, lines = self.install(env_dir, pip_exit=1)
        self.assertNotEqual(code, 0)
        self.assertTrue(os.path.isfile(os.path.join(env_dir, "bin", "python")))

    def test_stop_ends_pip_and_removes_the_unfinished_environment(self):
        env_dir = os.path.join(self.dir, "env")
        pid_file = os.path.join(self.dir, "pip.pid")
        env = self.environment(env_dir)
        env["FAKE_PIP_PID"] = pid_file
        installer = subprocess.Popen(["/bin/bash", INSTALLER], stdout=subprocess.PIPE, text=True,
                                     env=env, stdin=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while not self.read_pid(pid_file) and installer.poll() is None \
                    and time.monotonic() < deadline:
                time.sleep(0.02)
            pip_pid = self.read_pid(pid_file)
            self.assertTrue(pip_pid, "pip never started")
            installer.send_signal(signal.SIGTERM)
            out, _ = installer.communicate(timeout=10)
        finally:
            if installer.poll() is None:
                installer.kill()
                installer.communicate()
        self.assertEqual(installer.returncode, 143, out)
        self.assertEqual(out.splitlines()[-1], "INFO: Installation stopped.")
        with self.assertRaises(ProcessLookupError):
            os.kill(pip_pid, 0)
        self.assertFalse(os.path.exists(env_dir))

    def test_missing_python_is_an_error(self):
        os.remove(os.path.join(self.bin, "python3"))
        env = {"PATH": self.bin, "HOME": self.home}
        done = subprocess.run(["/bin/bash", INSTALLER], capture_output=True, text=True, env=env,
                              timeout=60, stdin=subprocess.DEVNULL)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("ERROR: Python 3.8 or newer was not found", done.stdout)


if __name__ == "__main__":
    unittest.main()

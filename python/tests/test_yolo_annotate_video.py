import os
import signal
import subprocess
import sys
import tempfile
import unittest

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripttest as st  # noqa: E402


class YoloAnnotateVideoTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.video = st.make_video(os.path.join(self.dir, "clip.avi"))
        self.model = os.path.join(self.dir, "model.pt")
        with open(self.model, "wb") as stream:
            stream.write(b"stand-in")
        self.output = os.path.join(self.dir, "annotated")

    def tearDown(self):
        self.temp.cleanup()

    def annotate(self, model=None, video=None, stand_in=True):
        args = ["--model", model or self.model, "--video", video or self.video,
                "--output", self.output]
        if stand_in:
            args.append("--stand-in-detector")
        return st.run_script("yolo_annotate_video.py", args, self.dir)

    def test_writes_annotated_video_and_reports_progress(self):
        code, lines, err = self.annotate()
        self.assertEqual(code, 0, err)
        self.assertEqual(st.with_prefix(lines, "TOTAL:"), ["10"])
        self.assertEqual(st.with_prefix(lines, "PROGRESS:"),
                         ["%d:10" % i for i in range(1, 11)])
        done = st.with_prefix(lines, "DONE:")
        self.assertEqual(len(done), 1)
        self.assertEqual(os.path.dirname(done[0]), self.output)
        self.assertRegex(os.path.basename(done[0]), r"^clip_annotated_\d{8}_\d{6}\.mp4$")
        capture = cv2.VideoCapture(done[0])
        frames = []
        while True:
            ok, frame = capture.read()
            if not ok:
                break
            frames.append(frame)
        self.assertEqual(len(frames), 10)
        self.assertEqual(frames[0].shape[:2], (st.HEIGHT, st.WIDTH))
        # The drawn box outline is yellow-green on the red square's border; in an empty frame
        # nothing is drawn.
        x, y = st.RED_AT
        b, g, r = (int(v) for v in frames[0][y + 8, x])
        self.assertGreater(g, 120)
        self.assertLess(int(frames[9].max()), 60)

    def test_errors_are_reported_with_nonzero_exit(self):
        garbage = os.path.join(self.dir, "broken.mp4")
        with open(garbage, "w") as stream:
            stream.write("not a video")
        for name, kwargs in [("missing model", dict(model=os.path.join(self.dir, "x.pt"))),
                             ("unreadable video", dict(video=garbage)),
                             ("no ultralytics", dict(stand_in=False))]:
            if name == "no ultralytics":
                try:
                    import ultralytics  # noqa: F401
                    continue
                except ImportError:
                    pass
            with self.subTest(name):
                code, lines, err = self.annotate(**kwargs)
                self.assertNotEqual(code, 0)
                self.assertEqual(len(st.with_prefix(lines, "ERROR:")), 1, lines)
                self.assertEqual(st.with_prefix(lines, "DONE:"), [])
                self.assertFalse(os.path.exists(self.output))

    def test_stop_keeps_a_playable_partial_video(self):
        # The program asks a running script to end with SIGTERM when the user stops it or
        # closes the window; the video written so far must still play.
        video = st.make_video(os.path.join(self.dir, "long.avi"), frames=3000)
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", TMPDIR=self.dir)
        script = subprocess.Popen(
            [sys.executable, os.path.join(st.SCRIPTS_DIR, "yolo_annotate_video.py"), "--model",
             self.model, "--video", video, "--output", self.output, "--stand-in-detector"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            text=True, encoding="utf-8", env=env)
        try:
            lines = []
            for line in script.stdout:
                lines.append(line.strip())
                if line.startswith("PROGRESS:5:"):
                    break
            script.send_signal(signal.SIGTERM)
            rest, _ = script.communicate(timeout=30)
        finally:
            if script.poll() is None:
                script.kill()
                script.communicate()
        lines += rest.splitlines()
        self.assertEqual(script.returncode, 143, lines)
        self.assertEqual(st.with_prefix(lines, "DONE:"), [])
        kept = [line for line in lines if "partial video kept: " in line]
        self.assertEqual(len(kept), 1, lines)
        path = kept[0].split("partial video kept: ", 1)[1]
        capture = cv2.VideoCapture(path)
        self.assertTrue(capture.isOpened())
        self.assertTrue(capture.read()[0])
        capture.release()

    def test_damaged_output_is_an_error(self):
        # Stands in for a disk that fills up while the video is written: the writer cuts the
        # file short when it is closed, as the MP4 index at its end then never gets written.
        hooks = os.path.join(self.dir, "hooks")
        os.mkdir(hooks)
        with open(os.path.join(hooks, "sitecustomize.py"), "w") as stream:
            stream.write(FULL_DISK_WRITER)
        env = {"PYTHONPATH": hooks}
        args = ["--model", self.model, "--video", self.video, "--output", self.output,
                "--stand-in-detector"]
        code, lines, err = st.run_script("yolo_annotate_video.py", args, self.dir, env)
        self.assertNotEqual(code, 0, lines)
        self.assertEqual(st.with_prefix(lines, "DONE:"), [])
        errors = st.with_prefix(lines, "ERROR:")
        self.assertEqual(len(errors), 1, lines)
        self.assertIn("damaged", errors[0])


FULL_DISK_WRITER = """
import cv2

_Writer = cv2.VideoWriter


class CutShortWriter:
    def __init__(self, path, *args):
        self._path, self._writer = path, _Writer(path, *args)

    def isOpened(self):
        return self._writer.isOpened()

    def write(self, frame):
        self._writer.write(frame)

    def release(self):
        self._writer.release()
        with open(self._path, "r+b") as stream:
            stream.truncate(64)


cv2.VideoWriter = CutShortWriter
"""


if __name__ == "__main__":
    unittest.main()

"""Helpers for the helper scripts' tests: tiny synthetic videos and running a script."""

import os
import subprocess
import sys

import cv2
import numpy as np

SCRIPTS_DIR = os.environ.get("VELLUMARK_SCRIPTS_DIR",
                             os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIDTH, HEIGHT = 64, 48
# (x, y) of the top-left corner of each 16 x 16 square, and the frames that show it.
RED_AT, GREEN_AT = (8, 8), (36, 20)
RED_FRAMES, GREEN_FRAMES = {0, 1, 2, 6, 7}, {3, 4, 5, 6, 7}
FRAME_COUNT = 10


def make_video(path, frames=FRAME_COUNT):
    """Lossless, so the colours the stand-in detector looks for survive exactly."""
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"FFV1"), 10, (WIDTH, HEIGHT))
    assert writer.isOpened()
    for index in range(frames):
        frame = np.zeros((HEIGHT, WIDTH, 3), np.uint8)
        if index % FRAME_COUNT in RED_FRAMES:
            x, y = RED_AT
            frame[y:y + 16, x:x + 16] = (0, 0, 255)
        if index % FRAME_COUNT in GREEN_FRAMES:
            x, y = GREEN_AT
            frame[y:y + 16, x:x + 16] = (0, 255, 0)
        writer.write(frame)
    writer.release()
    return path


def run_script(name, args, temp_dir, extra_env=None, timeout=60):
    """Runs a script under this interpreter; returns (exit code, stdout lines, stderr)."""
    env = dict(os.environ)
    env["TMPDIR"] = temp_dir
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update(extra_env or {})
    completed = subprocess.run([sys.executable, os.path.join(SCRIPTS_DIR, name)] + args,
                               capture_output=True, text=True, encoding="utf-8", env=env,
                               timeout=timeout, stdin=subprocess.DEVNULL)
    return completed.returncode, completed.stdout.splitlines(), completed.stderr


def with_prefix(lines, prefix):
    return [line[len(prefix):] for line in lines if line.startswith(prefix)]

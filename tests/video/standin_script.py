"""Stands in for the YOLO helper scripts in the dialog tests.

The "model" file the dialog passes with --model holds the scenario, one command a line:
  out TEXT        print TEXT on standard output      err TEXT    print TEXT on standard error
  tail TEXT       print TEXT with no line feed       sleep S     sleep S seconds
  wait PATH       wait (at most 20 s) until PATH exists
  preview W H     write a W x H JPEG as the preview file in the temporary folder
  flood N M       N progress lines and M saved-frame lines, interleaved
  term S          on the first SIGTERM, carry on for S seconds and then exit with code 7
  closed PATH     on SIGTERM, take 0.3 s to write PATH (as a script finishing its frame and
                  closing its output would) and exit 0
  exit CODE       end with CODE
The arguments are written, one a line, to the model file's path + ".args", and the process id
to + ".pid".
"""

import os
import signal
import sys
import tempfile
import time


def main():
    argv = sys.argv[1:]
    model = argv[argv.index("--model") + 1]
    with open(model + ".args", "w", encoding="utf-8") as stream:
        stream.write("\n".join(sys.argv))
    with open(model + ".pid", "w") as stream:
        stream.write(str(os.getpid()))
    with open(model, encoding="utf-8") as stream:
        commands = stream.read().splitlines()
    for command in commands:
        verb, _, rest = command.partition(" ")
        if verb == "out":
            print(rest, flush=True)
        elif verb == "err":
            print(rest, file=sys.stderr, flush=True)
        elif verb == "tail":
            sys.stdout.write(rest)
            sys.stdout.flush()
        elif verb == "sleep":
            time.sleep(float(rest))
        elif verb == "wait":
            deadline = time.time() + 20
            while not os.path.exists(rest) and time.time() < deadline:
                time.sleep(0.02)
        elif verb == "preview":
            write_preview(*(int(v) for v in rest.split()))
        elif verb == "flood":
            flood(*(int(v) for v in rest.split()))
        elif verb == "term":
            delay = float(rest)

            def on_term(_signum, _frame, delay=delay):
                signal.signal(signal.SIGTERM, signal.SIG_IGN)
                time.sleep(delay)
                os._exit(7)

            signal.signal(signal.SIGTERM, on_term)
        elif verb == "closed":

            def on_term(_signum, _frame, path=rest):
                signal.signal(signal.SIGTERM, signal.SIG_IGN)
                time.sleep(0.3)
                with open(path, "w", encoding="utf-8") as stream:
                    stream.write("closed")
                os._exit(0)

            signal.signal(signal.SIGTERM, on_term)
        elif verb == "exit":
            sys.exit(int(rest))
    return 0


def write_preview(width, height):
    import cv2
    import numpy as np
    image = np.full((height, width, 3), (40, 160, 220), np.uint8)
    cv2.imwrite(os.path.join(tempfile.gettempdir(), "pt_preview_frame.jpg"), image)


def flood(progress, saved):
    out = sys.stdout
    every = max(1, progress // max(1, saved))
    count = 0
    for frame in range(1, progress + 1):
        out.write("PROGRESS:%d:%d:%d\n" % (frame, progress, count))
        if frame % every == 0 and count < saved:
            out.write("SAVED:%d:frame_%06d.jpg:car,person\n" % (frame, frame))
            count += 1
    out.write("DONE:%d:/tmp/none\n" % count)
    out.flush()


if __name__ == "__main__":
    sys.exit(main())

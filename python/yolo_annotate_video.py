#!/usr/bin/env python3
"""Draws a YOLO model's detections into every frame of a video and writes the result as a
time-stamped MP4 file into --output. Output lines follow Vellumark's protocol: TOTAL,
PROGRESS (current and total frame), INFO, DONE (the written video's path) and ERROR.
"""

import argparse
import datetime
import os
import sys

import yolo_detector as common

CONFIDENCE = 0.25


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--model", required=True)
    parser.add_argument("--video", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--stand-in-detector", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args(argv)


def output_path(args):
    stem = common.safe_name(os.path.splitext(os.path.basename(args.video))[0])
    stamp = datetime.datetime.now().strftime("%Y%m%d_%H%M%S")
    base = os.path.join(os.path.abspath(args.output), "%s_annotated_%s" % (stem, stamp))
    path, counter = base + ".mp4", 2
    while os.path.exists(path):
        path, counter = "%s_%d.mp4" % (base, counter), counter + 1
    return path


def annotate(capture, detector, cv2, path, total):
    """Returns the number of frames written, or None when the writer could not be opened."""
    fps = capture.get(cv2.CAP_PROP_FPS) or 25.0
    writer, index = None, 0
    try:
        while not common.stop_requested():
            ok, frame = capture.read()
            if not ok:
                break
            if writer is None:
                height, width = frame.shape[:2]
                writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"mp4v"), fps,
                                         (width, height))
                if not writer.isOpened():
                    return None
            writer.write(detector.draw(frame, detector.detect(frame, CONFIDENCE)))
            index += 1
            common.emit("PROGRESS:%d:%d" % (index, max(total, index)))
    finally:
        if writer is not None:
            writer.release()
    return index


def readable_video(cv2, path):
    """OpenCV's writer reports no write errors: a disk that fills up leaves an MP4 without its
    index, which no player opens. Reading the first frame back is what tells."""
    check = cv2.VideoCapture(path)
    try:
        return check.isOpened() and check.read()[0]
    finally:
        check.release()


def main(argv=None):
    common.prepare_process()
    args = parse_args(argv)
    cv2 = common.import_cv2()
    if cv2 is None:
        return 1
    if not os.path.isfile(args.model):
        return common.error("Model file not found: %s" % args.model)
    capture = cv2.VideoCapture(args.video)
    if not os.path.isfile(args.video) or not capture.isOpened():
        return common.error("Could not open video: %s" % args.video)
    detector, message = common.load_detector(args.model, cv2, args.stand_in_detector)
    if detector is None:
        return common.error(message)
    try:
        os.makedirs(os.path.abspath(args.output), exist_ok=True)
    except OSError as exc:
        return common.error("Could not create the output folder %s: %s" % (args.output, exc))
    path = output_path(args)
    total = max(0, int(capture.get(cv2.CAP_PROP_FRAME_COUNT) or 0))
    common.emit("INFO: Writing %s" % path)
    common.emit("TOTAL:%d" % total)
    frames = annotate(capture, detector, cv2, path, total)
    capture.release()
    if frames is None:
        return common.error("Could not open the output video for writing: %s" % path)
    if common.stop_requested():
        common.emit("INFO: Stopped after %d frames; partial video kept: %s" % (frames, path))
        return 143
    if frames == 0:
        return common.error("No frame could be read from %s" % args.video)
    if not readable_video(cv2, path):
        return common.error("The written video is damaged (is the disk full?): %s" % path)
    common.emit("DONE:" + path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

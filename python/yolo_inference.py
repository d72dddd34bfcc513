#!/usr/bin/env python3
"""Runs a YOLO model over every frame of a video and saves the frames in which chosen labels
are detected (or, with --invert, are not) into a dated folder under --output.

With --save-xml the folder holds images/ and annotations/, the annotations being Vellumark's
per-image XML files, so the folder opens in Vellumark as a dataset. Output lines follow the
program's protocol: TOTAL, PROGRESS, SAVED, DETECTED, PREVIEW, INFO, DONE and ERROR.
"""

import argparse
import datetime
import os
import sys
import tempfile
import time
from xml.sax.saxutils import escape

import yolo_detector as common

PREVIEW_NAME = "pt_preview_frame.jpg"
PREVIEW_INTERVAL_S = 0.25


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--model", required=True)
    parser.add_argument("--video", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--labels", default="")
    parser.add_argument("--conf", type=float, default=0.25)
    parser.add_argument("--frame-skip", type=int, default=1)
    parser.add_argument("--save-xml", action="store_true")
    parser.add_argument("--invert", action="store_true")
    # The scripts' tests run without ultralytics; they ask for the stand-in by name.
    parser.add_argument("--stand-in-detector", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args(argv)


def pixel_box(d, width, height):
    """(xmin, ymin, xmax, ymax) with xmax and ymax the last column and row inside the box."""
    left, top = max(0, int(round(d.x1))), max(0, int(round(d.y1)))
    right, bottom = min(width, int(round(d.x2))), min(height, int(round(d.y2)))
    if right - left < 1 or bottom - top < 1:
        return None
    return left, top, right - 1, bottom - 1


def annotation_xml(image_path, width, height, detections):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<annotation>"]
    folder = os.path.basename(os.path.dirname(image_path))
    lines += ["  <folder>%s</folder>" % escape(folder),
              "  <filename>%s</filename>" % escape(os.path.basename(image_path)),
              "  <path>%s</path>" % escape(image_path),
              "  <source>", "    <database>Unknown</database>", "  </source>",
              "  <size>", "    <width>%d</width>" % width, "    <height>%d</height>" % height,
              "    <depth>3</depth>", "  </size>", "  <segmented>0</segmented>"]
    for d in detections:
        box = pixel_box(d, width, height)
        if box is None:
            continue
        lines += ["  <object>", "    <name>%s</name>" % escape(d.name),
                  "    <type>bndbox</type>", "    <pose>Unspecified</pose>",
                  "    <truncated>0</truncated>", "    <difficult>0</difficult>",
                  "    <bndbox>"]
        lines += ["      <%s>%d</%s>" % (tag, value, tag)
                  for tag, value in zip(("xmin", "ymin", "xmax", "ymax"), box)]
        lines += ["    </bndbox>", "  </object>"]
    lines.append("</annotation>")
    return ("\n".join(lines) + "\n").encode("utf-8")


class Run:
    def __init__(self, args, cv2, detector):
        self.args, self.cv2, self.detector = args, cv2, detector
        self.wanted = {name.strip().lower() for name in args.labels.split(",") if name.strip()}
        self.saved = 0
        self.stem = common.safe_name(os.path.splitext(os.path.basename(args.video))[0])
        self.preview_path = os.path.join(tempfile.gettempdir(), PREVIEW_NAME)
        self.last_preview = 0.0

    def make_folders(self):
        stamp = datetime.datetime.now().strftime("%Y%m%d_%H%M%S")
        self.folder = common.unique_folder(os.path.abspath(self.args.output),
                                           "yolo_frames_" + stamp)
        self.images = os.path.join(self.folder, "images") if self.args.save_xml else self.folder
        os.makedirs(self.images)
        if self.args.save_xml:
            self.annotations = os.path.join(self.folder, "annotations")
            os.makedirs(self.annotations)

    def choose(self, detections):
        """Whether to save the frame, and the boxes that go with it."""
        of_interest = [d for d in detections if not self.wanted or d.name.lower() in self.wanted]
        if self.args.invert:
            return not of_interest, detections
        return bool(of_interest), of_interest

    def save(self, index, frame, boxes):
        name = "%s_frame_%06d" % (self.stem, index)
        relative = os.path.join("images", name + ".jpg") if self.args.save_xml else name + ".jpg"
        image_path = os.path.join(self.folder, relative)
        ok, data = self.cv2.imencode(".jpg", frame)
        if not ok:
            raise OSError("could not encode frame %d" % index)
        common.write_atomic(image_path, data.tobytes())
        if self.args.save_xml and boxes:
            height, width = frame.shape[:2]
            common.write_atomic(os.path.join(self.annotations, name + ".xml"),
                                annotation_xml(image_path, width, height, boxes))
        self.saved += 1
        labels = ",".join(sorted({d.name for d in boxes})) or "none"
        common.emit("SAVED:%d:%s:%s" % (index, relative.replace(os.sep, "/"), labels))

    def preview(self, frame, detections, force=False):
        now = time.monotonic()
        if not force and now - self.last_preview < PREVIEW_INTERVAL_S:
            return
        self.last_preview = now
        ok, data = self.cv2.imencode(".jpg", self.detector.draw(frame, detections))
        if ok:
            common.write_atomic(self.preview_path, data.tobytes())

    def process(self, index, frame):
        detections = self.detector.detect(frame, self.args.conf)
        keep, boxes = self.choose(detections)
        if keep:
            self.save(index, frame, boxes)
        elif detections:
            common.emit("DETECTED:%d:%s" % (index, ",".join(sorted({d.name for d in detections}))))
        self.preview(frame, detections, force=index == 0)

    def loop(self, capture, total):
        skip = max(1, self.args.frame_skip)
        index = 0
        while not common.stop_requested():
            if index % skip == 0:
                ok, frame = capture.read()
                if not ok:
                    break
                self.process(index, frame)
            elif not capture.grab():
                break
            index += 1
            common.emit("PROGRESS:%d:%d:%d" % (index, max(total, index), self.saved))
        return index


def open_inputs(args, cv2):
    """Returns the opened capture, or None after reporting why."""
    if not os.path.isfile(args.model):
        common.error("Model file not found: %s" % args.model)
        return None
    if not os.path.isfile(args.video):
        common.error("Video file not found: %s" % args.video)
        return None
    capture = cv2.VideoCapture(args.video)
    if not capture.isOpened():
        common.error("Could not open video: %s" % args.video)
        return None
    return capture


def main(argv=None):
    common.prepare_process()
    args = parse_args(argv)
    cv2 = common.import_cv2()
    if cv2 is None:
        return 1
    capture = open_inputs(args, cv2)
    if capture is None:
        return 1
    detector, message = common.load_detector(args.model, cv2, args.stand_in_detector)
    if detector is None:
        return common.error(message)
    run = Run(args, cv2, detector)
    try:
        run.make_folders()
    except OSError as exc:
        return common.error("Could not create the output folder in %s: %s" % (args.output, exc))
    common.emit("INFO:Output folder:" + run.folder)
    common.emit("PREVIEW:" + run.preview_path)
    total = max(0, int(capture.get(cv2.CAP_PROP_FRAME_COUNT) or 0))
    common.emit("TOTAL:%d" % total)
    try:
        frames = run.loop(capture, total)
    except OSError as exc:
        return common.error("Could not write a frame: %s" % exc)
    finally:
        capture.release()
    if common.stop_requested():
        common.emit("INFO: Stopped after %d frames; %d saved." % (frames, run.saved))
        return 143
    if frames == 0:
        return common.error("No frame could be read from %s" % args.video)
    common.emit("DONE:%d:%s" % (run.saved, run.folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Shared pieces of the Vellumark YOLO helper scripts.

The scripts speak a line protocol on standard output (one message per line, a prefix such as
"PROGRESS:" and fields separated by ":"), read by the program's video dialogs. Everything here
is about detection backends, that protocol and writing files safely.
"""

import os
import signal
import sys
import tempfile

STAND_IN_NAMES = {0: "car", 1: "person", 2: "dog"}
# BGR colour of the squares the stand-in detector finds, per class id.
STAND_IN_COLOURS = {0: (0, 0, 255), 1: (0, 255, 0), 2: (255, 0, 0)}

_stop_requested = False


def emit(line):
    """Writes one protocol line and hands it to the reader at once."""
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def error(message):
    emit("ERROR:" + message.replace("\n", " "))
    return 1


def prepare_process():
    """UTF-8 output whatever the locale, and a polite stop on SIGTERM so files get closed."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.reconfigure(encoding="utf-8", errors="replace")
        except AttributeError:
            pass

    def request_stop(_signum, _frame):
        global _stop_requested
        _stop_requested = True

    try:
        signal.signal(signal.SIGTERM, request_stop)
    except (ValueError, OSError):
        pass


def stop_requested():
    return _stop_requested


def import_cv2():
    try:
        import cv2  # noqa: F401
        return cv2
    except ImportError as exc:
        error("OpenCV is not available in %s (%s). Click 'Install AI Dependencies' or run: "
              "pip install ultralytics opencv-python \"numpy<2.0\"" % (sys.executable, exc))
        return None


class Detection:
    __slots__ = ("x1", "y1", "x2", "y2", "name", "conf")

    def __init__(self, x1, y1, x2, y2, name, conf):
        self.x1, self.y1, self.x2, self.y2 = x1, y1, x2, y2
        self.name = name
        self.conf = conf


def _name_of(names, class_id):
    if isinstance(names, dict):
        return str(names.get(class_id, class_id))
    if 0 <= class_id < len(names):
        return str(names[class_id])
    return str(class_id)


class UltralyticsDetector:
    """A YOLO model through the ultralytics package (YOLOv8 to v12 .pt files)."""

    def __init__(self, model_path):
        from ultralytics import YOLO
        self.model = YOLO(model_path)
        self.names = self.model.names
        self._last = None

    def detect(self, frame, conf):
        results = self.model(frame, conf=conf, verbose=False)
        self._last = results[0]
        boxes = results[0].boxes
        if boxes is None or len(boxes) == 0:
            return []
        xyxy = boxes.xyxy.cpu().numpy()
        classes = boxes.cls.cpu().numpy().astype(int)
        confidences = boxes.conf.cpu().numpy()
        return [Detection(float(b[0]), float(b[1]), float(b[2]), float(b[3]),
                          _name_of(self.names, int(c)), float(p))
                for b, c, p in zip(xyxy, classes, confidences)]

    def draw(self, frame, detections):
        # The library's own plot also draws keypoints and masks of pose and segment models.
        if self._last is None:
            return frame
        return self._last.plot()


class StandInDetector:
    """Finds solid red, green and blue squares; used only by the scripts' own tests."""

    def __init__(self, cv2):
        self.cv2 = cv2
        self.names = dict(STAND_IN_NAMES)

    def detect(self, frame, conf):
        cv2 = self.cv2
        found = []
        for class_id, (b, g, r) in STAND_IN_COLOURS.items():
            lower = tuple(150 if c == 255 else 0 for c in (b, g, r))
            upper = tuple(255 if c == 255 else 90 for c in (b, g, r))
            mask = cv2.inRange(frame, lower, upper)
            contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
            for contour in contours:
                x, y, w, h = cv2.boundingRect(contour)
                if w * h >= 16 and 0.9 >= conf:
                    found.append(Detection(x, y, x + w, y + h, self.names[class_id], 0.9))
        found.sort(key=lambda d: (d.x1, d.y1))
        return found

    def draw(self, frame, detections):
        return draw_boxes(self.cv2, frame, detections)


def draw_boxes(cv2, frame, detections):
    image = frame.copy()
    for d in detections:
        p1, p2 = (int(d.x1), int(d.y1)), (int(d.x2) - 1, int(d.y2) - 1)
        cv2.rectangle(image, p1, p2, (0, 220, 220), 1)
        cv2.putText(image, "%s %.2f" % (d.name, d.conf), (p1[0], max(p1[1] - 3, 8)),
                    cv2.FONT_HERSHEY_SIMPLEX, 0.35, (0, 220, 220), 1)
    return image


def load_detector(model_path, cv2, stand_in):
    """Returns (detector, None) or (None, message). The stand-in is only ever used on request."""
    if stand_in:
        return StandInDetector(cv2), None
    try:
        import ultralytics  # noqa: F401
    except ImportError:
        return None, ("ultralytics is not installed for %s. Click 'Install AI Dependencies' or "
                      "run: pip install ultralytics opencv-python \"numpy<2.0\"" % sys.executable)
    try:
        return UltralyticsDetector(model_path), None
    except Exception as exc:  # the library raises many kinds for a bad model file
        return None, "Could not load model %s: %s" % (model_path, exc)


def safe_name(text):
    """A file-name part without the protocol's field separator or path separators."""
    cleaned = "".join("_" if c in ':/\\' or ord(c) < 32 else c for c in text)
    return cleaned or "video"


def unique_folder(parent, name):
    path = os.path.join(parent, name)
    counter = 2
    while os.path.exists(path):
        path = os.path.join(parent, "%s_%d" % (name, counter))
        counter += 1
    return path


def write_atomic(path, data):
    """Writes bytes through a temporary file in the same folder, so readers never see half."""
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(prefix=".tmp_", dir=folder)
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise

"""Vellumark's pre-labelling worker: one long-lived process that keeps a YOLO model loaded.

It reads one JSON request per line on standard input and writes one JSON reply per line on
standard output, in the order the requests came. A request:

  {"id": 7, "image": "/data/a.jpg", "model": "/models/m.pt", "conf": 0.25, "iou": 0.7,
   "classes": ["person", "car"]}

("classes" empty or missing means every class). A reply lists the shapes found:

  {"id": 7, "ok": true, "task": "pose", "width": 640, "height": 480,
   "shapes": [{"class": "person", "score": 0.91, "kind": "box",
               "points": [[x1, y1], [x2, y2]],
               "keypoints": [{"name": "nose", "x": 1.0, "y": 2.0, "score": 0.8}, ...]}]}

with "kind" one of "box", "polygon" (a mask outline) and "rotatedbox" (four corners), and
"keypoints" only on the boxes of a pose model. A failed request gets

  {"id": 7, "ok": false, "fatal": true, "error": "..."}

where "fatal" says that no later request can succeed either (no ultralytics, a model that
does not load, a classification model) and false that only this image failed.

The worker never downloads anything: the model must be a file that exists, and ultralytics
is told to stay offline and not to install packages. Anything a library prints goes to
standard error, so standard output carries nothing but replies. End of input ends it.
"""

import json
import math
import os
import sys

TASKS = ("detect", "segment", "pose", "obb")
INSTALL_ADVICE = ("Click 'Install AI Dependencies' in a YOLO tool of Vellumark, or run: "
                  "pip install ultralytics opencv-python \"numpy<2.0\"")
# The names ultralytics gives the keypoints of its own pose models (COCO order).
COCO_KEYPOINTS = ("nose", "left_eye", "right_eye", "left_ear", "right_ear", "left_shoulder",
                  "right_shoulder", "left_elbow", "right_elbow", "left_wrist", "right_wrist",
                  "left_hip", "right_hip", "left_knee", "right_knee", "left_ankle",
                  "right_ankle")


def stay_offline():
    """Set before ultralytics is imported: it reads these when it loads."""
    os.environ["YOLO_OFFLINE"] = "true"
    os.environ["YOLO_AUTOINSTALL"] = "false"
    os.environ["YOLO_VERBOSE"] = "false"
    os.environ["HF_HUB_OFFLINE"] = "1"


class Failure(Exception):
    def __init__(self, message, fatal):
        super().__init__(message)
        self.fatal = fatal


def as_list(value):
    """A tensor, an array or a list as nested Python lists."""
    for step in ("cpu", "numpy"):
        method = getattr(value, step, None)
        if callable(method):
            value = method()
    tolist = getattr(value, "tolist", None)
    return tolist() if callable(tolist) else list(value)


def name_of(names, class_id):
    if isinstance(names, dict):
        return str(names.get(class_id, class_id))
    if 0 <= class_id < len(names):
        return str(names[class_id])
    return str(class_id)


def keypoint_names(model, count):
    """The model's own names for its keypoints where it carries them, else COCO's for 17."""
    inner = getattr(model, "model", None)
    for holder in (model, inner, getattr(inner, "yaml", None)):
        names = holder.get("kpt_names") if isinstance(holder, dict) \
            else getattr(holder, "kpt_names", None)
        if isinstance(names, dict) and names:
            names = next(iter(names.values()))
        if isinstance(names, (list, tuple)) and len(names) == count:
            return [str(n) for n in names]
    if count == len(COCO_KEYPOINTS):
        return list(COCO_KEYPOINTS)
    return ["kp%d" % (i + 1) for i in range(count)]


def read_with_pillow(path):
    """OpenCV reads no GIF; Pillow, which ultralytics brings along, does. None if neither can."""
    try:
        import numpy
        from PIL import Image
        with Image.open(path) as picture:
            return numpy.asarray(picture.convert("RGB"))[:, :, ::-1].copy()
    except Exception:  # any failure to decode means the image cannot be read
        return None


class Worker:
    def __init__(self):
        self.model = None
        self.model_key = None
        self.model_ran = False
        self.cv2 = None

    def load(self, path):
        if not isinstance(path, str) or not path:
            raise Failure("The request names no model file.", True)
        # A bare name such as "yolov8n.pt" would make ultralytics fetch it from the internet.
        if not os.path.isfile(path):
            raise Failure("Model file not found: %s. Choose a model file on this computer; "
                          "models are never downloaded." % path, True)
        key = (os.path.abspath(path), os.path.getmtime(path), os.path.getsize(path))
        if key == self.model_key:
            return self.model
        self.model, self.model_key, self.model_ran = None, None, False
        try:
            from ultralytics import YOLO
        except ImportError as exc:
            raise Failure("ultralytics is not installed for %s (%s). %s"
                          % (sys.executable, exc, INSTALL_ADVICE), True)
        try:
            model = YOLO(os.path.abspath(path))
        except Exception as exc:  # the library raises many kinds for a bad model file
            raise Failure("Could not load the model %s: %s" % (path, exc), True)
        task = getattr(model, "task", None)
        if task == "classify":
            raise Failure("%s is a classification model; pre-labelling needs a detect, "
                          "segment, pose or obb model." % path, True)
        if task not in TASKS:
            raise Failure("%s has the task %r, which pre-labelling does not know."
                          % (path, task), True)
        self.model, self.model_key = model, key
        return model

    def read_image(self, path):
        if self.cv2 is None:
            try:
                import cv2
            except ImportError as exc:
                raise Failure("OpenCV is not installed for %s (%s). %s"
                              % (sys.executable, exc, INSTALL_ADVICE), True)
            self.cv2 = cv2
        if not isinstance(path, str) or not os.path.isfile(path):
            raise Failure("Image not found: %s" % path, False)
        image = self.cv2.imread(path, self.cv2.IMREAD_COLOR)
        if image is None:
            image = read_with_pillow(path)
        if image is None:
            raise Failure("Could not read the image %s" % path, False)
        return image

    def class_ids(self, model, wanted):
        if not wanted:
            return None
        if isinstance(wanted, str):
            wanted = [wanted]
        names = model.names
        pairs = sorted(names.items() if isinstance(names, dict) else enumerate(names))
        by_name = {str(n).casefold(): i for i, n in pairs}
        missing = [str(w) for w in wanted if str(w).casefold() not in by_name]
        if missing:
            raise Failure("The model has no class named %s; its classes are: %s"
                          % (", ".join(missing), ", ".join(str(n) for _, n in pairs)), True)
        return sorted({by_name[str(w).casefold()] for w in wanted})

    def answer(self, request):
        model = self.load(request.get("model"))
        image = self.read_image(request.get("image"))
        conf = float(request.get("conf", 0.25))
        iou = float(request.get("iou", 0.7))
        classes = self.class_ids(model, request.get("classes") or [])
        try:
            results = model.predict(image, conf=conf, iou=iou, classes=classes, verbose=False)
        except Exception as exc:
            # ultralytics sets up the backend of an exported model (.onnx, ...) on the first
            # prediction, so a model that never predicted has not loaded.
            if not self.model_ran:
                raise Failure("Could not run the model %s: %s" % (request.get("model"), exc),
                              True)
            raise Failure("The model failed on %s: %s" % (request.get("image"), exc), False)
        self.model_ran = True
        height, width = image.shape[:2]
        result = results[0]
        return {"ok": True, "task": model.task, "width": int(width), "height": int(height),
                "shapes": shapes_of(model, result)}


def shapes_of(model, result):
    names = getattr(result, "names", None) or model.names
    if model.task == "obb":
        return rotated_boxes(result.obb, names)
    shapes = []
    boxes = result.boxes
    if boxes is None or len(boxes) == 0:
        return shapes
    xyxy, scores, classes = as_list(boxes.xyxy), as_list(boxes.conf), as_list(boxes.cls)
    outlines = as_list_of_outlines(result.masks) if model.task == "segment" else None
    keypoints = result.keypoints if model.task == "pose" else None
    kp_xy = as_list(keypoints.xy) if keypoints is not None else None
    kp_conf = as_list(keypoints.conf) if keypoints is not None and \
        getattr(keypoints, "conf", None) is not None else None
    kp_names = keypoint_names(model, len(kp_xy[0])) if kp_xy else []
    for i, (corners, score, class_id) in enumerate(zip(xyxy, scores, classes)):
        shape = {"class": name_of(names, int(class_id)), "score": float(score)}
        if outlines is not None:
            if i >= len(outlines) or len(outlines[i]) < 3:
                continue
            shape.update(kind="polygon", points=outlines[i])
        else:
            shape.update(kind="box", points=[[float(corners[0]), float(corners[1])],
                                             [float(corners[2]), float(corners[3])]])
        if kp_xy is not None and i < len(kp_xy):
            shape["keypoints"] = [
                {"name": kp_names[k], "x": float(p[0]), "y": float(p[1]),
                 "score": float(kp_conf[i][k]) if kp_conf is not None else 1.0}
                for k, p in enumerate(kp_xy[i])]
        shapes.append(shape)
    return shapes


def as_list_of_outlines(masks):
    if masks is None:
        return []
    return [[[float(x), float(y)] for x, y in as_list(outline)] for outline in masks.xy]


def rotated_boxes(obb, names):
    if obb is None or len(obb) == 0:
        return []
    corners, scores, classes = as_list(obb.xyxyxyxy), as_list(obb.conf), as_list(obb.cls)
    return [{"class": name_of(names, int(c)), "score": float(s), "kind": "rotatedbox",
             "points": [[float(x), float(y)] for x, y in quad]}
            for quad, s, c in zip(corners, scores, classes)]


def finite(value):
    """JSON has no NaN or infinity; a model that gives one gets 0 there."""
    if isinstance(value, float):
        return value if math.isfinite(value) else 0.0
    if isinstance(value, list):
        return [finite(v) for v in value]
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    return value


def serve(lines, reply_stream):
    worker = Worker()
    for line in lines:
        line = line.strip()
        if not line:
            continue
        request_id = None
        try:
            request = json.loads(line)
            if not isinstance(request, dict):
                raise Failure("A request must be a JSON object.", False)
            request_id = request.get("id")
            reply = worker.answer(request)
        except Failure as failure:
            reply = {"ok": False, "fatal": failure.fatal, "error": str(failure)}
        except ValueError as exc:
            reply = {"ok": False, "fatal": False, "error": "Malformed request: %s" % exc}
        reply["id"] = request_id
        reply_stream.write(json.dumps(finite(reply), allow_nan=False) + "\n")
        reply_stream.flush()


def main():
    stay_offline()
    # Replies get the real standard output to themselves; print() and every library's
    # logger write to standard error from here on.
    replies = os.fdopen(os.dup(sys.stdout.fileno()), "w", encoding="utf-8")
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    sys.stdout = sys.stderr
    stdin = open(sys.stdin.fileno(), "r", encoding="utf-8", errors="replace", closefd=False)
    serve(stdin, replies)
    return 0


if __name__ == "__main__":
    sys.exit(main())

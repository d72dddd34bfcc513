"""Stands in for the ultralytics package in the pre-labelling worker's tests.

The "model file" is JSON: {"task": ..., "names": {id: name}, "detections": [...]} where each
detection has "cls", "conf" and, by task, "xyxy", "outline" (mask outline), "kpts"
([x, y, conf] per keypoint) or "quad" (four corners). A file that is not JSON fails to load
with a message of its own, as a damaged model does. The result objects carry the attributes
ultralytics documents for Results (a "fail_predict" message makes every prediction raise it): boxes.xyxy / .conf / .cls, masks.xy, keypoints.xy /
.conf, obb.xyxyxyxy / .conf / .cls, names; the model has task and names.

Each load appends a line to the model file's path + ".loads", and the environment the module
was imported with is written to STANDIN_ENV_FILE when that is set.
"""

import json
import os

import numpy as np

if os.environ.get("STANDIN_ENV_FILE"):
    with open(os.environ["STANDIN_ENV_FILE"], "w", encoding="utf-8") as _stream:
        json.dump(dict(os.environ), _stream)

print("stand-in ultralytics imported")


class _Tensor:
    """Enough of a torch tensor: .cpu().numpy() gives the array."""

    def __init__(self, array):
        self._array = np.asarray(array, dtype=np.float32)

    def cpu(self):
        return self

    def numpy(self):
        return self._array

    def __len__(self):
        return len(self._array)


class Boxes:
    def __init__(self, rows):
        self.xyxy = _Tensor([r["xyxy"] for r in rows] or np.zeros((0, 4)))
        self.conf = _Tensor([r["conf"] for r in rows])
        self.cls = _Tensor([r["cls"] for r in rows])

    def __len__(self):
        return len(self.conf)


class Masks:
    def __init__(self, rows):
        # Pixel outlines, one (n, 2) array per object, as Masks.xy gives them.
        self.xy = [np.asarray(r["outline"], dtype=np.float32) for r in rows]


class Keypoints:
    def __init__(self, rows):
        self.xy = _Tensor([[p[:2] for p in r["kpts"]] for r in rows])
        self.conf = _Tensor([[p[2] for p in r["kpts"]] for r in rows])


class OBB:
    def __init__(self, rows):
        self.xyxyxyxy = _Tensor([r["quad"] for r in rows])
        self.conf = _Tensor([r["conf"] for r in rows])
        self.cls = _Tensor([r["cls"] for r in rows])

    def __len__(self):
        return len(self.conf)


class Results:
    def __init__(self, task, names, rows):
        self.names = names
        self.boxes = Boxes(rows) if task in ("detect", "segment", "pose") else None
        self.masks = Masks(rows) if task == "segment" else None
        self.keypoints = Keypoints(rows) if task == "pose" else None
        self.obb = OBB(rows) if task == "obb" else None


class YOLO:
    def __init__(self, path):
        with open(path + ".loads", "a", encoding="utf-8") as stream:
            stream.write("load\n")
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        try:
            described = json.loads(text)
        except ValueError:
            raise RuntimeError("stand-in: %s is not a valid model (bad magic number)" % path)
        self.task = described["task"]
        self.names = {int(k): v for k, v in described["names"].items()}
        if "kpt_names" in described:
            self.kpt_names = described["kpt_names"]
        self._rows = described.get("detections", [])
        self._described = described
        self.calls = []

    def predict(self, source, conf=0.25, iou=0.7, classes=None, verbose=True):
        assert isinstance(source, np.ndarray), "the worker hands over decoded pixels"
        print("stand-in predicting")
        if "fail_predict" in self._described:
            raise RuntimeError(self._described["fail_predict"])
        rows = [r for r in self._rows if r["conf"] >= conf
                and (classes is None or r["cls"] in classes)]
        return [Results(self.task, self.names, rows)]

import json
import os
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripttest as st  # noqa: E402

STANDIN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_ultralytics")
NAMES = {"0": "person", "1": "Car"}


def model_description(task, detections, **extra):
    described = {"task": task, "names": NAMES, "detections": detections}
    described.update(extra)
    return described


class PrelabelWorkerTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.image = os.path.join(self.dir, "frame.png")
        cv2.imwrite(self.image, np.zeros((48, 64, 3), np.uint8))

    def tearDown(self):
        self.temp.cleanup()

    def model(self, described, name="model.pt"):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(described if isinstance(described, str) else json.dumps(described))
        return path

    def ask(self, requests, stand_in=True, extra_env=None):
        """Runs one worker over the requests; returns its replies and its standard error."""
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        env.pop("PYTHONPATH", None)
        if stand_in:
            env["PYTHONPATH"] = STANDIN_DIR
        env.update(extra_env or {})
        lines = "".join(json.dumps(r) + "\n" for r in requests)
        done = subprocess.run([sys.executable, os.path.join(st.SCRIPTS_DIR, "prelabel_worker.py")],
                              input=lines, capture_output=True, text=True, encoding="utf-8",
                              env=env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        replies = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual(len(replies), len(requests), done.stdout + done.stderr)
        return replies, done.stderr

    def request(self, model, request_id=1, **fields):
        request = {"id": request_id, "image": self.image, "model": model, "conf": 0.25,
                   "iou": 0.7}
        request.update(fields)
        return request

    def test_each_task_gives_its_kinds(self):
        quad = [[10, 10], [30, 12], [28, 22], [8, 20]]
        outline = [[1, 1], [9, 1], [9, 9], [1, 9]]
        kpts = [[5, 6, 0.9], [7, 8, 0.1]]
        cases = [
            ("detect", {"cls": 1, "conf": 0.8, "xyxy": [1, 2, 3, 4]}, "box", [[1, 2], [3, 4]]),
            ("segment", {"cls": 0, "conf": 0.8, "xyxy": [1, 1, 9, 9], "outline": outline},
             "polygon", outline),
            ("pose", {"cls": 0, "conf": 0.8, "xyxy": [1, 2, 30, 40], "kpts": kpts}, "box",
             [[1, 2], [30, 40]]),
            ("obb", {"cls": 1, "conf": 0.8, "quad": quad}, "rotatedbox", quad),
        ]
        for task, detection, kind, points in cases:
            with self.subTest(task=task):
                model = self.model(model_description(task, [detection]), task + ".pt")
                (reply,), _ = self.ask([self.request(model, 5)])
                self.assertTrue(reply["ok"], reply)
                self.assertEqual((reply["id"], reply["task"]), (5, task))
                self.assertEqual((reply["width"], reply["height"]), (64, 48))
                (shape,) = reply["shapes"]
                self.assertEqual(shape["kind"], kind)
                self.assertEqual(shape["class"], NAMES[str(detection["cls"])])
                self.assertAlmostEqual(shape["score"], 0.8, places=5)
                self.assertEqual(shape["points"], points)
                self.assertEqual("keypoints" in shape, task == "pose")

    def test_pose_keypoints_are_named_from_the_model(self):
        detection = {"cls": 0, "conf": 0.9, "xyxy": [0, 0, 9, 9], "kpts": [[1, 2, 0.9],
                                                                           [3, 4, 0.2]]}
        named = self.model(model_description("pose", [detection], kpt_names={"0": ["head", "tail"]}),
                           "named.pt")
        coco = self.model(model_description("pose", [dict(detection, kpts=[[1, 1, 0.5]] * 17)]),
                          "coco.pt")
        replies, _ = self.ask([self.request(named, 1), self.request(coco, 2)])
        keypoints = replies[0]["shapes"][0]["keypoints"]
        self.assertEqual([k["name"] for k in keypoints], ["head", "tail"])
        self.assertEqual((keypoints[1]["x"], keypoints[1]["y"]), (3, 4))
        self.assertAlmostEqual(keypoints[1]["score"], 0.2, places=5)
        coco_names = [k["name"] for k in replies[1]["shapes"][0]["keypoints"]]
        self.assertEqual((coco_names[0], coco_names[16]), ("nose", "right_ankle"))

    def test_thresholds_and_classes_reach_the_model(self):
        detections = [{"cls": 0, "conf": 0.9, "xyxy": [0, 0, 5, 5]},
                      {"cls": 1, "conf": 0.5, "xyxy": [1, 1, 6, 6]},
                      {"cls": 1, "conf": 0.2, "xyxy": [2, 2, 7, 7]}]
        model = self.model(model_description("detect", detections))
        replies, _ = self.ask([self.request(model, 1, conf=0.1),
                               self.request(model, 2, conf=0.6),
                               self.request(model, 3, conf=0.1, classes=["car"]),
                               self.request(model, 4, classes=["truck"])])
        self.assertEqual([len(r["shapes"]) for r in replies[:3]], [3, 1, 2])
        self.assertEqual({s["class"] for s in replies[2]["shapes"]}, {"Car"})
        self.assertFalse(replies[3]["ok"])
        self.assertIn("truck", replies[3]["error"])
        self.assertIn("person, Car", replies[3]["error"])

    def test_model_is_loaded_once_per_session(self):
        model = self.model(model_description("detect", []))
        replies, _ = self.ask([self.request(model, i) for i in range(4)])
        self.assertTrue(all(r["ok"] for r in replies))
        with open(model + ".loads", encoding="utf-8") as stream:
            self.assertEqual(stream.read().count("load"), 1)

    def test_missing_model_is_an_error_and_nothing_is_fetched(self):
        bare = self.request("yolov8n.pt", 1)
        missing = self.request(os.path.join(self.dir, "gone.pt"), 2)
        replies, _ = self.ask([bare, missing])
        for reply in replies:
            self.assertFalse(reply["ok"])
            self.assertTrue(reply["fatal"])
            self.assertIn("not found", reply["error"])
            self.assertIn("never downloaded", reply["error"])
        self.assertFalse(os.path.exists("yolov8n.pt"))

    def test_models_that_cannot_serve_are_refused_with_the_reason(self):
        broken = self.model("not json", "broken.pt")
        classify = self.model(model_description("classify", []), "classify.pt")
        # An exported model whose runtime is missing fails on its first prediction.
        exported = self.model(model_description("detect", [], fail_predict="onnxruntime not found"),
                              "exported.onnx")
        replies, _ = self.ask([self.request(broken, 1), self.request(classify, 2),
                               self.request(exported, 3)])
        self.assertIn("bad magic number", replies[0]["error"])
        self.assertIn(broken, replies[0]["error"])
        self.assertIn("classification model", replies[1]["error"])
        self.assertIn("Could not run the model", replies[2]["error"])
        self.assertIn("onnxruntime not found", replies[2]["error"])
        self.assertTrue(all(r["fatal"] and not r["ok"] for r in replies))

    def test_unreadable_image_fails_that_request_only(self):
        model = self.model(model_description("detect", []))
        junk = os.path.join(self.dir, "junk.jpg")
        with open(junk, "wb") as stream:
            stream.write(b"not an image")
        replies, _ = self.ask([self.request(model, 1, image=junk),
                               self.request(model, 2, image=os.path.join(self.dir, "no.png")),
                               "not an object", self.request(model, 4)])
        self.assertEqual([r["ok"] for r in replies], [False, False, False, True])
        self.assertIn(junk, replies[0]["error"])
        self.assertFalse(replies[0]["fatal"])
        self.assertIn("not found", replies[1]["error"])
        self.assertEqual(replies[3]["id"], 4)

    def test_missing_ultralytics_names_the_installer(self):
        model = self.model(model_description("detect", []))
        (reply,), _ = self.ask([self.request(model)], stand_in=False)
        self.assertFalse(reply["ok"])
        self.assertTrue(reply["fatal"])
        self.assertIn("ultralytics is not installed", reply["error"])
        self.assertIn("Install AI Dependencies", reply["error"])

    def test_runs_offline_and_keeps_library_output_off_the_replies(self):
        env_file = os.path.join(self.dir, "env.json")
        model = self.model(model_description("detect", []))
        (reply,), err = self.ask([self.request(model)], extra_env={"STANDIN_ENV_FILE": env_file})
        self.assertTrue(reply["ok"])
        self.assertIn("stand-in ultralytics imported", err)
        self.assertIn("stand-in predicting", err)
        with open(env_file, encoding="utf-8") as stream:
            env = json.load(stream)
        self.assertEqual(env["YOLO_OFFLINE"], "true")
        self.assertEqual(env["YOLO_AUTOINSTALL"], "false")


if __name__ == "__main__":
    unittest.main()

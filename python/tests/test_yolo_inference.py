import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripttest as st  # noqa: E402


class YoloInferenceTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.video = st.make_video(os.path.join(self.dir, "clip.avi"))
        self.model = os.path.join(self.dir, "model.pt")
        with open(self.model, "wb") as stream:
            stream.write(b"stand-in")
        self.output = os.path.join(self.dir, "out")
        os.mkdir(self.output)

    def tearDown(self):
        self.temp.cleanup()

    def run_inference(self, *extra, stand_in=True, model=None, video=None):
        args = ["--model", model or self.model, "--video", video or self.video,
                "--output", self.output, "--conf", "0.25"] + list(extra)
        if stand_in:
            args.append("--stand-in-detector")
        return st.run_script("yolo_inference.py", args, self.dir)

    def saved_frames(self, lines):
        return [int(fields.split(":")[0]) for fields in st.with_prefix(lines, "SAVED:")]

    def test_protocol_lines(self):
        code, lines, err = self.run_inference("--labels", "", "--frame-skip", "1")
        self.assertEqual(code, 0, err)
        folder = st.with_prefix(lines, "INFO:Output folder:")
        self.assertEqual(len(folder), 1)
        self.assertTrue(os.path.isdir(folder[0]))
        self.assertEqual(os.path.dirname(folder[0]), self.output)
        self.assertRegex(os.path.basename(folder[0]), r"^yolo_frames_\d{8}_\d{6}$")
        self.assertEqual(st.with_prefix(lines, "TOTAL:"), ["10"])
        progress = st.with_prefix(lines, "PROGRESS:")
        self.assertEqual(len(progress), 10)
        self.assertEqual(progress[0], "1:10:1")
        self.assertEqual(progress[-1], "10:10:8")
        self.assertEqual(self.saved_frames(lines), [0, 1, 2, 3, 4, 5, 6, 7])
        first = st.with_prefix(lines, "SAVED:")[0].split(":")
        self.assertEqual(first[2], "car")
        self.assertTrue(os.path.isfile(os.path.join(folder[0], first[1])))
        self.assertEqual(st.with_prefix(lines, "SAVED:")[6].split(":")[2], "car,person")
        self.assertEqual(st.with_prefix(lines, "DONE:"), ["8:" + folder[0]])
        self.assertEqual(lines[-1], "DONE:8:" + folder[0])

    def test_frame_skip_processes_every_nth_frame(self):
        code, lines, err = self.run_inference("--frame-skip", "3")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.saved_frames(lines), [0, 3, 6])
        self.assertEqual(len(st.with_prefix(lines, "PROGRESS:")), 10)

    def test_labels_filter(self):
        code, lines, err = self.run_inference("--labels", "PERSON,truck")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.saved_frames(lines), [3, 4, 5, 6, 7])
        self.assertEqual([int(d.split(":")[0]) for d in st.with_prefix(lines, "DETECTED:")],
                         [0, 1, 2])
        self.assertEqual(st.with_prefix(lines, "SAVED:")[3].split(":")[2], "person")

    def test_inverse_mode(self):
        code, lines, err = self.run_inference("--labels", "car", "--invert")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.saved_frames(lines), [3, 4, 5, 8, 9])
        code, lines, err = self.run_inference("--invert")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.saved_frames(lines), [8, 9])

    def test_confidence_threshold_drops_weaker_detections(self):
        code, lines, err = self.run_inference("--conf", "0.95")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.saved_frames(lines), [])
        self.assertEqual(st.with_prefix(lines, "DONE:")[0].split(":")[0], "0")

    def test_xml_output_in_the_programs_format(self):
        code, lines, err = self.run_inference("--labels", "car", "--save-xml")
        self.assertEqual(code, 0, err)
        folder = st.with_prefix(lines, "INFO:Output folder:")[0]
        images, annotations = os.path.join(folder, "images"), os.path.join(folder, "annotations")
        self.assertEqual(len(os.listdir(images)), 5)
        saved = st.with_prefix(lines, "SAVED:")[3].split(":")
        self.assertEqual(saved[0], "6")
        self.assertTrue(saved[1].startswith("images/"))
        stem = os.path.splitext(os.path.basename(saved[1]))[0]
        root = ET.parse(os.path.join(annotations, stem + ".xml")).getroot()
        self.assertEqual(root.tag, "annotation")
        self.assertEqual(root.findtext("folder"), "images")
        self.assertEqual(root.findtext("filename"), stem + ".jpg")
        self.assertEqual(root.findtext("path"), os.path.join(folder, saved[1]))
        self.assertEqual(root.findtext("size/width"), str(st.WIDTH))
        self.assertEqual(root.findtext("size/height"), str(st.HEIGHT))
        objects = root.findall("object")
        self.assertEqual(len(objects), 1)
        self.assertEqual(objects[0].findtext("name"), "car")
        self.assertEqual(objects[0].findtext("type"), "bndbox")
        box = [int(objects[0].findtext("bndbox/" + tag)) for tag in ("xmin", "ymin", "xmax", "ymax")]
        x, y = st.RED_AT
        self.assertEqual(box, [x, y, x + 15, y + 15])
        with open(os.path.join(annotations, stem + ".xml"), encoding="utf-8") as stream:
            text = stream.read()
        self.assertTrue(text.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<annotation>\n'
                                        '  <folder>'))

    def test_preview_file_in_temporary_folder(self):
        code, lines, err = self.run_inference()
        self.assertEqual(code, 0, err)
        preview = os.path.join(self.dir, "pt_preview_frame.jpg")
        self.assertEqual(st.with_prefix(lines, "PREVIEW:"), [preview])
        image = cv2.imread(preview)
        self.assertIsNotNone(image)
        self.assertEqual(image.shape[:2], (st.HEIGHT, st.WIDTH))

    def test_errors_are_reported_with_nonzero_exit(self):
        garbage = os.path.join(self.dir, "broken.mp4")
        with open(garbage, "w") as stream:
            stream.write("not a video")
        cases = [("missing model", dict(model=os.path.join(self.dir, "none.pt")), "Model file"),
                 ("unreadable video", dict(video=garbage), "video"),
                 ("missing video", dict(video=os.path.join(self.dir, "none.avi")), "Video file")]
        for name, kwargs, text in cases:
            with self.subTest(name):
                code, lines, err = self.run_inference(**kwargs)
                self.assertNotEqual(code, 0)
                errors = st.with_prefix(lines, "ERROR:")
                self.assertEqual(len(errors), 1, lines)
                self.assertIn(text, errors[0])
                self.assertEqual(st.with_prefix(lines, "DONE:"), [])
        self.assertEqual(os.listdir(self.output), [])

    def test_without_ultralytics_never_falls_back_to_the_stand_in(self):
        try:
            import ultralytics  # noqa: F401
            self.skipTest("ultralytics is installed")
        except ImportError:
            pass
        code, lines, err = self.run_inference(stand_in=False)
        self.assertNotEqual(code, 0)
        self.assertIn("ultralytics", st.with_prefix(lines, "ERROR:")[0])
        self.assertEqual(st.with_prefix(lines, "SAVED:"), [])
        self.assertEqual(os.listdir(self.output), [])


if __name__ == "__main__":
    unittest.main()

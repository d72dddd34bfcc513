"""Training datasets written by the real executable, checked as ultralytics checks them.

ultralytics itself cannot be installed here: its documented label rules are written out
below (label_problem), and data.yaml is read with Debian's yaml module as ultralytics reads
it with PyYAML.
"""

import os
import struct
import subprocess
import tempfile
import unittest
import zlib

import yaml

EXECUTABLE = os.environ["VELLUMARK"]
WIDTH, HEIGHT = 64, 48
IMAGES = 6


def png(width, height):
    raw = b"".join(b"\x00" + b"\x80" * 3 * width for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def points(pairs):
    return "".join(f"<pt><x>{x}</x><y>{y}</y></pt>" for x, y in pairs)


def obj(name, kind, geometry, occluded=0):
    return (f"<object><name>{name}</name><type>{kind}</type><occluded>{occluded}</occluded>"
            f"{geometry}</object>")


def shapes(i):
    """Every kind, some reaching past the image, and keypoints in and out of boxes."""
    if i == IMAGES - 1:
        return ""  # a background image
    return "".join([
        obj("person", "bndbox",
            f"<bndbox><xmin>{-5 + i}</xmin><ymin>2</ymin><xmax>30</xmax><ymax>40</ymax></bndbox>"),
        obj("l_eye", "keypoint", "<keypoint><x>10</x><y>10</y><visible>1</visible></keypoint>"),
        obj("r_eye", "keypoint", "<keypoint><x>20</x><y>10</y><visible>1</visible></keypoint>",
            occluded=1),
        obj("nose", "keypoint", "<keypoint><x>60</x><y>45</y><visible>1</visible></keypoint>"),
        obj("car", "polygon", "<polygon>" + points([(40, 5), (70, 8), (50, 30)]) + "</polygon>"),
        obj("car", "rotatedbox", "<rotatedbox><angle>45.0000</angle>"
            + points([(50, 20), (60, 30), (50, 40), (40, 30)]) + "</rotatedbox>"),
        obj("car", "ellipse", "<ellipse><cx>32</cx><cy>24</cy><rx>10</rx><ry>5</ry>"
            "<angle>30.0000</angle></ellipse>"),
        obj("car", "line", "<line><x1>1</x1><y1>1</y1><x2>9</x2><y2>9</y2></line>"),
    ])


def label_problem(path, task, class_count, kpt_shape):
    """The first rule of ultralytics' label format the file breaks, or None: one row per
    object, class index first, every coordinate normalised to 0..1; detect 5 columns, obb
    9 (four corners), segment a class and at least 3 x y points, pose 5 + k * dims columns
    with visibilities 0, 1 or 2; no duplicate rows."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = [line.split() for line in text.splitlines()]
    seen = set()
    for n, row in enumerate(rows, 1):
        values = [float(v) for v in row]
        if not values:
            return f"line {n}: empty"
        if task == "detect" and len(values) != 5:
            return f"line {n}: {len(values)} columns"
        if task == "obb" and len(values) != 9:
            return f"line {n}: {len(values)} columns"
        if task == "segment" and (len(values) < 7 or len(values) % 2 == 0):
            return f"line {n}: {len(values)} columns"
        if task == "pose" and len(values) != 5 + kpt_shape[0] * kpt_shape[1]:
            return f"line {n}: {len(values)} columns"
        if values[0] != int(values[0]) or not 0 <= values[0] < class_count:
            return f"line {n}: class {row[0]}"
        for i, v in enumerate(values[1:], 1):
            is_visibility = (task == "pose" and kpt_shape[1] == 3 and i >= 5
                             and (i - 5) % 3 == 2)
            if is_visibility and v not in (0, 1, 2):
                return f"line {n}: visibility {row[i]}"
            if not is_visibility and not 0 <= v <= 1:
                return f"line {n}: {row[i]} outside 0..1"
        if tuple(row) in seen:
            return f"line {n}: duplicate"
        seen.add(tuple(row))
    return None


class UltralyticsDatasetTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.images = os.path.join(self.root, "images_in")
        self.annotations = os.path.join(self.root, "annotations")
        os.makedirs(self.images)
        os.makedirs(self.annotations)
        for i in range(IMAGES):
            with open(os.path.join(self.images, f"img{i}.png"), "wb") as f:
                f.write(png(WIDTH, HEIGHT))
            with open(os.path.join(self.annotations, f"img{i}.xml"), "w", encoding="utf-8") as f:
                f.write(f"<annotation><filename>img{i}.png</filename><size><width>{WIDTH}"
                        f"</width><height>{HEIGHT}</height><depth>3</depth></size>"
                        f"{shapes(i)}</annotation>")

    def tearDown(self):
        self.tmp.cleanup()

    def export(self, out, *extra):
        return subprocess.run(
            [EXECUTABLE, "export", "ultralytics", "--images", self.images,
             "--annotations", self.annotations, "--out", out, *extra],
            capture_output=True, text=True, timeout=60, check=False)

    def test_every_task_passes_the_label_rules(self):
        for task in ("detect", "segment", "obb", "pose"):
            with self.subTest(task=task):
                out = os.path.join(self.root, task)
                run = self.export(out, "--task", task, "--seed", "5", "--val-percent", "34")
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn("seed 5", run.stdout)
                with open(os.path.join(out, "data.yaml"), encoding="utf-8") as f:
                    data = yaml.safe_load(f)
                self.assertEqual(data["path"], os.path.abspath(out))
                self.assertTrue(os.path.isabs(data["path"]))
                self.assertEqual(data["train"], "images/train")
                self.assertEqual(data["val"], "images/val")
                names = data["names"]
                self.assertEqual(sorted(names), list(range(len(names))))
                self.assertEqual(names[0], "person")
                kpt_shape = data.get("kpt_shape")
                if task == "pose":
                    self.assertEqual(kpt_shape, [2, 3])
                    self.assertEqual(data["flip_idx"], [1, 0])
                    self.assertEqual(data["kpt_names"], {0: ["l_eye", "r_eye"]})
                else:
                    self.assertNotIn("kpt_shape", data)
                subsets = {}
                for subset in ("train", "val"):
                    images = sorted(os.listdir(os.path.join(out, "images", subset)))
                    labels = sorted(os.listdir(os.path.join(out, "labels", subset)))
                    self.assertEqual([os.path.splitext(n)[0] for n in images],
                                     [os.path.splitext(n)[0] for n in labels])
                    subsets[subset] = set(images)
                    for label in labels:
                        path = os.path.join(out, "labels", subset, label)
                        self.assertIsNone(
                            label_problem(path, task, len(names), kpt_shape or [0, 3]), path)
                self.assertFalse(subsets["train"] & subsets["val"])
                self.assertEqual(len(subsets["train"] | subsets["val"]), IMAGES)
                self.assertEqual(len(subsets["val"]), 2)
                with open(os.path.join(out, "labels", "train" if "img5.png" in subsets["train"]
                                       else "val", "img5.txt"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), "")

    def test_shapes_left_out_are_counted(self):
        out = os.path.join(self.root, "detect")
        run = self.export(out, "--task", "detect")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(f"{IMAGES - 1} lines: no such shape in a detect dataset", run.stdout)
        out = os.path.join(self.root, "pose")
        run = self.export(out, "--task", "pose")
        self.assertIn(f"{IMAGES - 1} keypoints outside every box", run.stdout)

    def test_segment_rows_hold_polygons_only(self):
        out = os.path.join(self.root, "segment")
        self.assertEqual(self.export(out, "--task", "segment", "--val-percent", "0").returncode, 0)
        with open(os.path.join(out, "data.yaml"), encoding="utf-8") as f:
            self.assertEqual(yaml.safe_load(f)["val"], "images/train")
        with open(os.path.join(out, "labels", "train", "img0.txt"), encoding="utf-8") as f:
            columns = sorted(len(line.split()) for line in f)
        # The box and the rotated box as 4 corners, the polygon's 3 points, the ellipse's 32.
        self.assertEqual(columns, [7, 9, 9, 65])

    def test_a_full_folder_is_refused_without_replace(self):
        out = os.path.join(self.root, "full")
        os.makedirs(out)
        with open(os.path.join(out, "keep.txt"), "w", encoding="utf-8") as f:
            f.write("mine")
        run = self.export(out, "--task", "detect")
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(os.listdir(out), ["keep.txt"])
        run = self.export(out, "--task", "obb", "--replace", "--copy")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(os.path.join(out, "data.yaml")))
        self.assertFalse(os.path.exists(os.path.join(out, "keep.txt")))
        self.assertEqual(sorted(os.listdir(self.root)),
                         ["annotations", "full", "images_in"])


if __name__ == "__main__":
    unittest.main()

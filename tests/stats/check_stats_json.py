"""Reads the stats command's JSON object (the file named by STATS_JSON) with Python's json
module and compares it key by key with the fixture the Qt test planted."""

import json
import os
import unittest

EXPECTED_PROBLEMS = [
    ("empty_image", "b_empty.png", None),
    ("out_of_bounds", "c_bounds.png", 1),
    ("tiny", "d_tiny.png", 0),
    ("duplicate", "e_duplicate.png", 2),
    ("keypoint_outside", "f_keypoint.png", 1),
    ("keypoint_outside", "f_keypoint.png", 2),
    ("unknown_label", "g_label.png", 0),
    ("damaged_file", "h_damaged.png", None),
    ("name_clash", "i_clash.png", None),
    ("size_mismatch", "j_size.png", None),
]


class StatsJson(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.environ["STATS_JSON"], encoding="utf-8") as stream:
            cls.stats = json.load(stream)

    def test_keys(self):
        self.assertEqual(
            set(self.stats),
            {"images", "annotated", "shapes", "labels", "kinds", "sizes", "problems"},
        )

    def test_counts(self):
        self.assertEqual(self.stats["images"], 12)
        self.assertEqual(self.stats["annotated"], 11)
        self.assertEqual(self.stats["shapes"], 25)

    def test_labels(self):
        self.assertEqual(
            self.stats["labels"],
            {
                "car": {"shapes": 14, "images": 8},
                "nose": {"shapes": 4, "images": 2},
                "person": {"shapes": 6, "images": 5},
                "zebra": {"shapes": 1, "images": 1},
            },
        )

    def test_kinds(self):
        self.assertEqual(
            self.stats["kinds"],
            {"box": 16, "polygon": 1, "line": 1, "keypoint": 4, "rotated_box": 1,
             "cuboid": 1, "ellipse": 1},
        )

    def test_sizes(self):
        self.assertEqual(self.stats["sizes"], {"small": 5, "medium": 10, "large": 2})

    def test_problems(self):
        for problem in self.stats["problems"]:
            self.assertEqual(set(problem), {"type", "image", "shape", "detail"})
            self.assertIsInstance(problem["detail"], str)
            self.assertTrue(problem["detail"])
        found = sorted(
            (p["type"], p["image"], p["shape"]) for p in self.stats["problems"]
        )
        self.assertEqual(found, sorted(EXPECTED_PROBLEMS, key=lambda p: (p[0], p[1])))


if __name__ == "__main__":
    unittest.main()

"""Stands in for prelabel_worker.py in the pre-labelling tests: same protocol, answers from a
fixture.

The request's "model" file is the fixture, JSON:
  {"task": "detect", "delay": 0.0,
   "images": {"a.png": [shape, ...]},      shapes as the worker replies them
   "errors": {"b.png": "message"},          a failed request for that image only
   "fatal": "message",                      every request fails so
   "die_on": "c.png", "hang_on": "d.png",   exit (code 3) or stop answering at that image
   "silent_on": "e.png"}                    no reply for that image, the next ones answered
The size in the reply is read from the PNG's header. Each request is appended, one JSON
line, to the fixture's path + ".requests".
"""

import json
import os
import struct
import sys
import time


def png_size(path):
    with open(path, "rb") as stream:
        head = stream.read(24)
    return struct.unpack(">II", head[16:24])


def answer(request):
    model = request["model"]
    with open(model + ".requests", "a", encoding="utf-8") as stream:
        stream.write(json.dumps(request) + "\n")
    with open(model, encoding="utf-8") as stream:
        fixture = json.load(stream)
    name = os.path.basename(request["image"])
    if fixture.get("delay"):
        time.sleep(float(fixture["delay"]))
    if name == fixture.get("die_on"):
        sys.stderr.write("Traceback: the stand-in worker fell over\n")
        sys.stderr.flush()
        os._exit(3)
    if name == fixture.get("hang_on"):
        time.sleep(3600)
    if name == fixture.get("silent_on"):
        return None
    if fixture.get("fatal"):
        return {"ok": False, "fatal": True, "error": fixture["fatal"]}
    if name in fixture.get("errors", {}):
        return {"ok": False, "fatal": False, "error": fixture["errors"][name]}
    width, height = png_size(request["image"])
    shapes = [s for s in fixture.get("images", {}).get(name, [])
              if s["score"] >= request["conf"]]
    return {"ok": True, "task": fixture.get("task", "detect"), "width": width,
            "height": height, "shapes": shapes}


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        reply = answer(request)
        if reply is None:
            continue
        reply["id"] = request["id"]
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

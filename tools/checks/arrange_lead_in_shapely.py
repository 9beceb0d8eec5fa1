#!/usr/bin/python3
"""Judges the lead-in room the arrange task gives the nester against shapely.
One asymmetric L part with a plain and a mirrored copy, on the corpus plasma
machine (so the leads are laid out), once with the user's start on the top of
the tall arm and once with the automatic start, goes through `torvane-dev
arrange-input`; for each copy:
- its shape is its own: the plain copy keeps the part's outline, the mirrored
  one the outline reflected about the centre of its box (symmetric difference
  below 1e-6 mm2);
- it carries lead-in points, and their convex hull lies inside its own
  outline grown by the lead's reach plus the kerf strip round it (half the
  cut width and the octagon round the kerf circle), so that no copy is nested
  with the room of the other shape's lead-in.
Usage: arrange_lead_in_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import subprocess
import sys

try:
    from shapely.affinity import scale
    from shapely.geometry import MultiPoint, Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_support import flatten_bulge_loop  # noqa: E402
from generate_rs274 import load, part, uuid  # noqa: E402

L_VERTS = [(0, 0, 0), (120, 0, 0), (120, 25, 0), (30, 25, 0), (30, 80, 0), (0, 80, 0)]


def job(root, starts):
    machine = load(root, "post", "tests", "data", "gcode_corpus", "torch-program.json")
    preset = load(root, "core", "tests", "data", "presets", "plasma-6mm.json")
    preset["bevel"] = []
    l_part = part(1, "L", L_VERTS)
    copies = [{"id": uuid(2, n), "part_id": l_part["id"], "placed": None, "locked": False, "mirrored": n == 2}
              for n in (1, 2)]
    req = {"preset": preset, "sheet": {"w_mm": 1000.0, "l_mm": 500.0, "label": None, "cut": []},
           "instances": copies, "starts": starts}
    return {"machine": machine, "parts": [l_part], "req": req}, preset, l_part["id"]


def main():
    dev, root = sys.argv[1], sys.argv[2]
    failures = []
    plain_poly = Polygon([(x, y) for x, y, _ in L_VERTS])
    mirrored_poly = scale(plain_poly, xfact=-1, yfact=1, origin=(60, 40))
    for label, starts in (("user start", [{"part_id": uuid(1, 1), "contour_id": 0, "at": {"x": -45.0, "y": 40.0}}]),
                          ("automatic start", [])):
        data, preset, part_id = job(root, starts)
        r = subprocess.run([dev, "arrange-input", "run", "-"], input=json.dumps(data), capture_output=True,
                           text=True, timeout=60)
        if r.returncode != 0:
            print(f"arrange-input exit {r.returncode}: {r.stderr.strip()}")
            return 1
        out = json.loads(r.stdout)
        width = preset["kerf_mm"]
        reach = out["lead_reach"] - width + width / 2 + (width / 2) / math.cos(math.pi / 8) + 1e-6
        if len(out["items"]) != 2:
            failures.append(f"{label}: {len(out['items'])} items, expected 2")
            continue
        for item, name, want in zip(out["items"], ("plain", "mirrored"), (plain_poly, mirrored_poly)):
            shape = Polygon([(x, y) for x, y in flatten_bulge_loop([tuple(v) for v in item["outline"]], 1e-4)])
            if shape.symmetric_difference(want).area > 1e-6:
                failures.append(f"{label}: the {name} copy {item['id']} is not nested with its own shape")
            if (item["part_id"] == part_id) != (name == "plain"):
                failures.append(f"{label}: the {name} copy {item['id']} has part id {item['part_id']}")
            if len(item["lead"]) < 3:
                failures.append(f"{label}: the {name} copy {item['id']} carries {len(item['lead'])} lead-in points")
                continue
            hull = MultiPoint([tuple(p) for p in item["lead"]]).convex_hull
            room = shape.buffer(reach, join_style=1, resolution=64)
            if not room.contains(hull):
                far = hull.difference(room).area
                failures.append(f"{label}: the {name} copy {item['id']}'s lead-in hull leaves its own outline "
                                f"grown by {reach:.3f} mm ({far:.3f} mm2 outside)")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

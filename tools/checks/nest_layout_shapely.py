#!/usr/bin/python3
"""Judges the layout check against shapely on three generated layouts of 200
copies of parts with arcs and holes (turned, some mirrored, on two sheets):
the pairs shapely finds conflicting on the rings the check flattened
(distance below spacing - 0.02, interior overlap included) must be exactly
the pairs the check reports, and the copies shapely finds outside the sheet
(beyond 0.02 mm) exactly its OffSheet copies.

Usage: nest_layout_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import sys
import uuid
import warnings

warnings.filterwarnings("ignore")  # shapely 1.8's notices about its 2.0 interface

try:
    from shapely.geometry import Polygon, box
    from shapely.strtree import STRtree
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from check_support import run_on_text  # noqa: E402

COPIES = 200
SPACING = 3.0
SHEET_W, SHEET_L = 900.0, 600.0
EDGE = 1e-6  # pairs this close to the threshold are not judged


def star(rng, cx, cy, rmin, rmax, n):
    angles = [(k + rng.uniform(-0.3, 0.3)) * 2 * math.pi / n for k in range(n)]
    out = []
    for a in angles:
        r = rng.uniform(rmin, rmax)
        out.append([cx + r * math.cos(a), cy + r * math.sin(a), rng.uniform(-0.2, 0.2) if rng.random() < 0.5 else 0.0])
    return out


def part(rng):
    outer = star(rng, 0, 0, 25, 45, rng.randint(7, 10))
    holes = []
    if rng.random() < 0.6:
        # A clockwise hole well inside the smallest radius.
        h = star(rng, rng.uniform(-2, 2), rng.uniform(-2, 2), 5, 9, rng.randint(5, 7))
        rev = list(reversed(h))
        bul = [-v[2] for v in rev]
        h = [[v[0], v[1], bul[(i + 1) % len(rev)]] for i, v in enumerate(rev)]
        holes.append({"id": 1, "pline": {"closed": True, "vertices": h}, "role": "Hole"})
    return {"id": str(uuid.UUID(int=rng.getrandbits(128))), "name": "p",
            "source": {"file_name": "p.dxf", "sha256": "0" * 64, "units_detected": None},
            "outer": {"id": 0, "pline": {"closed": True, "vertices": outer}, "role": "Outer"},
            "holes": holes, "bbox": {"min": {"x": 0.0, "y": 0.0}, "max": {"x": 0.0, "y": 0.0}},
            "area_mm2": 0.0, "issues": []}


def layout(rng):
    parts = [part(rng) for _ in range(12)]
    instances = []
    small = parts[0]  # also dropped into holes of others now and then
    for i in range(COPIES):
        p = rng.choice(parts)
        x, y = rng.uniform(-20, SHEET_W + 20), rng.uniform(-20, SHEET_L + 20)
        sheet = 0 if rng.random() < 0.8 else 1
        instances.append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "part_id": p["id"],
                          "placed": {"x_mm": x, "y_mm": y, "rotation_deg": rng.choice([0.0, 90.0, 33.3, 200.0, -45.0]),
                                     "mirrored": False, "sheet": sheet},
                          "locked": False, "mirrored": rng.random() < 0.3})
    # Pairs laid exactly or nearly at the spacing: a copy next to another.
    for i in range(0, 40, 2):
        a = instances[i]["placed"]
        b = instances[i + 1]["placed"]
        b["x_mm"], b["y_mm"], b["sheet"] = a["x_mm"] + rng.uniform(60, 100), a["y_mm"], a["sheet"]
    for i in range(40, 50):
        instances[i]["part_id"] = small["id"]
    return {"parts": parts, "instances": instances,
            "sheet": {"w_mm": SHEET_W, "l_mm": SHEET_L, "label": None, "cut": []}}


def main():
    rng = random.Random(20261216)
    bad = 0
    for round_ in range(3):
        doc = layout(rng)
        code, out, err = run_on_text([sys.argv[1], "nest-check-layout"],
                                     json.dumps({"layout": doc, "spacing": SPACING, "margin": 0.0,
                                                 "recut_clearance": 12.7, "kerf": 0.0}))
        if code != 0:
            print(err, file=sys.stderr)
            return 1
        res = json.loads(out)
        copies = res["copies"]
        polys = [Polygon(c["outline"], c["holes"]) for c in copies]
        invalid = [k for k, p in enumerate(polys) if not p.is_valid]
        if invalid:
            print(f"layout {round_}: {len(invalid)} flattened copies are not valid polygons", file=sys.stderr)
            return 1
        ours_pairs = {frozenset((f["instance_id"], f["other_id"])) for f in res["findings"] if f["other_id"]}
        ours_off = {f["instance_id"] for f in res["findings"] if f["kind"] == "OffSheet"}
        theirs_pairs, unsure = set(), set()
        tree = STRtree(polys)
        index_of = {id(p): k for k, p in enumerate(polys)}
        limit = SPACING - 0.02
        for i, pa in enumerate(polys):
            for pb in tree.query(pa.buffer(SPACING)):
                j = index_of[id(pb)]
                if j <= i or copies[i]["sheet"] != copies[j]["sheet"]:
                    continue
                d = pa.distance(pb)
                key = frozenset((copies[i]["id"], copies[j]["id"]))
                if abs(d - limit) < EDGE or d < 1e-4 and not pa.intersects(pb):
                    unsure.add(key)
                elif d < limit:
                    theirs_pairs.add(key)
        sheet = box(-0.02, -0.02, SHEET_W + 0.02, SHEET_L + 0.02)
        theirs_off = {c["id"] for c, p in zip(copies, polys) if not sheet.contains(box(*p.bounds))}
        diff = (ours_pairs ^ theirs_pairs) - unsure
        if diff or ours_off != theirs_off:
            bad += 1
            print(f"layout {round_}: {len(diff)} pairs differ, off-sheet ours {len(ours_off)} shapely {len(theirs_off)}",
                  file=sys.stderr)
            for k in list(diff)[:5]:
                print("  pair", sorted(k), "ours" if k in ours_pairs else "shapely", file=sys.stderr)
        print(f"layout {round_}: {len(copies)} copies, {len(theirs_pairs)} conflicting pairs, "
              f"{len(theirs_off)} off the sheet, {len(unsure)} at the threshold")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

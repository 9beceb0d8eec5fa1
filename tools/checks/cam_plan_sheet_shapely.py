#!/usr/bin/python3
"""Judges cam's sheet planner (plan_sheet) with shapely on generated sheets
(plates with round and square holes, brackets with arcs and a slot, small
parts laid in the holes of frames; cut width 1.5 mm, both cut directions):
on every sheet where no lead-in conflict was raised,
- the kerf swept by every lead-in, profile, overcut and lead-out cut (the
  cuts buffered by half the cut width) enters no placed part's material
  eroded by 0.01 mm;
- the kerf swept by the leads stays inside the sheet;
- every contour of every copy is pierced once (the row of four touching
  tabs, a block, once in all with one pierce per block).
Every third sheet has a bevel head and a row of V- and A-beveled parts as
well, cut by the bevel head (their own cuts are not judged here; the plain
parts' are, against every part), with no Bevel issue.

Usage: cam_plan_sheet_shapely.py <torvane-dev> <source-root>; exit 77 without
shapely.
"""
import json
import math
import os
import random
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import centre_arc_points, flatten_bulge_loop, reversed_bulge_loop  # noqa: E402

try:
    from shapely.geometry import LineString, Polygon, box
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

W = 1.5
FLATTEN = 0.001


def rect(x0, y0, x1, y1, cw=False):
    v = [[x0, y0, 0], [x1, y0, 0], [x1, y1, 0], [x0, y1, 0]]
    return reversed_bulge_loop(v) if cw else v


def circle(cx, cy, r, cw=False):
    v = [[cx + r, cy, 1.0], [cx - r, cy, 1.0]]
    return reversed_bulge_loop(v) if cw else v


def bracket(rng):
    """An L with a rounded outer corner, a round inner fillet and a slot."""
    a, b, t = rng.uniform(60, 120), rng.uniform(50, 100), rng.uniform(15, 30)
    k = math.tan(math.pi / 8)
    outer = [[0, 0, 0], [a - 8, 0, k], [a, 8, 0], [a, t, 0], [t + 5, t, -k], [t, t + 5, 0], [t, b, 0], [0, b, 0]]
    slot = [[t / 2 + 2, 10, 0], [t / 2 + 2, b - 10, 1.0], [t / 2 - 2, b - 10, 0], [t / 2 - 2, 10, 1.0]]
    return outer, [reversed_bulge_loop(slot)]


def plate(rng):
    w, h = rng.uniform(60, 160), rng.uniform(40, 100)
    holes = [reversed_bulge_loop(circle(w * 0.25, h / 2, rng.uniform(3, min(10, h / 4))))]
    holes.append(rect(w * 0.55, h * 0.3, w * 0.8, h * 0.7, cw=True))
    return rect(0, 0, w, h), holes


def frame(rng):
    w, h = rng.uniform(120, 200), rng.uniform(100, 160)
    return rect(0, 0, w, h), [rect(15, 15, w - 15, h - 15, cw=True)]


def bbox_centre(verts):
    pts = flatten_bulge_loop(verts, FLATTEN)
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2), (max(xs) - min(xs), max(ys) - min(ys))


def placed(verts, centre, x, y, rot):
    c, s = {0: (1, 0), 90: (0, 1), 180: (-1, 0), 270: (0, -1)}[rot]
    return [(x + (p[0] - centre[0]) * c - (p[1] - centre[1]) * s, y + (p[0] - centre[0]) * s + (p[1] - centre[1]) * c)
            for p in flatten_bulge_loop(verts, FLATTEN)]


def make_sheet(rng):
    kinds = [plate(rng), bracket(rng), frame(rng)]
    parts = [{"id": str(uuid.UUID(int=rng.getrandbits(128))), "name": f"P{i}", "outer": o, "holes": h}
             for i, (o, h) in enumerate(kinds)]
    tab = rect(0, 0, 30, 20)
    parts.append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "name": "Tab", "outer": tab, "holes": []})
    copies = []
    x, y, row_h = 20.0, 20.0, 0.0
    for _ in range(rng.randint(3, 7)):
        k = rng.randrange(3)
        rot = rng.choice([0, 90, 180, 270])
        centre, (w, h) = bbox_centre(parts[k]["outer"])
        if rot in (90, 270):
            w, h = h, w
        if x + w + 20 > 1200:
            x, y, row_h = 20.0, y + row_h + 20, 0.0
        copies.append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "part": k, "x": x + w / 2, "y": y + h / 2,
                       "rotation": rot, "mirrored": False})
        if k == 2:  # a tab in the frame's hole
            copies.append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "part": 3, "x": x + w / 2,
                           "y": y + h / 2, "rotation": 0, "mirrored": False})
        x += w + 20
        row_h = max(row_h, h)
    # A row of four tabs a cut width apart: one block.
    y, block = y + row_h + 20, []
    for k in range(4):
        block.append(len(copies))
        copies.append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "part": 3, "x": 35 + k * (30 + W),
                       "y": y + 10, "rotation": 0, "mirrored": False})
    row_h = 20
    settings = {"cut_width_mm": W, "feed_mm_min": 2000, "chain_blocks": rng.choice([True, False]),
                "lead_in": rng.choice([{"kind": "Line", "length_mm": 3}, {"kind": "Arc", "radius_mm": 2.5}]),
                "lead_out": rng.choice([None, {"kind": "Line", "length_mm": 1.5}, {"kind": "Arc", "radius_mm": 1.5}]),
                "overcut_mm": rng.choice([0, 1]), "pierce_delay_s": 0.5, "rapid_mm_min": 12000,
                "cut_direction": rng.choice(["Climb", "Conventional"])}
    for p in parts:
        centre, _ = bbox_centre(p["outer"])
        shape = Polygon(placed(p["outer"], centre, 0, 0, 0), [placed(h, centre, 0, 0, 0) for h in p["holes"]])
        assert shape.is_valid, "generated part " + p["name"]
    return {"sheet": [1250, y + row_h + 40], "settings": settings, "parts": parts, "copies": copies}


def add_beveled_row(sheet, rng):
    """A bevel head, and three beveled copies in a row below the sheet's parts."""
    sheet["bevel_head"] = {"max_tilt_deg": 45, "pivot_height_mm": 5, "tilt_speed_deg_s": 30, "loop_extra_mm": 3}
    sheet["thickness_mm"] = 10
    whole = {"contour": 0, "segment": None}
    first = len(sheet["parts"])
    sheet["parts"].append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "name": "V", "outer": rect(0, 0, 80, 50),
                           "holes": [], "bevels": [dict(whole, bevel={"V": 30})]})
    sheet["parts"].append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "name": "A", "outer": circle(0, 0, 25),
                           "holes": [], "bevels": [dict(whole, bevel={"A": 20})]})
    y = sheet["sheet"][1] + 60
    for k in range(3):
        sheet["copies"].append({"id": str(uuid.UUID(int=rng.getrandbits(128))), "part": first + k % 2,
                                "x": 100 + k * 160, "y": y, "rotation": rng.choice([0, 90]), "mirrored": k == 2})
    sheet["sheet"][1] += 160


def cut_paths(ops, kinds, skip=()):
    """The polylines of the Cut ops of the given kinds, walked from (0, 0),
    leaving out the cuts of the copies in skip."""
    at = (0.0, 0.0)
    paths = []
    copy = None
    for op in ops:
        if isinstance(op, str):
            continue
        (name, body), = op.items()
        if name in ("Rapid",):
            at = (body["to"]["x"], body["to"]["y"])
        elif name in ("Pierce", "MarkOn"):
            at = (body["at"]["x"], body["at"]["y"])
            copy = body["source"]["instance_id"] if name == "Pierce" else None
        elif name in ("Ramp", "TiltCut"):
            at = (body["seg"][next(iter(body["seg"]))]["to"]["x"], body["seg"][next(iter(body["seg"]))]["to"]["y"])
        elif name == "Cut":
            (sk, seg), = body["seg"].items()
            to = (seg["to"]["x"], seg["to"]["y"])
            if body["kind"] in kinds and copy not in skip:
                if sk == "Line":
                    pts = [at, to]
                else:
                    pts = [at] + centre_arc_points(at, to, (seg["center"]["x"], seg["center"]["y"]), seg["ccw"], FLATTEN)
                if math.dist(pts[0], pts[-1]) > 1e-9 or len(pts) > 2:
                    paths.append(pts)
            at = to
    return paths


def main():
    dev = sys.argv[1]
    rng = random.Random(11103)
    judged = 0
    bad = 0
    for n in range(12):
        sheet = make_sheet(rng)
        if n % 3 == 2:
            add_beveled_row(sheet, random.Random(n))
        beveled = {c["id"] for c in sheet["copies"] if sheet["parts"][c["part"]].get("bevels")}
        run = subprocess.run([dev, "plan-sheet", "run", "-"], input=json.dumps(sheet), capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr, file=sys.stderr)
            return 1
        out = json.loads(run.stdout)
        ops = out["toolpath"]["ops"]
        pierces = sum(1 for op in ops if not isinstance(op, str) and "Pierce" in op)
        contours = sum(1 + len(sheet["parts"][c["part"]]["holes"]) for c in sheet["copies"])
        if sheet["settings"]["chain_blocks"]:
            contours -= 3  # the block of four is cut from one pierce
        if pierces != contours:
            bad += 1
            print(f"sheet {n}: {pierces} pierces for {contours} contours; issues {out['issues']}", file=sys.stderr)
        if any(i["code"] == "Bevel" for i in out["issues"]):
            bad += 1
            print(f"sheet {n}: bevel issues {out['issues']}", file=sys.stderr)
        if any(i["code"] == "LeadInConflict" for i in out["issues"]):
            continue
        judged += 1
        material = []
        for c in sheet["copies"]:
            part = sheet["parts"][c["part"]]
            centre, _ = bbox_centre(part["outer"])
            shell = placed(part["outer"], centre, c["x"], c["y"], c["rotation"])
            holes = [placed(h, centre, c["x"], c["y"], c["rotation"]) for h in part["holes"]]
            material.append(Polygon(shell, holes).buffer(-0.01, resolution=16))
        material = unary_union(material)
        kerf = unary_union([LineString(p).buffer(W / 2, resolution=16)
                            for p in cut_paths(ops, ("LeadIn", "Profile", "Overcut", "LeadOut"), beveled)])
        overlap = kerf.intersection(material).area
        if overlap > 1e-7:
            bad += 1
            print(f"sheet {n}: the kerf cuts {overlap} mm² into parts", file=sys.stderr)
        leads = unary_union([LineString(p).buffer(W / 2, resolution=16)
                             for p in cut_paths(ops, ("LeadIn", "LeadOut"), beveled)])
        outside = leads.difference(box(-0.001, -0.001, sheet["sheet"][0] + 0.001, sheet["sheet"][1] + 0.001)).area
        if outside > 1e-7:
            bad += 1
            print(f"sheet {n}: the leads sweep {outside} mm² outside the sheet", file=sys.stderr)
    print(f"12 sheets, {judged} judged, {bad} faults")
    return 1 if bad or judged == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

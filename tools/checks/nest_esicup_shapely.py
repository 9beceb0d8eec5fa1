#!/usr/bin/python3
"""Judges the nester's layouts of ESICUP strip instances with shapely. Every
copy rebuilt from its item's points (centred on their bbox centre, turned by
rotation_deg, moved to x_mm, y_mm) must be placed exactly once, lie inside
[0, board_length] x [0, strip_width] within 1e-6, overlap no other copy by
more than 1e-6 (touching is allowed at spacing 0) and be turned by one of
its item's orientations within 0.001 degrees; the density recomputed from
the rebuilt copies must equal the reported one within 1e-9 relative.

Usage: nest_esicup_shapely.py TORVANE_DEV SOURCE_ROOT   (the smoke run: it
first makes sure three edited layouts are refused, then arranges Shapes0,
Dighe2, Fu and Shapes1 for 1 s with seed 1 through torvane-dev nest-esicup;
for Shapes1, whose items allow half turns only, the output's "optimizer"
layout of the optimizer alone is judged as well)
       nest_esicup_shapely.py --layout LAYOUT INSTANCE   (one layout the
benchmark wrote). The smoke instances are kept in tools/checks/data/esicup.
Exit 77 without shapely.
"""
import copy
import json
import math
import os
import subprocess
import sys
import warnings

warnings.filterwarnings("ignore")  # shapely 1.8's notices about its 2.0 interface

try:
    from shapely.geometry import Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

OVERLAP = 1e-6
EDGE = 1e-6
TURN = 1e-3
DENSITY = 1e-9
SMOKE = ("shapes0", "dighe2", "fu", "shapes1")


def cos_sin(deg):
    # Exact on quarter turns, as the nester's placement transform is.
    q = deg / 90.0
    if abs(q - round(q)) < 1e-9:
        return ((1.0, 0.0), (0.0, 1.0), (-1.0, 0.0), (0.0, -1.0))[int(round(q)) % 4]
    r = math.radians(deg)
    return math.cos(r), math.sin(r)


def rebuild(points, c):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    cx, cy = (min(xs) + max(xs)) / 2.0, (min(ys) + max(ys)) / 2.0
    co, si = cos_sin(c["rotation_deg"])
    out = []
    for x, y in points:
        dx, dy = x - cx, y - cy
        if c.get("mirrored"):
            dx = -dx
        out.append((c["x_mm"] + co * dx - si * dy, c["y_mm"] + si * dx + co * dy))
    return Polygon(out)


def turn_allowed(rotation, orientations):
    return any(abs(math.remainder(rotation - a, 360.0)) <= TURN for a in orientations)


def judge(layout, inst):
    """The failures of a layout of the instance, each naming its copy."""
    failures = []
    items = {it["id"]: it for it in inst["items"]}
    width, length = inst["strip_width"], inst["board_length"]
    copies = layout["copies"]
    counts = {}
    for c in copies:
        counts[c["id"]] = counts.get(c["id"], 0) + 1
    for iid, it in items.items():
        if counts.get(iid, 0) != it["quantity"]:
            failures.append(f"item {iid}: {counts.get(iid, 0)} copies in the layout, {it['quantity']} wanted")
    placed = []
    for n, c in enumerate(copies):
        name = f"copy {n} ({c['id']})"
        if c["id"] not in items:
            failures.append(f"{name}: no such item")
            continue
        if c.get("state") != "placed":
            failures.append(f"{name}: not placed")
            continue
        it = items[c["id"]]
        if c.get("mirrored"):
            failures.append(f"{name}: mirrored")
        if not turn_allowed(c["rotation_deg"], it["orientations"]):
            failures.append(f"{name}: turned {c['rotation_deg']} degrees, allowed {it['orientations']}")
        poly = rebuild(it["points"], c)
        x0, y0, x1, y1 = poly.bounds
        if x0 < -EDGE or y0 < -EDGE or x1 > length + EDGE or y1 > width + EDGE:
            failures.append(f"{name}: outside the strip, bounds {poly.bounds}")
        placed.append((name, poly))
    for a in range(len(placed)):
        for b in range(a + 1, len(placed)):
            pa, pb = placed[a][1], placed[b][1]
            ba, bb = pa.bounds, pb.bounds
            if ba[2] <= bb[0] or bb[2] <= ba[0] or ba[3] <= bb[1] or bb[3] <= ba[1]:
                continue
            area = pa.intersection(pb).area
            if area > OVERLAP:
                failures.append(f"{placed[a][0]} and {placed[b][0]} overlap by {area}")
    if not failures:
        used = max(p.bounds[2] for _, p in placed)
        area = sum(it["quantity"] * Polygon(it["points"]).area for it in inst["items"])
        density = area / (width * used)
        reported = layout["density"]
        if reported is None or abs(density - reported) > DENSITY * density:
            failures.append(f"density {reported} reported, {density} recomputed (used length {used})")
    return failures


def load(path):
    with open(path) as f:
        return json.load(f)


def refusals(layout, inst):
    """Three edited copies of a good layout, each of which must be refused
    with the edited copy named; the messages of the ones accepted."""
    copies = layout["copies"]
    items = {it["id"]: it for it in inst["items"]}
    wrong = []
    # One copy laid onto another.
    onto = copy.deepcopy(layout)
    a, b = onto["copies"][0], onto["copies"][1]
    b.update(x_mm=a["x_mm"], y_mm=a["y_mm"], rotation_deg=a["rotation_deg"])
    if not any("copy 1 " in f and "overlap" in f for f in judge(onto, inst)):
        wrong.append("a copy laid onto another was accepted")
    # One copy moved 1 mm past the strip's far edge.
    edge = copy.deepcopy(layout)
    c = edge["copies"][2]
    top = rebuild(items[c["id"]]["points"], c).bounds[3]
    c["y_mm"] += inst["strip_width"] + 1.0 - top
    if not any("copy 2 " in f and "outside" in f for f in judge(edge, inst)):
        wrong.append("a copy 1 mm past the strip edge was accepted")
    # A quarter turn on an item laid as drawn only.
    fixed = [n for n, c in enumerate(copies) if items[c["id"]]["orientations"] == [0.0]]
    if fixed:
        turned = copy.deepcopy(layout)
        turned["copies"][fixed[0]]["rotation_deg"] = 90.0
        if not any(f"copy {fixed[0]} " in f and "turned" in f for f in judge(turned, inst)):
            wrong.append("a quarter turn on an as-drawn item was accepted")
    else:
        wrong.append("no as-drawn item to turn")
    return wrong


def smoke(dev, root):
    # The three smoke instances travel with the sources (tools/checks/data),
    # so the check runs in any clone; the benchmark reads the whole set.
    folder = os.path.join(root, "tools", "checks", "data", "esicup")
    failures = []
    for k, name in enumerate(SMOKE):
        inst_path = os.path.join(folder, name + ".json")
        inst = load(inst_path)
        run = subprocess.run([dev, "nest-esicup", inst_path, "1", "1"], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr, file=sys.stderr)
            return 1
        layout = json.loads(run.stdout)
        if k == 0:
            # The check must refuse what it is meant to refuse before its
            # acceptance of the smoke layouts means anything.
            wrong = refusals(layout, inst)
            failures += [f"self-test: {w}" for w in wrong]
        runs = [("", layout)]
        if name == "shapes1":
            if "optimizer" not in layout:
                failures.append(f"{inst['name']}: no optimizer layout for an instance of half turns")
            else:
                runs.append((" (optimizer alone)", layout["optimizer"]))
        for label, one in runs:
            found = judge(one, inst)
            failures += [f"{inst['name']}{label}: {f}" for f in found]
            print(f"{inst['name']}{label}: {len(one['copies'])} copies, used length {one['used_length']:.3f}, "
                  f"density {one['density']}, scale {one.get('scale')}, {'refused' if found else 'valid'}")
    for f in failures:
        print(f)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--layout":
        failures = judge(load(sys.argv[2]), load(sys.argv[3]))
        for f in failures:
            print(f)
        print(f"{sys.argv[2]}: {'refused' if failures else 'valid'}")
        return 1 if failures else 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    return smoke(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges cam's offcut and rest search and the used area on generated sheets
(50 to 500 cut boxes, 1 to 6 offcut sizes): every offcut and rest rectangle
lies inside the sheet and shares no interior with a cut box grown by the part
spacing or with another chosen piece, and the used area equals the clipped
box of the cuts less shapely's union of the clipped earlier-cut boxes.

Usage: cam_offcuts_shapely.py <torvane-dev> <source-root>; exit 77 without
shapely.
"""
import json
import random
import subprocess
import sys

try:
    from shapely.geometry import box
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

SHEETS = 40
EDGE = 1e-9  # floating error of a rectangle side
AREA = 1e-6  # mm^2


def random_sheet(rng):
    w = rng.choice([1220.0, 1525.0, 2000.0, 3048.0])
    l = rng.choice([2440.0, 3048.0, 4000.0, 6096.0])
    # Cut boxes packed towards the lower-left, leaving free area elsewhere.
    reach_x, reach_y = w * rng.uniform(0.2, 0.9), l * rng.uniform(0.2, 0.9)
    boxes = []
    for _ in range(rng.randint(50, 500)):
        bw, bl = rng.uniform(5, 250), rng.uniform(5, 250)
        x, y = rng.uniform(-5, reach_x), rng.uniform(-5, reach_y)
        boxes.append([x, y, x + bw, y + bl])
    sizes = [["s%d" % i, rng.choice([0.0, rng.uniform(100, 1200)]) if i == 5 else rng.uniform(100, 1200),
              rng.uniform(100, 1200)] for i in range(rng.randint(1, 6))]
    earlier = []
    for _ in range(rng.randint(0, 12)):
        x, y = rng.uniform(-50, w), rng.uniform(-50, l)
        earlier.append([x, y, x + rng.uniform(1, 600), y + rng.uniform(1, 600)])
    return {"sheet": [w, l], "boxes": boxes, "sizes": sizes,
            "smallest": rng.uniform(0.5, 1.0), "clearance": rng.choice([0.0, 3.0, 10.0]),
            "kerf": rng.choice([0.0, 0.2, 1.6, 2.5]), "cut_width": rng.choice([0.0, 1.6, 6.0]),
            "earlier": earlier, "recut": rng.choice([0.0, 5.0, 12.7])}


def overlap(a, b):
    return box(*a).intersection(box(*b)).area > AREA


def judge(case, got):
    w, l = case["sheet"]
    c = case["clearance"]
    pieces = list(got["offcuts"]) + ([got["rest"]] if got["rest"] else [])
    faults = []
    grown = [[b[0] - c, b[1] - c, b[2] + c, b[3] + c] for b in case["boxes"]]
    for i, p in enumerate(pieces):
        if p[0] < -EDGE or p[1] < -EDGE or p[2] > w + EDGE or p[3] > l + EDGE or p[0] > p[2] or p[1] > p[3]:
            faults.append("piece %d %s outside the sheet" % (i, p))
        for g in grown:
            if overlap(p, g):
                faults.append("piece %d %s overlaps cut box %s" % (i, p, g))
                break
        for j in range(i):
            if overlap(p, pieces[j]):
                faults.append("piece %d %s overlaps piece %d %s" % (i, p, j, pieces[j]))
    xs = [v for b in case["boxes"] for v in (b[0], b[2])]
    ys = [v for b in case["boxes"] for v in (b[1], b[3])]
    h = case["cut_width"] / 2
    used = [max(min(xs) - h, 0.0), max(min(ys) - h, 0.0), min(max(xs) + h, w), min(max(ys) + h, l)]
    want = 0.0
    if used[2] > used[0] and used[3] > used[1]:
        r = case["recut"]
        clipped = []
        for e in case["earlier"]:
            q = [max(e[0] - r, used[0]), max(e[1] - r, used[1]), min(e[2] + r, used[2]), min(e[3] + r, used[3])]
            if q[2] > q[0] and q[3] > q[1]:
                clipped.append(box(*q))
        want = max((used[2] - used[0]) * (used[3] - used[1]) - (unary_union(clipped).area if clipped else 0.0), 0.0)
    if abs(got["area"] - want) > AREA * max(1.0, want / 1e6):
        faults.append("area %r, shapely %r" % (got["area"], want))
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    rng = random.Random(84)
    cases = [random_sheet(rng) for _ in range(SHEETS)]
    run = subprocess.run([sys.argv[1], "offcuts", "search", "-"], input=json.dumps({"sheets": cases}),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    results = json.loads(run.stdout)["sheets"]
    faults = 0
    pieces = 0
    for n, (case, got) in enumerate(zip(cases, results)):
        pieces += len(got["offcuts"]) + (1 if got["rest"] else 0)
        for f in judge(case, got):
            print("sheet %d: %s" % (n, f), file=sys.stderr)
            faults += 1
    print("%d sheets, %d pieces, %d faults" % (len(cases), pieces, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the nesting of classification against shapely: random drawings of
nested shapes (polygons with arc sides, circles of two or three arcs, in
either direction and from any start vertex, in shuffled order) go through
torvane-dev classify; shapely, on finely flattened copies, must find the same
parent (the smallest loop that contains it) for every loop and the same depth.
The parts must take the even-depth loops as outlines (counter-clockwise) and
their odd-depth children as holes (clockwise).

Usage: geometry_classify_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession  # noqa: E402

try:
    from shapely.geometry import LinearRing, Point, Polygon
    from shapely.prepared import prep
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

DRAWINGS = 16
FLATTEN_DEVIATION = 2e-4


def run(session, payload):
    out = session.run(["classify", "-"], json.dumps(payload))
    if out.returncode != 0:
        raise subprocess.CalledProcessError(out.returncode, out.args, out.stdout, out.stderr)
    return json.loads(out.stdout)


def flatten(verts):
    """Points of a closed loop, each arc replaced by chords within the deviation."""
    pts = []
    n = len(verts)
    for i, (x, y, b) in enumerate(verts):
        ex, ey = verts[(i + 1) % n][0], verts[(i + 1) % n][1]
        pts.append((x, y))
        if abs(b) < 1e-8:
            continue
        dx, dy = ex - x, ey - y
        c = math.hypot(dx, dy)
        r = c * (b * b + 1) / (4 * abs(b))
        m = (1 - b * b) / (4 * b)
        cx, cy = (x + ex) / 2 - m * dy, (y + ey) / 2 + m * dx
        sweep = 4 * math.atan(b)
        step = 2 * math.acos(max(-1.0, 1 - FLATTEN_DEVIATION / r))
        k = max(2, math.ceil(abs(sweep) / step))
        a0 = math.atan2(y - cy, x - cx)
        for j in range(1, k):
            a = a0 + sweep * j / k
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def reverse(verts):
    """The same loop traversed backwards: each bulge moves to the vertex that now starts its segment."""
    n = len(verts)
    return [(verts[i][0], verts[i][1], -verts[(i - 1) % n][2]) for i in range(n - 1, -1, -1)]


def shape(rng, cx, cy, radius):
    """A ccw loop inside the disc of that radius, with the inner disc it keeps clear."""
    kind = rng.random()
    if kind < 0.3:
        r = radius * rng.uniform(0.8, 1.0)
        arcs = rng.choice([2, 3])
        verts = []
        a0 = rng.uniform(0, 2 * math.pi)
        bulge = math.tan(2 * math.pi / arcs / 4)
        for k in range(arcs):
            a = a0 + 2 * math.pi * k / arcs
            verts.append((cx + r * math.cos(a), cy + r * math.sin(a), bulge))
        return verts, 0.9 * r
    n = rng.randint(5, 9)
    base = rng.uniform(0, 2 * math.pi)
    verts = []
    for k in range(n):
        a = base + 2 * math.pi * (k + rng.uniform(-0.2, 0.2)) / n
        r = radius * rng.uniform(0.55, 0.75)
        roll = rng.random()
        b = rng.uniform(0.05, 0.35) if roll < 0.3 else (-rng.uniform(0.02, 0.1) if roll < 0.45 else 0.0)
        verts.append((cx + r * math.cos(a), cy + r * math.sin(a), b))
    return verts, 0.4 * radius


def rotate_start(rng, verts):
    k = rng.randrange(len(verts))
    return verts[k:] + verts[:k]


def drawing(rng):
    loops = []

    def place(cx, cy, radius, level):
        verts, inner = shape(rng, cx, cy, radius)
        poly = Polygon(flatten(verts))
        if not poly.is_valid or not Point(cx, cy).buffer(radius).contains(poly):
            return
        if rng.random() < 0.5:
            verts = reverse(verts)
        loops.append(rotate_start(rng, verts))
        if level >= 4 or inner < 1.0:
            return
        count = rng.choice([0, 1, 1, 2, 3, 4])
        if count == 1:
            spots = [(cx, cy, inner * 0.95)]
        else:
            turn = rng.uniform(0, 2 * math.pi)
            spots = [(cx + 0.55 * inner * math.cos(turn + 2 * math.pi * k / count),
                      cy + 0.55 * inner * math.sin(turn + 2 * math.pi * k / count), inner * 0.36)
                     for k in range(count)]
        margin = max(0.05, 0.02 * radius)
        for sx, sy, sr in spots:
            if poly.buffer(-margin).contains(Point(sx, sy).buffer(sr)):
                place(sx, sy, sr, level + 1)

    for row in range(4):
        for col in range(4):
            place(col * 100.0 + rng.uniform(-3, 3), row * 100.0 + rng.uniform(-3, 3), 45.0, 0)
    rng.shuffle(loops)
    return loops


def points_key(verts):
    return frozenset((v[0], v[1]) for v in verts)


def main():
    dev = sys.argv[1]
    rng = random.Random(20240612)
    faults = []
    total = 0
    session = DevSession(dev)  # every drawing in one torvane-dev process
    for d in range(DRAWINGS):
        loops = drawing(rng)
        total += len(loops)
        result = run(session, {"loops": [[list(v) for v in l] for l in loops]})
        polys = [Polygon(flatten(l)) for l in loops]
        index_of = {points_key(l): i for i, l in enumerate(loops)}
        nesting = result["nesting"]
        if len(nesting) != len(loops):
            faults.append(f"drawing {d}: {len(nesting)} loops came back of {len(loops)}")
            continue
        input_of = [index_of.get(points_key(e["vertices"])) for e in nesting]
        if None in input_of:
            faults.append(f"drawing {d}: a loop came back changed")
            continue

        expected_parent = {}
        expected_depth = {}
        prepared = [prep(q) for q in polys]
        bounds = [q.bounds for q in polys]

        def box_within(a, b):
            return b[0] <= a[0] and b[1] <= a[1] and a[2] <= b[2] and a[3] <= b[3]

        for i, p in enumerate(polys):
            holders = [j for j, q in enumerate(polys) if j != i and box_within(bounds[i], bounds[j])
                       and q.area > p.area and prepared[j].contains(p)]
            expected_depth[i] = len(holders)
            expected_parent[i] = min(holders, key=lambda j: polys[j].area) if holders else None
        for k, e in enumerate(nesting):
            i = input_of[k]
            parent = None if e["parent"] is None else input_of[e["parent"]]
            if parent != expected_parent[i] or e["depth"] != expected_depth[i]:
                faults.append(f"drawing {d} loop {i}: parent {parent} depth {e['depth']}, "
                              f"shapely {expected_parent[i]} depth {expected_depth[i]}")

        outers = set()
        for part in result["parts"]:
            o = index_of.get(points_key(part["outer"]))
            if o is None or expected_depth[o] % 2 != 0:
                faults.append(f"drawing {d}: a part outline is no even-depth loop")
                continue
            outers.add(o)
            if not LinearRing(flatten(part["outer"])).is_ccw:
                faults.append(f"drawing {d} loop {o}: outline not counter-clockwise")
            holes = set()
            for h in part["holes"]:
                hi = index_of.get(points_key(h))
                holes.add(hi)
                if hi is not None and LinearRing(flatten(h)).is_ccw:
                    faults.append(f"drawing {d} loop {hi}: hole not clockwise")
            want = {i for i in expected_parent if expected_parent[i] == o}
            if holes != want:
                faults.append(f"drawing {d} loop {o}: holes {sorted(holes, key=str)}, shapely {sorted(want)}")
        even = {i for i in expected_depth if expected_depth[i] % 2 == 0}
        if outers != even:
            faults.append(f"drawing {d}: outlines {sorted(outers)}, even-depth loops {sorted(even)}")

    session.close()
    for f in faults[:20]:
        print(f, file=sys.stderr)
    if faults:
        print(f"{len(faults)} faults in {DRAWINGS} drawings", file=sys.stderr)
        return 1
    print(f"{DRAWINGS} drawings, {total} loops: nesting agrees with shapely")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the placement transform and the rectangle union area against
shapely: affine reflect/rotate/translate of the vertices and of flattened
polylines against place_polyline (order, bulges, sense of closed loops), and
unary_union of random boxes against rect_union_area.

Usage: geometry_place_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    from shapely import affinity
    from shapely.geometry import LinearRing, LineString, MultiPoint, box
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

REL = 1e-9
PLACE_CASES = 600
UNION_SETS = 400
TOLERANCE = 0.01


def run(dev, mode, payload):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(payload, f)
        path = f.name
    try:
        out = subprocess.run([dev, "geometry", mode, path], check=True, capture_output=True, text=True)
    finally:
        os.unlink(path)
    return json.loads(out.stdout)


def star(rng, closed):
    """A simple polygon (or the open chain along it) with some arc sides."""
    n = rng.randint(4, 10)
    cx, cy = rng.uniform(-200, 200), rng.uniform(-200, 200)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    verts = []
    for a in angles:
        r = rng.uniform(20, 80)
        bulge = rng.uniform(-0.3, 0.3) if rng.random() < 0.5 else 0.0
        verts.append([cx + r * math.cos(a), cy + r * math.sin(a), bulge])
    if not closed:
        verts[-1][2] = 0.0
    return verts


def expected_shape(points, c, placement):
    x, y, deg, mirrored = placement
    g = points
    if mirrored:
        g = affinity.scale(g, xfact=-1.0, yfact=1.0, origin=(c[0], c[1]))
    g = affinity.rotate(g, deg, origin=(c[0], c[1]))
    return affinity.translate(g, x - c[0], y - c[1])


def pairs(flat):
    return [(flat[i], flat[i + 1]) for i in range(0, len(flat), 2)]


def main():
    dev = sys.argv[1]
    rng = random.Random(20240611)
    faults = []

    cases = []
    for k in range(PLACE_CASES):
        closed = rng.random() < 0.7
        deg = rng.choice([0.0, 90.0, 180.0, -90.0, 37.0, rng.uniform(-720, 720), rng.uniform(0, 360)])
        placement = [rng.uniform(-500, 500), rng.uniform(-500, 500), deg, rng.random() < 0.5]
        c = [rng.uniform(-100, 100), rng.uniform(-100, 100)]
        cases.append({"placement": placement, "c": c, "closed": closed, "vertices": star(rng, closed)})
    placed = run(dev, "place", {"tolerance": TOLERANCE, "cases": cases})["placed"]

    for k, (case, got) in enumerate(zip(cases, placed)):
        verts, closed, mirrored = case["vertices"], case["closed"], case["placement"][3]
        m = len(verts)
        scale = 1.0 + max(abs(v) for p in got["vertices"] for v in p[:2])
        want = expected_shape(MultiPoint([(v[0], v[1]) for v in verts]), case["c"], case["placement"])
        want = [(p.x, p.y) for p in want.geoms]
        backwards = mirrored and closed
        if got["closed"] != closed or len(got["vertices"]) != m:
            faults.append(f"case {k}: closed flag or vertex count changed")
            continue
        for j, v in enumerate(got["vertices"]):
            w = want[m - 1 - j] if backwards else want[j]
            if math.hypot(v[0] - w[0], v[1] - w[1]) > REL * scale:
                faults.append(f"case {k}: vertex {j} at {v[:2]}, shapely {w}")
                break
            if backwards:
                b = verts[m - 1][2] if j == m - 1 else verts[m - 2 - j][2]
            else:
                b = -verts[j][2] if mirrored else verts[j][2]
            if closed or j < m - 1:
                if v[2] != b:
                    faults.append(f"case {k}: bulge {j} is {v[2]}, expected {b}")
                    break
        # The flattened placed polyline is shapely's transform of the
        # flattened input: same path, and closed loops keep their sense.
        flat_in, flat_out = pairs(got["flat_in"]), pairs(got["flat_out"])
        if closed:
            if LinearRing(flat_in).is_ccw != LinearRing(flat_out).is_ccw:
                faults.append(f"case {k}: closed loop changed its sense")
            # GEOS measures rings oddly; compare the closed paths as lines.
            a, b = LineString(flat_in + flat_in[:1]), LineString(flat_out + flat_out[:1])
        else:
            a, b = LineString(flat_in), LineString(flat_out)
            if math.hypot(flat_out[0][0] - got["vertices"][0][0], flat_out[0][1] - got["vertices"][0][1]) != 0:
                faults.append(f"case {k}: open line does not start at its first vertex")
        a = expected_shape(a, case["c"], case["placement"])
        d = a.hausdorff_distance(b)
        if d > REL * scale:
            faults.append(f"case {k}: flattened paths {d} apart")

    sets = []
    for k in range(UNION_SETS):
        n = rng.randint(0, 40)
        rects = []
        for _ in range(n):
            if rng.random() < 0.3:  # on a coarse grid, so edges meet and repeat exactly
                x0, y0 = rng.randint(0, 20) * 5.0, rng.randint(0, 20) * 5.0
                x1, y1 = x0 + rng.randint(0, 6) * 5.0, y0 + rng.randint(0, 6) * 5.0
            else:
                x0, y0 = rng.uniform(0, 100), rng.uniform(0, 100)
                x1, y1 = x0 + rng.uniform(-5, 40), y0 + rng.uniform(-5, 40)
            rects.append([x0, y0, x1, y1])
        sets.append(rects)
    areas = run(dev, "rect-union", {"sets": sets})["areas"]
    for k, (rects, got) in enumerate(zip(sets, areas)):
        boxes = [box(*r) for r in rects if r[2] > r[0] and r[3] > r[1]]
        want = unary_union(boxes).area if boxes else 0.0
        if abs(got - want) > REL * max(abs(want), 1.0):
            faults.append(f"union set {k}: area {got}, shapely {want}")

    for f in faults[:20]:
        print(f, file=sys.stderr)
    if faults:
        print(f"{len(faults)} faults", file=sys.stderr)
        return 1
    print(f"{PLACE_CASES} placements and {UNION_SETS} rectangle unions agree with shapely")
    return 0


if __name__ == "__main__":
    sys.exit(main())

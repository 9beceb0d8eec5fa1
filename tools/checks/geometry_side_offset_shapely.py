#!/usr/bin/python3
"""Judges the per-side offset of line-only polygons against shapely: with one
distance on every side, small enough that no side vanishes and no two parts of
the boundary meet, offset_pline_per_side must cover the same area as shapely's
mitred buffer (inward for counter-clockwise polygons, outward for clockwise
ones), within 1e-6 relative.

Usage: geometry_side_offset_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import MultiPoint, Point, Polygon, LineString
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

REL = 1e-6
CASES = 400
MITRE = 2  # shapely's join style number for mitred corners


def run(dev, payload):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(payload, f)
        path = f.name
    try:
        out = subprocess.run([dev, "side-offset", path], check=True, capture_output=True, text=True)
    finally:
        os.unlink(path)
    return json.loads(out.stdout)["results"]


def convex_polygon(rng):
    pts = [(rng.uniform(-100, 100), rng.uniform(-100, 100)) for _ in range(rng.randint(3, 25))]
    hull = MultiPoint(pts).convex_hull
    if hull.geom_type != "Polygon":
        return None
    return list(hull.exterior.coords)[:-1]


def star_polygon(rng):
    n = rng.randint(5, 16)
    cx, cy = rng.uniform(-300, 300), rng.uniform(-300, 300)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    pts = []
    for a in angles:
        r = rng.uniform(20, 100)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def turn(a, b, c):
    """Signed turn at b from direction a->b to b->c, radians."""
    u = (b[0] - a[0], b[1] - a[1])
    v = (c[0] - b[0], c[1] - b[1])
    return math.atan2(u[0] * v[1] - u[1] * v[0], u[0] * v[0] + u[1] * v[1])


def safe_distance(pts, outward):
    """A distance at which every moved side keeps at least half its length
    and the mitre points stay well away from the rest of the boundary."""
    n = len(pts)
    turns = [turn(pts[i - 1], pts[i], pts[(i + 1) % n]) for i in range(n)]
    if min(abs(t) for t in turns) < 1e-3 or max(abs(t) for t in turns) > math.pi - 0.2:
        return None
    sign = -1.0 if outward else 1.0
    limit = math.inf
    for i in range(n):
        a, b = pts[i], pts[(i + 1) % n]
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        shrink = sign * (math.tan(turns[i] / 2) + math.tan(turns[(i + 1) % n] / 2))
        if shrink > 0:
            limit = min(limit, 0.5 * length / shrink)
    ring = [Point(p) for p in pts]
    edges = [LineString([pts[i], pts[(i + 1) % n]]) for i in range(n)]
    gap = min(ring[v].distance(edges[e]) for v in range(n) for e in range(n) if v != e and v != (e + 1) % n)
    spike = max(1.0 / math.cos(t / 2) for t in turns)
    limit = min(limit, 0.3 * gap / spike)
    return limit


def main():
    dev = sys.argv[1]
    rng = random.Random(20240702)
    cases, meta = [], []
    while len(cases) < CASES:
        pts = convex_polygon(rng) if rng.random() < 0.4 else star_polygon(rng)
        if pts is None or not Polygon(pts).is_valid:
            continue
        if Polygon(pts).exterior.is_ccw is False:
            pts.reverse()
        outward = rng.random() < 0.3
        limit = safe_distance(pts, outward)
        if limit is None or limit < 1e-3:
            continue
        d = rng.uniform(0.05, 1.0) * limit
        ring = list(reversed(pts)) if outward else pts
        cases.append({"closed": True, "vertices": [[x, y, 0.0] for x, y in ring], "distances": [d] * len(ring)})
        meta.append((pts, d, outward))

    results = run(dev, {"cases": cases})
    faults = []
    for k, ((pts, d, outward), got) in enumerate(zip(meta, results)):
        want = Polygon(pts).buffer(d if outward else -d, join_style=MITRE, mitre_limit=1e9)
        if want.geom_type != "Polygon":
            faults.append(f"case {k}: shapely gives a {want.geom_type}; the distance is not safe")
            continue
        if got is None:
            faults.append(f"case {k}: no result for distance {d}")
            continue
        area = abs(got["area"])
        if abs(area - want.area) > REL * want.area:
            faults.append(f"case {k}: area {area}, shapely {want.area} (distance {d}, outward {outward})")

    for f in faults[:20]:
        print(f, file=sys.stderr)
    if faults:
        print(f"{len(faults)} faults", file=sys.stderr)
        return 1
    print(f"{CASES} per-side offsets agree with shapely's mitred buffers")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the collision engine's simple polygons with shapely: on random
simple polygons (star-shaped and comb-shaped, coordinates in single
precision) the area, the bounding box, the diameter and the counter-clockwise
order must agree with shapely, and the pole of inaccessibility's radius must
lie within 1/1024 of the bounding square's side of shapely's polylabel.
Usage: collision_polygons.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import random
import struct
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import LinearRing, Point, Polygon
    from shapely.ops import polylabel
except ImportError:
    print("shapely missing: skipped")
    sys.exit(77)

F32_EPS = 2.0 ** -23


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def star(rng):
    n = rng.randint(3, 60)
    cx, cy = rng.uniform(-500, 500), rng.uniform(-500, 500)
    scale = 10 ** rng.uniform(-1, 3)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    pts = []
    for a in angles:
        r = scale * rng.uniform(0.2, 1.0)
        pts.append((f32(cx + r * math.cos(a)), f32(cy + r * math.sin(a))))
    if rng.random() < 0.5:
        pts.reverse()  # clockwise input
    return pts


def comb(rng):
    teeth = rng.randint(1, 8)
    w, gap, depth, base = rng.uniform(0.5, 3), rng.uniform(0.2, 2), rng.uniform(1, 10), rng.uniform(0.5, 3)
    pts = [(0.0, 0.0)]
    x = 0.0
    for i in range(teeth):
        pts += [(x, base + depth), (x + w, base + depth)]
        x += w
        if i + 1 < teeth:
            pts += [(x, base), (x + gap, base)]
            x += gap
    pts.append((x, 0.0))
    pts = [pts[0]] + pts[1:]
    pts = [(f32(px), f32(py)) for px, py in pts]
    return list(reversed(pts))  # clockwise as built: the engine reverses it


def usable(pts):
    if len(set(pts)) != len(pts):
        return False
    poly = Polygon(pts)
    return poly.is_valid and poly.area > 0


def main():
    dev = sys.argv[1]
    rng = random.Random(20240645)
    shapes = []
    while len(shapes) < 80:
        pts = star(rng) if len(shapes) % 4 else comb(rng)
        if usable(pts):
            shapes.append(pts)
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"polygons": [[list(p) for p in s] for s in shapes]}, f)
        path = f.name
    out = subprocess.run([dev, "collision-polygons", path], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    results = json.loads(out.stdout)
    failures = []
    for i, (pts, res) in enumerate(zip(shapes, results)):
        if "error" in res:
            failures.append(f"{i}: refused: {res['error']}")
            continue
        poly = Polygon(pts)
        n = len(pts)
        # Area: f32 sum of n terms; bound the rounding by the terms' size.
        terms = sum(abs((pts[k][0] - pts[(k + 1) % n][0]) * (pts[k][1] + pts[(k + 1) % n][1])) for k in range(n))
        if abs(res["area"] - poly.area) > 4 * n * F32_EPS * terms + F32_EPS * poly.area:
            failures.append(f"{i}: area {res['area']} vs {poly.area}")
        if list(res["bbox"]) != list(poly.bounds):
            failures.append(f"{i}: bbox {res['bbox']} vs {poly.bounds}")
        diameter = max(math.dist(a, b) for a in pts for b in pts)
        if abs(res["diameter"] - diameter) > 8 * F32_EPS * diameter:
            failures.append(f"{i}: diameter {res['diameter']} vs {diameter}")
        stored = [tuple(p) for p in res["points"]]
        if sorted(stored) != sorted(pts) or not LinearRing(stored).is_ccw:
            failures.append(f"{i}: points not the input counter-clockwise")
        # The pole: our centre's clearance is our radius, and the radius is
        # as good as polylabel's to within the search's finest cell.
        side = max(poly.bounds[2] - poly.bounds[0], poly.bounds[3] - poly.bounds[1])
        # f32 distances far from the origin are off by a few ulp of the coordinates.
        slack = 4 * F32_EPS * max(max(abs(x), abs(y)) for x, y in pts)
        poi = res["poi"]
        centre = Point(poi["x"], poi["y"])
        clearance = poly.exterior.distance(centre)
        if not poly.contains(centre) or abs(clearance - poi["r"]) > 1e-5 * side + slack:
            failures.append(f"{i}: poi {poi} has clearance {clearance}")
        label = polylabel(poly, tolerance=side / 4096)
        best = poly.exterior.distance(label)
        if abs(poi["r"] - best) > side / 1024 + slack:
            failures.append(f"{i}: poi radius {poi['r']} vs polylabel {best} (side {side})")
    for f in failures:
        print(f)
    print(f"{len(shapes)} polygons, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

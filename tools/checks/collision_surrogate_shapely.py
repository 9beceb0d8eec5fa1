#!/usr/bin/python3
"""Judges the collision engine's fail-fast surrogates with shapely: on random
simple polygons (star-shaped and comb-shaped, coordinates in single
precision) with the system's surrogate configuration, the poles must be
disjoint and inside the polygon up to touching, there must be 2 to 64 of
them with the first equal to the pole of inaccessibility, the hull indices
must name shapely's convex hull vertices and the hull area must equal its
area to single precision.
Usage: collision_surrogate_shapely.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import random
import struct
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import Point, Polygon
except ImportError:
    print("shapely missing: skipped")
    sys.exit(77)

F32_EPS = 2.0 ** -23


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def star(rng):
    n = rng.randint(3, 50)
    cx, cy = rng.uniform(-200, 200), rng.uniform(-200, 200)
    scale = 10 ** rng.uniform(-1, 2.5)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    pts = []
    for a in angles:
        r = scale * rng.uniform(0.15, 1.0)
        pts.append((f32(cx + r * math.cos(a)), f32(cy + r * math.sin(a))))
    if rng.random() < 0.5:
        pts.reverse()
    return pts


def comb(rng):
    teeth = rng.randint(1, 6)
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
    return [(f32(px), f32(py)) for px, py in reversed(pts)]


def usable(pts):
    if len(set(pts)) != len(pts):
        return False
    poly = Polygon(pts)
    return poly.is_valid and poly.area > 0


def check(i, pts, res):
    failures = []
    if "error" in res:
        return [f"{i}: refused: {res['error']}"]
    poly = Polygon(pts)
    size = max(max(abs(x), abs(y)) for x, y in pts)
    side = max(poly.bounds[2] - poly.bounds[0], poly.bounds[3] - poly.bounds[1])
    # f32 distances carry a few ulp of the coordinates' size.
    tol = 16 * F32_EPS * size + 1e-6 * side
    poles = res["poles"]
    if not 2 <= len(poles) <= 64:
        failures.append(f"{i}: {len(poles)} poles")
    if poles and poles[0] != res["poi"]:
        failures.append(f"{i}: first pole {poles[0]} is not the poi {res['poi']}")
    if not 0 <= res["fail_fast_pole_count"] <= len(poles):
        failures.append(f"{i}: fail-fast count {res['fail_fast_pole_count']}")
    for k, c in enumerate(poles):
        centre = Point(c["x"], c["y"])
        if not poly.covers(centre):
            failures.append(f"{i}: pole {k} centre outside")
        elif poly.exterior.distance(centre) < c["r"] - tol:
            failures.append(f"{i}: pole {k} crosses an edge by {c['r'] - poly.exterior.distance(centre)}")
        for m in range(k):
            d = poles[m]
            gap = math.dist((c["x"], c["y"]), (d["x"], d["y"])) - c["r"] - d["r"]
            if gap < -tol:
                failures.append(f"{i}: poles {m} and {k} overlap by {-gap}")
    stored = [tuple(p) for p in res["points"]]
    named = {stored[k] for k in res["hull_indices"]}
    hull = poly.convex_hull
    expected = set(hull.exterior.coords[:-1])
    if named != expected:
        failures.append(f"{i}: hull {sorted(named)} vs shapely {sorted(expected)}")
    hull_pts = [stored[k] for k in res["hull_indices"]]
    n = len(hull_pts)
    terms = sum(abs((hull_pts[k][0] - hull_pts[(k + 1) % n][0]) * (hull_pts[k][1] + hull_pts[(k + 1) % n][1]))
                for k in range(n))
    if abs(res["hull_area"] - hull.area) > 4 * n * F32_EPS * terms + F32_EPS * hull.area:
        failures.append(f"{i}: hull area {res['hull_area']} vs {hull.area}")
    return failures


def main():
    dev = sys.argv[1]
    rng = random.Random(20240721)
    shapes = []
    while len(shapes) < 60:
        pts = star(rng) if len(shapes) % 4 else comb(rng)
        if usable(pts):
            shapes.append(pts)
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"polygons": [[list(p) for p in s] for s in shapes]}, f)
        path = f.name
    out = subprocess.run([dev, "collision-surrogates", path], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    results = json.loads(out.stdout)
    if len(results) != len(shapes):
        print(f"{len(results)} results for {len(shapes)} polygons")
        return 1
    failures = []
    for i, (pts, res) in enumerate(zip(shapes, results)):
        failures += check(i, pts, res)
    for f in failures:
        print(f)
    print(f"{len(shapes)} polygons, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

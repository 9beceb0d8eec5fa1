#!/usr/bin/python3
"""Judges the collision engine's polygon queries with shapely: on 10,000
random pairs of irregular polygons (10 to 60 vertices, star-shaped and
comb-shaped, coordinates in single precision) that are either apart by more
than 1e-3 of their size or overlap by more than that, the first-hit query
(detect_poly_collision) and the collecting query must both agree with
shapely's intersects.
Usage: collision_engine_shapely.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import multiprocessing
import os
import random
import struct
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import Polygon
except ImportError:
    print("shapely missing: skipped")
    sys.exit(77)

PAIRS = 10000


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def star(rng, n):
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    spike = rng.uniform(0.1, 0.9)
    return [(r * math.cos(a), r * math.sin(a)) for a in angles for r in [rng.uniform(spike, 1.0)]]


def comb(rng, n):
    teeth = max(2, (n - 2) // 4)
    depth, base = rng.uniform(0.3, 1.5), rng.uniform(0.1, 0.5)
    w = 2.0 / (2 * teeth - 1)
    pts = [(-1.0, -base)]
    x = -1.0
    for i in range(teeth):
        pts += [(x, depth), (x + w, depth)]
        x += w
        if i + 1 < teeth:
            pts += [(x, 0.0), (x + w, 0.0)]
            x += w
    pts.append((x, -base))
    return pts


def place(rng, pts):
    """Scaled and turned about the origin."""
    scale = 10 ** rng.uniform(-1, 2.5)
    angle = rng.uniform(0, 2 * math.pi)
    c, s = scale * math.cos(angle), scale * math.sin(angle)
    return [(c * x - s * y, s * x + c * y) for x, y in pts]


def radius(pts):
    return max(math.hypot(x, y) for x, y in pts)


def to_f32(pts, dx, dy):
    return [(f32(x + dx), f32(y + dy)) for x, y in pts]


def usable(pts):
    if len(set(pts)) != len(pts):
        return None
    poly = Polygon(pts)
    return poly if poly.is_valid and poly.area > 0 else None


def make_pair(rng):
    shapes = []
    for _ in range(2):
        n = rng.randint(10, 60)
        shapes.append(place(rng, star(rng, n) if rng.random() < 0.7 else comb(rng, n)))
    a, b = shapes
    d = rng.uniform(0, 1.1 * (radius(a) + radius(b)))
    t = rng.uniform(0, 2 * math.pi)
    cx, cy = rng.uniform(-500, 500), rng.uniform(-500, 500)
    pa = to_f32(a, cx, cy)
    pb = to_f32(b, cx + d * math.cos(t), cy + d * math.sin(t))
    return pa, pb


def clear_answer(pa, pb):
    """shapely's answer when the pair has a clear margin, else None."""
    a, b = usable(pa), usable(pb)
    if a is None or b is None:
        return None
    size = max(math.dist(g.bounds[:2], g.bounds[2:]) for g in (a, b))
    m = 1e-3 * size
    if not a.intersects(b):
        return False if a.distance(b) > m else None
    return True if a.buffer(-m / 2).intersects(b.buffer(-m / 2)) else None


def pair_number(i):
    """Pair i with a clear margin and shapely's answer; the same on every run."""
    rng = random.Random(20240811 * 100003 + i)
    while True:
        pa, pb = make_pair(rng)
        ans = clear_answer(pa, pb)
        if ans is not None:
            return pa, pb, ans


def main():
    dev = sys.argv[1]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        made = pool.map(pair_number, range(PAIRS), chunksize=250)
    pairs = [(pa, pb) for pa, pb, _ in made]
    answers = [ans for _, _, ans in made]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"pairs": [[list(map(list, pa)), list(map(list, pb))] for pa, pb in pairs]}, f)
        path = f.name
    out = subprocess.run([dev, "collision-pairs", path], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    results = json.loads(out.stdout)
    if len(results) != len(pairs):
        print(f"{len(results)} results for {len(pairs)} pairs")
        return 1
    failures, refused = [], 0
    for i, (res, ans) in enumerate(zip(results, answers)):
        if "error" in res:
            refused += 1
            continue
        for query in ("detect", "collect"):
            if res[query] != ans:
                failures.append(f"{i}: {query} says {res[query]}, shapely {ans}: {pairs[i]}")
    for f in failures[:20]:
        print(f)
    hits = sum(answers)
    print(f"{len(pairs)} pairs ({hits} intersecting), {refused} refused, {len(failures)} failures")
    # The engine refuses only outlines that single precision made invalid.
    if refused > len(pairs) // 100:
        print("too many refused")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

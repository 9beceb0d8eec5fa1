#!/usr/bin/python3
"""Judges the island clearances of the pocket shape check against shapely: on
random outlines (rectangles, some with round corners) with islands (squares,
circles, slots, some inside others) laid in a row at random gaps, the verdict
of torvane-dev pocket-check must be IslandsTouch exactly when shapely finds an
island's first point outside the outline or inside another island, two
boundaries meeting, or a distance below 0.05 from the sample points torvane-dev
reports for one shape to the other shape (flattened finely here). Fixtures
with any such distance within 0.005 of 0.05 are passed over.

Usage: geometry_pocket_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import LinearRing, MultiPoint, Point, Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

CLEARANCE = 0.05
MARGIN = 0.005
CASES = 300
FINE = 1e-6  # deviation of the fine flattening that stands in for the exact arcs


def flatten(vertices, deviation):
    """Points of a closed line/arc polyline, arcs replaced by chords."""
    pts = []
    n = len(vertices)
    for i in range(n):
        x0, y0, b = vertices[i]
        x1, y1, _ = vertices[(i + 1) % n]
        pts.append((x0, y0))
        if abs(b) < 1e-8:
            continue
        sweep = 4 * math.atan(b)
        chord = math.hypot(x1 - x0, y1 - y0)
        r = chord / (2 * abs(math.sin(sweep / 2)))
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        # The centre lies to the left of the chord for a counter-clockwise arc.
        h = r * math.cos(sweep / 2) * (1 if b > 0 else -1)
        ux, uy = (x1 - x0) / chord, (y1 - y0) / chord
        cx, cy = mx - uy * h, my + ux * h
        a0 = math.atan2(y0 - cy, x0 - cx)
        phi = 2 * math.acos(1 - deviation / r) if deviation < r else math.pi
        k = max(1, math.ceil(abs(sweep) / phi))
        for j in range(1, k):
            a = a0 + sweep * j / k
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def rounded_rect(x0, y0, x1, y1, r, ccw=True):
    if r <= 0:
        v = [[x0, y0, 0], [x1, y0, 0], [x1, y1, 0], [x0, y1, 0]]
    else:
        q = math.tan(math.pi / 8)
        v = [[x0 + r, y0, 0], [x1 - r, y0, q], [x1, y0 + r, 0], [x1, y1 - r, q],
             [x1 - r, y1, 0], [x0 + r, y1, q], [x0, y1 - r, 0], [x0, y0 + r, q]]
    return v if ccw else reverse(v)


def reverse(v):
    n = len(v)
    out = []
    for i in range(n):
        x, y, _ = v[n - 1 - i]
        out.append([x, y, -v[(n - 2 - i) % n][2]])
    return out


def island(rng, x, y, w, h):
    kind = rng.choice(["square", "circle", "slot", "rounded"])
    ccw = rng.random() < 0.5
    if kind == "circle":
        r = w / 2
        a = rng.uniform(0, 2 * math.pi)
        cx, cy = x + r, y + r
        v = [[cx + r * math.cos(a), cy + r * math.sin(a), 1],
             [cx - r * math.cos(a), cy - r * math.sin(a), 1]]
        return (v if ccw else reverse(v)), (x, y, x + w, y + w)
    if kind == "slot":
        r = h / 2
        w = max(w, h + 0.5)
        v = [[x + r, y, 0], [x + w - r, y, 1], [x + w - r, y + h, 0], [x + r, y + h, 1]]
        return (v if ccw else reverse(v)), (x, y, x + w, y + h)
    if kind == "rounded":
        return rounded_rect(x, y, x + w, y + h, min(w, h) * rng.uniform(0.1, 0.45), ccw), (x, y, x + w, y + h)
    return rounded_rect(x, y, x + w, y + h, 0, ccw), (x, y, x + w, y + h)


def gap(rng):
    return rng.uniform(-0.15, 0.2) if rng.random() < 0.6 else rng.uniform(0.2, 4)


def fixture(rng):
    W, H = rng.uniform(40, 120), rng.uniform(30, 80)
    corner = rng.uniform(1, 8) if rng.random() < 0.4 else 0
    outline = rounded_rect(0, 0, W, H, corner)
    islands = []
    x = gap(rng)
    for _ in range(rng.randint(1, 4)):
        w, h = rng.uniform(2, 12), rng.uniform(2, 12)
        if rng.random() < 0.3:
            y = gap(rng)
        elif rng.random() < 0.3:
            y = H - h - gap(rng)
        else:
            y = rng.uniform(1, H - h - 1)
        shape, box = island(rng, x, y, w, h)
        islands.append(shape)
        if rng.random() < 0.15 and box[2] - box[0] > 4 and box[3] - box[1] > 4:
            g = gap(rng)
            islands.append(rounded_rect(box[0] + 1.5, box[1] + g + 0.2, box[0] + 3, box[1] + 3, 0))
        x = box[2] + gap(rng)
    return {"outline": outline, "islands": islands}


def expected(case, samples):
    """None when a distance lies too near the clearance; else True for a touch."""
    shapes = [case["outline"]] + case["islands"]
    rings = [LinearRing(flatten(s, FINE)) for s in shapes]
    polys = [Polygon(r) for r in rings]
    points = [MultiPoint([(s[i], s[i + 1]) for i in range(0, len(s), 2)]) for s in samples]
    firsts = [Point(s[0][0], s[0][1]) for s in shapes]
    touch = False
    n = len(shapes)
    for g in range(1, n):
        if not polys[0].contains(firsts[g]):
            touch = True
        pairs = [0] + list(range(g + 1, n))
        for h in pairs:
            if h != 0 and (polys[g].contains(firsts[h]) or polys[h].contains(firsts[g])):
                touch = True
            if rings[g].intersects(rings[h]):
                touch = True
                continue
            d = min(points[g].distance(rings[h]), points[h].distance(rings[g]))
            if abs(d - CLEARANCE) <= MARGIN:
                return None
            if d < CLEARANCE:
                touch = True
    return touch


def main():
    dev = sys.argv[1]
    rng = random.Random(20240611)
    cases = [fixture(rng) for _ in range(CASES)]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"cases": cases}, f)
        path = f.name
    try:
        out = subprocess.run([dev, "pocket-check", path], check=True, capture_output=True, text=True)
    finally:
        os.unlink(path)
    results = json.loads(out.stdout)["results"]
    counts = {True: 0, False: 0, None: 0}
    failures = 0
    for i, (case, result) in enumerate(zip(cases, results)):
        want = expected(case, result["samples"])
        counts[want] += 1
        if want is None:
            continue
        got = result["fault"]
        if got == "EdgeCrossesItself" or (got == "IslandsTouch") != want:
            failures += 1
            if failures <= 5:
                print(f"case {i}: torvane {got}, shapely {'touch' if want else 'sound'}: {json.dumps(case)}")
    print(f"{counts[True]} touching, {counts[False]} sound, {counts[None]} too near the clearance")
    if counts[True] < 20 or counts[False] < 20:
        print("too few decided fixtures of one verdict")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the collision engine's shape modification with shapely: on random
simple polygons (stars, combs with narrow slots, gears; coordinates in single
precision) every Grow result of simplification, closing of concavities and
offset must cover the input (up to 1e-4), every Shrink result must lie inside
it, and every result must be a valid simple polygon with distinct vertices.
Then the whole preparation of an item's collision shape (offset, simplify,
close concavities, simplify again) on a dense outline, a finely flattened
spline with 120 teeth along it (bench/collision_shape_bench.cpp draws the
same), and on a toothed ring (vertex i at angle 2 pi i / n, radius 100 and
96 in turn: a fine comb bent round), each of 3,000 and 9,000 vertices: the
result must be valid and cover the input; its processor time is printed
beside shapely's simplify + buffer on the same outline, the least of each
over rounds that alternate the two sides, with the growth from 3,000 to
9,000 vertices and the load (the goals: at most 3 times shapely's on the
spline and 1.5 times on the ring, at most 4 times longer at 9,000; figures
to read, not to fail on, as a loaded machine's times are not a verdict).
Last, the growing offset by 0.5 that the preparation makes (narrow pockets
filled first) and the offset of the whole outline as given, on the random
polygons, random jittered toothed rings and slotted bars, the dense outlines
and the toothed rings: each must lie in the true
offset and reach it up to the round joins' chord error, and each the other's
area up to that error; the symmetric difference's area and the Hausdorff
distance of their boundaries are printed.
Usage: collision_shapes_shapely.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

try:
    from shapely.geometry import Polygon
except ImportError:
    print("shapely missing: skipped")
    sys.exit(77)

TOLERANCE = 1e-4
ROUNDS = 3
# How far an offset by 0.5 may fall short of the true offset: the chord error
# of a round join, whose last step may reach 1.5 times the 0.1 rad step,
# 0.5 (1 - cos 0.075) = 0.0014, with the grid's and single precision's
# rounding.
CHORD_ERROR = 0.0015


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def star(rng):
    n = rng.randint(5, 120)
    scale = 10 ** rng.uniform(0, 2.3)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    pts = []
    for a in angles:
        r = scale * (rng.uniform(0.2, 0.5) if rng.random() < 0.5 else rng.uniform(0.9, 1.0))
        pts.append((f32(r * math.cos(a)), f32(r * math.sin(a))))
    return pts


def comb(rng):
    teeth = rng.randint(2, 30)
    depth, base = rng.uniform(3, 30), rng.uniform(2, 10)
    top = []
    x = 0.0
    for t in range(teeth):
        w, h = rng.uniform(1, 4), depth * rng.uniform(0.6, 1.0)
        top += [(x, base + h), (x + w, base + h)]
        x += w
        if t + 1 < teeth:
            gap = rng.uniform(0.05, 0.6) if rng.random() < 0.6 else rng.uniform(0.6, 3)
            top += [(x, base), (x + gap, base)]
            x += gap
    pts = [(0.0, 0.0), (x, 0.0)] + list(reversed(top))
    return [(f32(px), f32(py)) for px, py in pts]


def gear(rng):
    teeth = rng.randint(6, 40)
    root = rng.uniform(20, 100)
    tip = root * rng.uniform(1.05, 1.3)
    step = 2 * math.pi / teeth
    pts = []
    for t in range(teeth):
        a = t * step
        gap, flank = step * rng.uniform(0.02, 0.5), step * rng.uniform(0.0, 0.1)
        b, c, d = a + gap, a + gap + flank, a + step - flank
        for ang, rad in ((a, root), (b, root), (c, tip), (d, tip)):
            pts.append((f32(rad * math.cos(ang)), f32(rad * math.sin(ang))))
    return pts


def jittered_ring(rng):
    """A toothed ring of random size, depth and pitch, its vertices jittered
    along the circle: gaps of every width about 2 x 0.5."""
    n = 2 * rng.randint(20, 600)
    radius, depth, jitter = rng.uniform(5, 60), rng.uniform(0.05, 5), rng.uniform(0, 0.25)
    pts = []
    for i in range(n):
        a = 2 * math.pi * (i + rng.uniform(-jitter, jitter)) / n
        r = radius if i % 2 == 0 else radius - depth * rng.uniform(0.3, 1)
        pts.append((f32(r * math.cos(a)), f32(r * math.sin(a))))
    return pts


def slotted(rng):
    """A bar with slots of random width (many about 1) and depth, their
    bottoms of one to four vertices."""
    x, top = 0.0, []
    while x < 20:
        w = rng.uniform(0.2, 3)
        top += [(x, 10), (x + w, 10)]
        x += w
        gap = rng.uniform(0.05, 1.2) if rng.random() < 0.5 else rng.uniform(0.9, 1.1)
        depth, k = rng.uniform(0.01, 6), rng.randint(1, 4)
        if k == 1:
            top.append((x + gap / 2, 10 - depth))
        else:
            inner = [(x + gap * t / (k - 1), 10 - depth * rng.uniform(0.5, 1)) for t in range(1, k - 1)]
            top += [(x, 10 - depth)] + inner + [(x + gap, 10 - depth)]
        x += gap
    pts = [(0.0, 0.0), (x, 0.0)] + list(reversed(top))
    return [(f32(px), f32(py)) for px, py in pts]


def usable(pts):
    if len(set(pts)) != len(pts):
        return False
    poly = Polygon(pts)
    return poly.is_valid and poly.area > 0


def check(i, res):
    if "error" in res:
        return [f"{i}: input refused: {res['error']}"]
    failures = []
    inp = Polygon(res["input"])
    for r in res["results"]:
        name = f"{i} {r['step']} {r['mode']}"
        if "error" in r:
            # A shrinking offset may legitimately leave nothing.
            if not (r["step"].startswith("offset") and r["mode"] == "Shrink"):
                failures.append(f"{name}: {r['error']}")
            continue
        pts = [tuple(p) for p in r["points"]]
        out = Polygon(pts)
        if len(pts) < 3 or len(set(pts)) != len(pts) or not out.is_valid or out.area <= 0:
            failures.append(f"{name}: not a valid simple polygon")
            continue
        if r["mode"] == "Grow":
            if not out.buffer(TOLERANCE).covers(inp):
                failures.append(f"{name}: does not cover the input ({inp.difference(out).area})")
        else:
            if not inp.buffer(TOLERANCE).covers(out):
                failures.append(f"{name}: leaves the input ({out.difference(inp).area})")
    return failures


CONTROL = [(0, 0), (90, -10), (180, 0), (200, 70), (150, 120), (100, 80), (40, 130), (-20, 60)]


def dense_outline(n):
    """A closed uniform cubic B-spline through CONTROL, flattened finely, with
    120 teeth 4 high: each a gap of a quarter pitch at the curve, a flank and
    a tip along the curve, n / 120 points a tooth, a fifth on the gap's bottom."""

    def point(t, out):
        seg = int(math.floor(t)) % 8
        u = t - math.floor(t)
        b = [(1 - u) ** 3 / 6, (3 * u**3 - 6 * u * u + 4) / 6, (-3 * u**3 + 3 * u * u + 3 * u + 1) / 6, u**3 / 6]
        d = [-((1 - u) ** 2) / 2, (3 * u * u - 4 * u) / 2, (-3 * u * u + 2 * u + 1) / 2, u * u / 2]
        x = y = dx = dy = 0.0
        for k in range(4):
            cx, cy = CONTROL[(seg + 7 + k) % 8]
            x += b[k] * cx
            y += b[k] * cy
            dx += d[k] * cx
            dy += d[k] * cy
        length = math.hypot(dx, dy)
        return (f32(x + out * dy / length), f32(y - out * dx / length))

    teeth = 120
    per_tooth = n // teeth
    bottom = max(2, per_tooth // 5)
    tip = per_tooth - bottom
    pitch = 8.0 / teeth
    pts = []
    for t in range(teeth):
        t0, t1, t2 = t * pitch, t * pitch + pitch / 4, t * pitch + pitch
        pts += [point(t0 + (t1 - t0) * k / (bottom - 1), 0) for k in range(bottom)]
        pts += [point(t1 + (t2 - t1) * k / (tip - 1), 4.0) for k in range(tip)]
    return pts


def toothed_ring(n):
    """Vertex i at angle 2 pi i / n, radius 100 for even i and 96 for odd i."""
    return [(f32((100.0 if i % 2 == 0 else 96.0) * math.cos(2 * math.pi * i / n)),
             f32((100.0 if i % 2 == 0 else 96.0) * math.sin(2 * math.pi * i / n))) for i in range(n)]


def shapely_seconds(pts):
    # The polygon is built before the clock starts, as ours is built before
    # its preparation is timed.
    poly = Polygon(pts)
    best = None
    for _ in range(3):
        t0 = time.process_time()
        poly.simplify(0.01, preserve_topology=True).buffer(0.5)
        t = time.process_time() - t0
        best = t if best is None else min(best, t)
    return best


def dense_preparation(dev, name, make):
    sizes = (3000, 9000)
    outlines = [make(n) for n in sizes]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"polygons": [[list(p) for p in s] for s in outlines]}, f)
        path = f.name
    failures = []
    ours = {n: float("inf") for n in sizes}
    theirs = {n: float("inf") for n in sizes}
    left = {}
    load_before = os.getloadavg()[0]
    # Rounds of ours then theirs, the least time of each side over all of
    # them: both sides see the same spells of load.
    for round in range(ROUNDS):
        out = subprocess.run([dev, "collision-shapes", "--prepare", path], capture_output=True, text=True)
        if out.returncode != 0:
            os.unlink(path)
            return [f"collision-shapes --prepare failed: {out.stderr.strip()}"]
        results = json.loads(out.stdout)
        for n, pts, res in zip(sizes, outlines, results):
            if round == 0:
                failures += check(f"{name} {n}", res)
                left[n] = len(res["results"][0].get("points", []))
            ours[n] = min(ours[n], res["results"][0].get("seconds", float("nan")))
            theirs[n] = min(theirs[n], shapely_seconds(pts))
    os.unlink(path)
    for n in sizes:
        print(f"{name} {n} vertices: prepared in {ours[n] * 1000:.1f} ms ({left[n]} vertices left), "
              f"shapely simplify + buffer {theirs[n] * 1000:.1f} ms, ratio {ours[n] / theirs[n]:.2f}")
    growth = ours[9000] / ours[3000]
    print(f"3,000 to 9,000 vertices: x{growth:.2f}; least of {ROUNDS} rounds of 3 runs a side; "
          f"load {load_before:.1f} to {os.getloadavg()[0]:.1f}")
    return failures


def segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    den = dx * dx + dy * dy
    t = 0.0 if den == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / den))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def farthest_vertex(ring, other, reach=0.01):
    """The largest distance from a vertex of ring to the closed ring other,
    read as reach when it is reach or more: the directed Hausdorff distance
    over the vertices, on a grid of cells 2 reach wide (GEOS's own is
    quadratic)."""
    cells = {}
    n = len(other)
    for k in range(n):
        a, b = other[k], other[(k + 1) % n]
        # A point every reach along the edge: one lies within reach / 2 of
        # each of the edge's points, so the 3 x 3 cells round a vertex find
        # every edge within reach of it.
        steps = int(math.hypot(b[0] - a[0], b[1] - a[1]) / reach) + 1
        last = None
        for s in range(steps + 1):
            x, y = a[0] + (b[0] - a[0]) * s / steps, a[1] + (b[1] - a[1]) * s / steps
            cell = (math.floor(x / (2 * reach)), math.floor(y / (2 * reach)))
            if cell != last:
                cells.setdefault(cell, []).append(k)
                last = cell
    worst = 0.0
    for p in ring:
        cx, cy = math.floor(p[0] / (2 * reach)), math.floor(p[1] / (2 * reach))
        best = reach
        for i in range(cx - 1, cx + 2):
            for j in range(cy - 1, cy + 2):
                for k in cells.get((i, j), ()):
                    best = min(best, segment_distance(p, other[k], other[(k + 1) % n]))
        worst = max(worst, best)
    return worst


def offset_agreement(dev, named):
    """named: (name, points) pairs. Each offset, filled and as given, must lie
    in the true offset (shapely's buffer at 256 segments a quarter turn, up
    to 1e-4) and reach it up to the chord error, and each must reach the
    other's area up to the chord error. Returns the failures."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"polygons": [[list(p) for p in pts] for _, pts in named]}, f)
        path = f.name
    out = subprocess.run([dev, "collision-shapes", "--offset", path], capture_output=True, text=True)
    os.unlink(path)
    if out.returncode != 0:
        return [f"collision-shapes --offset failed: {out.stderr.strip()}"]
    failures = []
    differ = 0
    worst_area = worst_distance = 0.0
    for (name, _), res in zip(named, json.loads(out.stdout)):
        if "error" in res:
            continue  # refused as a polygon: judged by the steps above
        made = {r["step"]: r for r in res["results"]}
        filled, unfilled = made["offset 0.5"], made["offset 0.5 unfilled"]
        if "error" in filled or "error" in unfilled:
            if filled.get("error") != unfilled.get("error"):
                failures.append(f"{name} offset: {filled.get('error')} against {unfilled.get('error')}")
            continue
        true = Polygon(Polygon(res["input"]).buffer(0.5, 256).exterior)
        for step, r in (("filled", filled), ("unfilled", unfilled)):
            shape = Polygon(r["points"])
            if not true.buffer(TOLERANCE, 2).covers(shape):
                failures.append(f"{name} offset {step}: exceeds the true offset by {shape.difference(true).area:.3g}")
            if not shape.buffer(CHORD_ERROR, 2).covers(true):
                failures.append(f"{name} offset {step}: misses {true.difference(shape).area:.3g} of the true offset")
        ours, theirs = Polygon(filled["points"]), Polygon(unfilled["points"])
        if filled["points"] != unfilled["points"]:
            differ += 1
        area = ours.symmetric_difference(theirs).area
        distance = max(farthest_vertex(filled["points"], unfilled["points"]),
                       farthest_vertex(unfilled["points"], filled["points"]))
        worst_area, worst_distance = max(worst_area, area), max(worst_distance, distance)
        if name.startswith(("dense", "toothed")):
            print(f"{name} offset 0.5: {len(filled['points'])} vertices against {len(unfilled['points'])} "
                  f"unfilled, symmetric difference {area:.3g}, Hausdorff distance {distance:.3g}")
        # Each reaches the other's area up to the chord error. The boundaries
        # may lie farther apart at a vertex: where two round joins cross at a
        # shallow angle, their chords cross deeper inside than the chord error.
        if not ours.buffer(CHORD_ERROR, 2).covers(theirs):
            failures.append(f"{name} offset: misses {theirs.difference(ours).area:.3g} of the unfilled offset")
        if not theirs.buffer(CHORD_ERROR, 2).covers(ours):
            failures.append(f"{name} offset: exceeds the unfilled offset by {ours.difference(theirs).area:.3g}")
    print(f"offset 0.5 against the unfilled offset: {differ} of {len(named)} differ, worst symmetric difference "
          f"{worst_area:.3g}, worst Hausdorff distance {worst_distance:.3g}")
    # Narrow pockets must have been filled, or this proves little.
    if differ < 20:
        failures.append(f"offset 0.5: only {differ} outlines were filled before offsetting")
    return failures


def main():
    dev = sys.argv[1]
    rng = random.Random(20240918)
    makers = (star, comb, gear)
    shapes = []
    while len(shapes) < 60:
        pts = makers[len(shapes) % 3](rng)
        if usable(pts):
            shapes.append(pts)
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"polygons": [[list(p) for p in s] for s in shapes]}, f)
        path = f.name
    out = subprocess.run([dev, "collision-shapes", path], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    results = json.loads(out.stdout)
    if len(results) != len(shapes):
        print(f"{len(results)} results for {len(shapes)} polygons")
        return 1
    failures = []
    changed = {}
    for i, res in enumerate(results):
        failures += check(i, res)
        for r in res.get("results", []):
            if "points" in r and len(r["points"]) < len(res["input"]):
                key = f"{r['step']} {r['mode']}"
                changed[key] = changed.get(key, 0) + 1
    # The steps must have had something to do, or the check proves nothing.
    for key in ("simplify 0.05 Grow", "simplify 0.05 Shrink", "close 0.01 0.01 Grow", "close 0.05 0.05 Grow"):
        if changed.get(key, 0) < 10:
            failures.append(f"{key}: only {changed.get(key, 0)} polygons lost vertices")
    failures += dense_preparation(dev, "dense outline", dense_outline)
    failures += dense_preparation(dev, "toothed ring", toothed_ring)
    named = [(f"{i}", pts) for i, pts in enumerate(shapes)]
    more = []
    while len(more) < 40:
        pts = (jittered_ring, slotted)[len(more) % 2](rng)
        if usable(pts):
            more.append(pts)
    named += [(f"{len(shapes) + i}", pts) for i, pts in enumerate(more)]
    for n in (3000, 9000):
        named += [(f"dense outline {n}", dense_outline(n)), (f"toothed ring {n}", toothed_ring(n))]
    failures += offset_agreement(dev, named)
    for f in failures:
        print(f)
    print(f"{len(shapes)} polygons, {len(failures)} failures, vertices removed: {changed}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the kernel's parallel offset and shape offset against shapely on
random simple loops with arcs, flattened here from their bulges, (stars, combs with narrow slots, rounded
rectangles) and on pockets with islands:
- every sampled point of every loop lies within |d| +- 1e-4 of the input
  (each piece of an offset lies at |d| from the segment it moved from),
  on every third case and every shape;
- the offset area agrees with shapely's round-joined buffer of the flattened
  input within 0.002 mm x perimeter. Shapely's polygon buffer is itself
  wrong by a few tenths of a millimetre on some finely flattened arcs, so
  where it disagrees the area is taken again from the union of the buffers
  of every single flattened edge, which has no such trouble;
- closed input gives closed loops.

Usage: kernel_offset_shapely.py <torvane-dev> <source-root>; exit 77 without
shapely.
"""
import json
import math
import random
import subprocess
import sys

try:
    from shapely.geometry import LinearRing, LineString, MultiLineString, Point, Polygon
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

CASES = 2500
SHAPES = 300
FLATTEN = 2e-5  # for distances
COARSE = 5e-4  # for areas
DISTANCE_EVERY = 3  # distances on every third case: fine rings are slow
DIST_TOL = 1e-4 + 1.25 * FLATTEN
AREA_TOL = 0.002  # mm per mm of perimeter


def reverse(verts):
    n = len(verts)
    rev = list(reversed(verts))
    bulges = [-v[2] for v in rev]
    return [[v[0], v[1], bulges[(i + 1) % n]] for i, v in enumerate(rev)]


def star(rng):
    n = rng.randint(4, 14)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    verts = []
    for a in angles:
        r = rng.uniform(20, 100)
        bulge = rng.uniform(-0.45, 0.45) if rng.random() < 0.5 else 0.0
        verts.append([r * math.cos(a), r * math.sin(a), bulge])
    return verts


def comb(rng):
    """A bar with slots cut into its top, some narrower than twice the offset."""
    teeth = rng.randint(1, 5)
    width = rng.uniform(2, 12)
    slot = rng.uniform(0.5, 6)
    depth = rng.uniform(5, 30)
    x = teeth * (width + slot) + width
    pts = [(0, 0), (x, 0), (x, 40)]
    for _ in range(teeth):
        x -= width
        pts += [(x, 40), (x, 40 - depth)]
        x -= slot
        pts += [(x, 40 - depth), (x, 40)]
    pts.append((0, 40))
    verts = [[p[0], p[1], 0.0] for p in pts]
    # Turn some sides into arcs.
    for v in verts:
        if rng.random() < 0.25:
            v[2] = rng.uniform(-0.3, 0.3)
    return verts


def rounded_rect(rng):
    w, h = rng.uniform(5, 80), rng.uniform(5, 80)
    r = rng.uniform(0.01, min(w, h) / 2)
    b = math.tan(math.pi / 8)
    return [[r, 0, 0], [w - r, 0, b], [w, r, 0], [w, h - r, b],
            [w - r, h, 0], [r, h, b], [0, h - r, 0], [0, r, b]]


def random_case(rng):
    pick = rng.random()
    verts = star(rng) if pick < 0.6 else comb(rng) if pick < 0.8 else rounded_rect(rng)
    if rng.random() < 0.5:
        verts = reverse(verts)
    d = rng.choice([1, -1]) * rng.uniform(0.05, 1) * rng.choice([1, 3, 10, 25])
    return {"loop": verts, "d": d}


def circle(cx, cy, r):
    return [[cx - r, cy, 1.0], [cx + r, cy, 1.0]]


def random_shape(rng):
    outer = star(rng)
    outer_poly = Polygon([(v[0], v[1]) for v in outer])
    islands, polys = [], []
    for _ in range(rng.randint(0, 4)):
        cx, cy, r = rng.uniform(-60, 60), rng.uniform(-60, 60), rng.uniform(2, 15)
        if rng.random() < 0.5:
            isl = circle(cx, cy, r)
            poly = Point(cx, cy).buffer(r)
        else:
            isl = [[cx - r, cy - r, 0], [cx + r, cy - r, 0], [cx + r, cy + r, 0], [cx - r, cy + r, 0]]
            poly = Polygon([(v[0], v[1]) for v in isl])
        if not outer_poly.buffer(-1).contains(poly) or any(p.distance(poly) < 0.5 for p in polys):
            continue
        if rng.random() < 0.5:
            isl = reverse(isl)
        islands.append(isl)
        polys.append(poly)
    return {"outer": outer, "islands": islands, "d": rng.uniform(0.2, 15)}


def flatten(verts, tol):
    """Points of a closed loop of [x, y, bulge] vertices, every arc replaced by
    chords that stray at most tol inside it (the first point not repeated)."""
    pts = []
    n = len(verts)
    for i, (x0, y0, b) in enumerate(verts):
        x1, y1 = verts[(i + 1) % n][0], verts[(i + 1) % n][1]
        pts.append((x0, y0))
        if abs(b) < 1e-8:
            continue
        sweep = 4 * math.atan(b)
        chord = math.hypot(x1 - x0, y1 - y0)
        r = chord / (2 * abs(math.sin(sweep / 2)))
        # Centre: from the chord midpoint along the left normal (right for CW).
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        h = r * math.cos(sweep / 2) * (1 if b > 0 else -1)
        ux, uy = (x1 - x0) / chord, (y1 - y0) / chord
        cx, cy = mx - uy * h, my + ux * h
        step = 2 * math.acos(max(-1.0, 1 - tol / r)) if tol < r else math.pi
        k = max(1, math.ceil(abs(sweep) / step))
        a0 = math.atan2(y0 - cy, x0 - cx)
        for j in range(1, k):
            a = a0 + sweep * j / k
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def pairs_of(flat):
    return [(flat[i], flat[i + 1]) for i in range(0, len(flat), 2)]


def edge_buffers(rings, d):
    """The union of the round-capped buffers of every edge of the rings."""
    parts = []
    for r in rings:
        for i in range(len(r)):
            parts.append(LineString([r[i], r[(i + 1) % len(r)]]).buffer(d, resolution=256))
    return unary_union(parts)


def offset_area(region, rings, d, got, tol, stats):
    """Area of the region grown (d > 0) or shrunk (d < 0) by |d|, checked
    against `got`: shapely's buffer first, the edge buffers where it disagrees."""
    want = region.buffer(d, resolution=64).area
    if abs(got - want) <= tol:
        return want
    stats["edge_buffers"] += 1
    bands = edge_buffers(rings, abs(d))
    return (region.union(bands) if d > 0 else region.difference(bands)).area


def check_samples(loops, boundary, d, label, failures):
    for li, loop in enumerate(loops):
        if not loop["closed"]:
            failures.append(f"{label}: loop {li} came back open")
        pts = loop["samples"]
        for k in range(0, len(pts), 2):
            dist = boundary.distance(Point(pts[k], pts[k + 1]))
            if abs(dist - abs(d)) > DIST_TOL:
                failures.append(f"{label}: loop {li} point {pts[k]}, {pts[k + 1]} lies {dist} from the input")
                return


def main():
    dev = sys.argv[1]
    rng = random.Random(20240612)
    cases = [random_case(rng) for _ in range(CASES)]
    shapes = [random_shape(rng) for _ in range(SHAPES)]
    request = {"cases": cases, "shapes": shapes}
    run = subprocess.run([dev, "offset", "run", "-"], input=json.dumps(request),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print("torvane-dev failed:", run.stderr, file=sys.stderr)
        return 1
    out = json.loads(run.stdout)
    failures = []
    stats = {"edge_buffers": 0}

    checked = 0
    distances = 0
    for i, (case, res) in enumerate(zip(cases, out["cases"])):
        coarse = flatten(case["loop"], COARSE)
        poly = Polygon(coarse)
        if not res["simple"] or not poly.is_valid:
            continue
        d = case["d"]
        sense = 1 if res["area"] > 0 else -1
        label = f"case {i} (d {d})"
        if i % DISTANCE_EVERY == 0:
            ring = LinearRing(flatten(case["loop"], FLATTEN))
            check_samples(res["loops"], ring, d, label, failures)
            distances += 1
        got = sense * sum(l["area"] for l in res["loops"])
        tol = AREA_TOL * res["perimeter"]
        want = offset_area(poly, [coarse], -d * sense, got, tol, stats)
        if abs(got - want) > tol:
            failures.append(f"{label}: area {got} against shapely {want}")
        checked += 1

    shaped = 0
    for i, (shape, res) in enumerate(zip(shapes, out["shapes"])):
        loops = [shape["outer"]] + shape["islands"]
        rings = [flatten(r, FLATTEN) for r in loops]
        coarse = [flatten(r, COARSE) for r in loops]
        region = Polygon(coarse[0], coarse[1:])
        if not region.is_valid:
            continue
        d = shape["d"]
        label = f"shape {i} (d {d})"
        boundary = MultiLineString([r + [r[0]] for r in rings])
        check_samples(res["ccw"] + res["cw"], boundary, d, label, failures)
        if any(not l["ccw"] for l in res["ccw"]) or any(l["ccw"] for l in res["cw"]):
            failures.append(f"{label}: a loop in the wrong list")
        got = sum(l["area"] for l in res["ccw"]) + sum(l["area"] for l in res["cw"])
        tol = AREA_TOL * res["perimeter"]
        want = offset_area(region, coarse, -d, got, tol, stats)
        if abs(got - want) > tol:
            failures.append(f"{label}: area {got} against shapely {want}")
        shaped += 1

    for f in failures[:30]:
        print(f, file=sys.stderr)
    print(f"offset cases {checked} ({distances} with distances), shapes {shaped}, areas taken from edge buffers "
          f"{stats['edge_buffers']}, failures {len(failures)}")
    if checked < CASES * 0.7 or shaped < SHAPES * 0.6:
        print("too few usable random inputs", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

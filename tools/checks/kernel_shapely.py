#!/usr/bin/python3
"""Judges the geometry kernel against shapely on random simple polygons with
arcs: the exact area with arcs against shapely's area of a fine flattening,
point-in-polygon, and the areas, senses and closure of unions and
differences of flattened polygons.

Usage: kernel_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import random
import subprocess
import sys

try:
    from shapely.geometry import Point, Polygon
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

REL = 1e-6
COUNT = 2000
FINE = 300
PAIRS = 1500
RINGS_FOR_PAIRS = 300


def star_polygon(rng):
    n = rng.randint(5, 12)
    cx, cy = rng.uniform(0, 300), rng.uniform(0, 300)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    verts = []
    for a in angles:
        r = rng.uniform(30, 100)
        bulge = rng.uniform(-0.25, 0.25) if rng.random() < 0.5 else 0.0
        verts.append([cx + r * math.cos(a), cy + r * math.sin(a), bulge])
    if rng.random() < 0.5:  # either sense: reverse the path exactly
        rev = list(reversed(verts))
        bulges = [-v[2] for v in rev]
        verts = [[v[0], v[1], bulges[(i + 1) % n]] for i, v in enumerate(rev)]
    return verts


def pairs_of(flat):
    return [(flat[i], flat[i + 1]) for i in range(0, len(flat), 2)]


def ring_is_closed(pts):
    return len(pts) >= 4 and pts[0] == pts[-1]


def shoelace(flat):
    xs, ys = flat[0::2], flat[1::2]
    n = len(xs)
    return 0.5 * sum(xs[i] * ys[(i + 1) % n] - xs[(i + 1) % n] * ys[i] for i in range(n))


def closed_with_sense(flat, ccw):
    pts = pairs_of(flat)
    return ring_is_closed(pts) and (shoelace(flat) > 0) == ccw


def main():
    dev = sys.argv[1]
    rng = random.Random(20240611)
    polys = [star_polygon(rng) for _ in range(COUNT)]
    queries = []
    for i, poly in enumerate(polys):
        xs = [v[0] for v in poly]
        ys = [v[1] for v in poly]
        for _ in range(5):
            queries.append([i, rng.uniform(min(xs) - 30, max(xs) + 30),
                            rng.uniform(min(ys) - 30, max(ys) + 30)])
    pairs = []
    while len(pairs) < PAIRS:
        i, j = rng.randrange(COUNT), rng.randrange(COUNT)
        if i != j:
            pairs.append([i, j])
    request = {
        "polygons": polys, "fine": list(range(FINE)), "fine_tolerance": 2e-6,
        "coarse_tolerance": 0.01, "queries": queries, "pairs": pairs,
        "rings_for_pairs": RINGS_FOR_PAIRS,
    }
    run = subprocess.run([dev, "kernel", "oracle", "-"], input=json.dumps(request),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print("torvane-dev failed:", run.stderr, file=sys.stderr)
        return 1
    out = json.loads(run.stdout)
    failures = []

    coarse = [Polygon(pairs_of(r)) for r in out["coarse_rings"]]
    simple = [p.is_valid for p in coarse]
    if sum(simple) < COUNT * 0.8:
        failures.append(f"only {sum(simple)} of {COUNT} random polygons are simple")

    # Area with arcs against the fine flattening (chords lose under 1e-7).
    checked = 0
    for i, ring in enumerate(out["fine_rings"]):
        if not simple[i]:
            continue
        fine = Polygon(pairs_of(ring))
        want = fine.area
        got = abs(out["areas"][i])
        sense = out["areas"][i] > 0
        if abs(got - want) > REL * want:
            failures.append(f"area of polygon {i}: {got} against shapely {want}")
        if sense != (shoelace(ring) > 0):
            failures.append(f"sense of polygon {i}")
        checked += 1

    # Point in polygon, away from the boundary by more than the flattening.
    tested = 0
    for q, got in zip(queries, out["contains"]):
        i = q[0]
        if not simple[i]:
            continue
        pt = Point(q[1], q[2])
        if coarse[i].exterior.distance(pt) < 0.05:
            continue
        want = coarse[i].contains(pt)
        if got != want:
            failures.append(f"point {q[1]}, {q[2]} in polygon {i}: {got} against {want}")
        tested += 1

    # Union and difference of flattened pairs.
    overlays = 0
    for k, (pair, res) in enumerate(zip(pairs, out["pairs"])):
        i, j = pair
        if not (simple[i] and simple[j]):
            continue
        a, b = coarse[i], coarse[j]
        u = unary_union([a, b]).area
        d = a.difference(b).area
        if abs(res["union_area"] - u) > REL * u:
            failures.append(f"union of {i} and {j}: {res['union_area']} against {u}")
        if abs(res["difference_area"] - d) > REL * max(d, a.area):
            failures.append(f"difference of {i} and {j}: {res['difference_area']} against {d}")
        if k < RINGS_FOR_PAIRS:
            for kind in ("union", "difference"):
                for poly in res[kind]:
                    if not closed_with_sense(poly["outer"], True):
                        failures.append(f"{kind} of {i} and {j}: outer ring not closed and counter-clockwise")
                    for h in poly["holes"]:
                        if not closed_with_sense(h, False):
                            failures.append(f"{kind} of {i} and {j}: hole not closed and clockwise")
        overlays += 1

    for f in failures[:30]:
        print(f, file=sys.stderr)
    print(f"areas {checked}, points {tested}, overlay pairs {overlays}, failures {len(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

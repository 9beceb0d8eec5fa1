#!/usr/bin/python3
"""Judges the no-fit polygons against shapely: for random pairs of concave
footprints (star-shaped rings) at random relative angles and random points p,
"p strictly inside the no-fit polygon" must hold exactly when the moving
footprint, turned and moved by p, overlaps the fixed one with an area above
1e-9. Points within 1e-4 mm of a boundary of a united polygon (the overlay
works on a 1e-5 mm grid) are judged by distance instead: the two footprints
must touch within 1e-4 mm. Vertices of the no-fit polygons are boundary
points: free, and touching. Two orientation pairs with the same relative
angle must give the same polygons.

Usage: nest_nfp_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import sys
import warnings

warnings.filterwarnings("ignore")

try:
    from shapely import affinity
    from shapely.geometry import Point, Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from check_support import run_on_text  # noqa: E402

PAIRS = 60
POINTS = 150
NEAR = 1e-4


def star(rng):
    n = rng.randint(4, 11)
    pts = []
    for k in range(n):
        a = (k + rng.uniform(0, 0.8)) * 2 * math.pi / n
        r = rng.uniform(10, 50)
        pts.append([r * math.cos(a), r * math.sin(a)])
    return pts


def turned(points, deg):
    """The points turned as the tool turns them: exact at quarter turns."""
    q = deg / 90.0
    if abs(q - round(q)) <= 1e-9 * max(1.0, abs(q)):
        c, s = [(1, 0), (0, 1), (-1, 0), (0, -1)][int(round(q)) % 4]
    else:
        c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [[x * c - y * s, x * s + y * c] for x, y in points]


def main():
    rng = random.Random(777)
    cases, queries = [], []
    for _ in range(PAIRS):
        a, b = star(rng), star(rng)
        # Dyadic angles, so that rel + 90 - 90 is rel again in floating point.
        rel = rng.choice([0.0, 90.0, 180.0, round(rng.uniform(0, 360) * 1024) / 1024])
        pts = [[rng.uniform(-110, 110), rng.uniform(-110, 110)] for _ in range(POINTS)]
        cases.append({"a": a, "b": b, "angle_a": 0.0, "angle_b": rel, "points": pts})
        cases.append({"a": a, "b": b, "angle_a": 90.0, "angle_b": rel + 90.0, "points": []})
        queries.append((a, b, rel, pts))
    code, out, err = run_on_text([sys.argv[1], "nest-nfp"], json.dumps(cases))
    if code != 0:
        print(err, file=sys.stderr)
        return 1
    res = json.loads(out)
    # Second round: points 1e-3 mm either side of the middle of no-fit edges.
    for k, (a, b, rel, pts) in enumerate(queries):
        extra = []
        for poly in res[2 * k]["polygons"]:
            for ring in [poly["outer"]] + poly["holes"]:
                for (x0, y0), (x1, y1) in list(zip(ring, ring[1:]))[:20]:
                    ln = math.hypot(x1 - x0, y1 - y0)
                    if ln < 1e-2:
                        continue
                    nx, ny = -(y1 - y0) / ln, (x1 - x0) / ln
                    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
                    extra += [[mx + 1e-3 * nx, my + 1e-3 * ny], [mx - 1e-3 * nx, my - 1e-3 * ny]]
        pts += extra
    cases = [c for k, c in enumerate(cases) if k % 2 == 0]
    for c, (a, b, rel, pts) in zip(cases, queries):
        c["points"] = pts
    code, out, err = run_on_text([sys.argv[1], "nest-nfp"], json.dumps(cases))
    if code != 0:
        print(err, file=sys.stderr)
        return 1
    second = json.loads(out)
    for k in range(len(queries)):
        res[2 * k]["collides"] = second[k]["collides"]
    bad = judged = near = 0
    for k, (a, b, rel, pts) in enumerate(queries):
        r, twin = res[2 * k], res[2 * k + 1]
        if r["polygons"] != twin["polygons"]:
            print(f"pair {k}: equal relative angles give different polygons", file=sys.stderr)
            bad += 1
        fixed = Polygon(a)
        moving = Polygon(turned(b, rel))
        nfp = [Polygon(p["outer"], p["holes"]) for p in r["polygons"]]
        boundary = [p.boundary for p in nfp]
        vertices = [v for p in r["polygons"] for ring in [p["outer"]] + p["holes"] for v in ring]
        single = r["pieces"][0] * r["pieces"][1] == 1
        for p, got in zip(pts + vertices, r["collides"] + [None] * len(vertices)):
            placed = affinity.translate(moving, p[0], p[1])
            overlap = fixed.intersection(placed).area
            if got is None:  # a vertex of the no-fit polygon: touching
                if fixed.distance(placed) > NEAR or overlap > 1e-3:
                    bad += 1
                    print(f"pair {k}: vertex {p} does not touch (overlap {overlap})", file=sys.stderr)
                continue
            d = min((bd.distance(Point(p)) for bd in boundary), default=math.inf)
            if d < NEAR and not single:
                near += 1
                if fixed.distance(placed) > NEAR:
                    bad += 1
                    print(f"pair {k}: point {p} near the boundary but apart", file=sys.stderr)
                continue
            judged += 1
            want = overlap > 1e-9
            if got != want:
                bad += 1
                if bad < 10:
                    print(f"pair {k}: point {p}: collides {got}, overlap area {overlap}", file=sys.stderr)
    print(f"{PAIRS} pairs, {judged} points judged by overlap, {near} by distance, {bad} wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

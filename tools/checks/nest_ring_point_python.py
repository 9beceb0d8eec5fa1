#!/usr/bin/python3
"""Judges the nester's point-in-ring test with exact rational arithmetic
(Python's fractions): random rings (simple and self-crossing, either sense)
with points on vertices and edges, points a few units in the last place off
an edge, and random points. The judge is the winding number computed in
rationals with the boundary as a class of its own.

Usage: nest_ring_point_python.py <torvane-dev> <source-root>
"""
import json
import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from check_support import run_on_text  # noqa: E402

RINGS = 200
QUERIES_PER_RING = 40


def random_ring(rng):
    n = rng.randint(3, 12)
    cx, cy = rng.uniform(-50, 50), rng.uniform(-50, 50)
    if rng.random() < 0.3:  # self-crossing: points in any order
        pts = [(cx + rng.uniform(-30, 30), cy + rng.uniform(-30, 30)) for _ in range(n)]
    else:
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
        pts = [(cx + rng.uniform(5, 30) * math.cos(a), cy + rng.uniform(5, 30) * math.sin(a)) for a in angles]
    if rng.random() < 0.2:  # small integers: exact midpoints, flat edges
        pts = [(float(round(x)), float(round(y))) for x, y in pts]
    if rng.random() < 0.5:
        pts.reverse()
    return pts + [pts[0]]


def exact_position(x, y, ring):
    """0 on the ring, 1 inside (winding number not 0), 2 outside."""
    qx, qy = Fraction(x), Fraction(y)
    w = 0
    for (ax, ay), (bx, by) in zip(ring, ring[1:]):
        ax, ay, bx, by = Fraction(ax), Fraction(ay), Fraction(bx), Fraction(by)
        cross = (bx - ax) * (qy - ay) - (by - ay) * (qx - ax)
        if cross == 0 and min(ax, bx) <= qx <= max(ax, bx) and min(ay, by) <= qy <= max(ay, by):
            return 0
        if ay <= qy < by and cross > 0:
            w += 1
        elif by <= qy < ay and cross < 0:
            w -= 1
    return 1 if w != 0 else 2


def queries_for(rng, ring):
    out = []
    box = [min(p[0] for p in ring), min(p[1] for p in ring), max(p[0] for p in ring), max(p[1] for p in ring)]
    for _ in range(QUERIES_PER_RING):
        kind = rng.random()
        i = rng.randrange(len(ring) - 1)
        (ax, ay), (bx, by) = ring[i], ring[i + 1]
        if kind < 0.15:
            x, y = ax, ay
        elif kind < 0.45:
            t = rng.random()
            x, y = ax + t * (bx - ax), ay + t * (by - ay)
            for _ in range(rng.randint(0, 4)):  # a few ulps off the edge
                x = math.nextafter(x, rng.choice([-math.inf, math.inf]))
                y = math.nextafter(y, rng.choice([-math.inf, math.inf]))
        elif kind < 0.55:
            x, y = (ax + bx) / 2, (ay + by) / 2
        elif kind < 0.65:
            x, y = rng.uniform(box[0], box[2]), ay  # level with a vertex
        else:
            x, y = rng.uniform(box[0] - 5, box[2] + 5), rng.uniform(box[1] - 5, box[3] + 5)
        out.append((x, y))
    return out


def main():
    rng = random.Random(20261216)
    rings, queries = [], []
    for r in range(RINGS):
        ring = random_ring(rng)
        rings.append(ring)
        queries += [(r, x, y) for x, y in queries_for(rng, ring)]
    code, out, err = run_on_text([sys.argv[1], "nest-ring-point"],
                                 json.dumps({"rings": rings, "queries": queries}))
    if code != 0:
        print(err, file=sys.stderr)
        return 1
    got = json.loads(out)
    bad = 0
    counts = [0, 0, 0]
    for (r, x, y), g in zip(queries, got):
        want = exact_position(x, y, rings[r])
        counts[want] += 1
        if g != want:
            bad += 1
            if bad <= 10:
                print(f"ring {r} point ({x!r}, {y!r}): got {g}, exact {want}", file=sys.stderr)
    if len(got) != len(queries):
        print("answer count differs", file=sys.stderr)
        return 1
    print(f"{len(queries)} points (on {counts[0]}, in {counts[1]}, out {counts[2]}), {bad} wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

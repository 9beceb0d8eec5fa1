#!/usr/bin/python3
"""Judges the lattices of one part against shapely. For convex, concave and
arc-bearing footprints with one- and two-copy motifs at several turns, every
lattice that torvane-dev nest-lattice returns, expanded to a 5 x 5 patch of
cells, has no two copies whose interiors overlap by more than 1e-6 mm²; a
motif whose own copies overlap gives no lattice; a lattice's area per copy
is |a x b| / copies and never below the footprint's area. The paired
candidates of a right triangle turned 0 and 180 degrees pass the same test,
and one of them needs no more than 1.01 x the triangle's area per copy.

Usage: nest_lattice_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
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
    from shapely.geometry import Polygon
    from shapely.strtree import STRtree
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from check_support import run_on_text  # noqa: E402

AREA_EPS = 1e-6


def turned(points, deg):
    """The points turned as the tool turns them: exact at quarter turns."""
    q = deg / 90.0
    if abs(q - round(q)) <= 1e-9 * max(1.0, abs(q)):
        c, s = [(1, 0), (0, 1), (-1, 0), (0, -1)][int(round(q)) % 4]
    else:
        c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [[x * c - y * s, x * s + y * c] for x, y in points]


def centred(verts):
    xs = [v[0] for v in verts]
    ys = [v[1] for v in verts]
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    return [[x - cx, y - cy, b] for x, y, b in verts]


def footprints(rng):
    b = math.tan(math.pi / 8)
    out = [
        ("rectangle", [[0, 0, 0], [40, 0, 0], [40, 15, 0], [0, 15, 0]]),
        ("triangle", [[0, 0, 0], [50, 0, 0], [0, 30, 0]]),
        ("hexagon", [[20 * math.cos(k * math.pi / 3), 20 * math.sin(k * math.pi / 3), 0] for k in range(6)]),
        ("L", [[0, 0, 0], [40, 0, 0], [40, 12, 0], [12, 12, 0], [12, 40, 0], [0, 40, 0]]),
        ("T", [[0, 20, 0], [0, 30, 0], [45, 30, 0], [45, 20, 0], [28, 20, 0], [28, 0, 0], [17, 0, 0],
               [17, 20, 0]][::-1]),
        ("rounded", [[8, 0, 0], [42, 0, b], [50, 8, 0], [50, 22, b], [42, 30, 0], [8, 30, b], [0, 22, 0],
                     [0, 8, b]]),
        ("D", [[0, 0, 0], [20, 0, 1.0], [20, 40, 0], [0, 40, 0]]),
    ]
    for i in range(3):
        n = rng.randint(5, 9)
        pts = []
        for k in range(n):
            a = (k + rng.uniform(0, 0.6)) * 2 * math.pi / n
            r = rng.uniform(8, 25)
            pts.append([r * math.cos(a), r * math.sin(a), 0])
        out.append(("star %d" % i, pts))
    return [(name, centred(v)) for name, v in out]


def motifs(rng, nturns, reach):
    out = [[[o, 0, 0]] for o in range(nturns)]
    for o in range(nturns):
        out.append([[0, 0, 0], [o, reach + rng.uniform(0, 3), rng.uniform(-5, 5)]])
        out.append([[0, 0, 0], [o, rng.uniform(0, reach), rng.uniform(0, reach)]])
    return out


def copies(ring, angles, lattice, n=5):
    polys = []
    ax, ay = lattice["a"]
    bx, by = lattice["b"]
    shapes = [Polygon(turned(ring, angles[o])) for o, _, _ in lattice["motif"]]
    for i in range(n):
        for j in range(n):
            for (o, dx, dy), shape in zip(lattice["motif"], shapes):
                polys.append(affinity.translate(shape, dx + i * ax + j * bx, dy + i * ay + j * by))
    return polys


def worst_overlap(polys):
    tree = STRtree(polys)
    index = {id(p): i for i, p in enumerate(polys)}
    worst = 0.0
    for i, p in enumerate(polys):
        for hit in tree.query(p):
            # shapely 1.8 answers geometries, 2.x indices
            j = index[id(hit)] if not isinstance(hit, (int,)) and hasattr(hit, "area") else int(hit)
            if j > i:
                worst = max(worst, p.intersection(polys[j]).area)
    return worst


def main():
    tool = sys.argv[1]
    rng = random.Random(9101)
    turn_sets = [[0], [0, 180], [0, 90, 180, 270], [0, 45, 90, 135, 180, 225, 270, 315]]
    data, names = [], []
    for name, fp in footprints(rng):
        for turns in turn_sets:
            reach = 2 * max(math.hypot(x, y) for x, y, _ in fp) + 1
            data.append({"footprint": fp, "turns": turns, "gather": rng.randint(0, 5),
                         "motifs": motifs(rng, len(turns), reach)})
            names.append("%s turns %s" % (name, turns))
    triangle = centred([[0, 0, 0], [40, 0, 0], [0, 20, 0]])
    data.append({"footprint": triangle, "turns": [0, 180], "gather": 4, "motifs": [], "paired": True})
    names.append("right triangle pairs")
    code, out, err = run_on_text([tool, "nest-lattice"], json.dumps(data))
    if code != 0:
        print("nest-lattice failed: %s" % err)
        return 1
    results = json.loads(out)
    faults, found = [], 0
    for name, item, res in zip(names, data, results):
        ring, angles = res["ring"], res["angles"]
        area = Polygon(ring).area
        lattices = res["lattices"]
        for m, motif in enumerate(item["motifs"]):
            for d in range(2):
                lat = lattices[2 * m + d]
                if any(o >= len(angles) for o, _, _ in motif):
                    if lat is not None:
                        faults.append("%s motif %d: a lattice for an orientation that does not exist" % (name, m))
                    continue
                if len(motif) == 2:
                    p = Polygon(turned(ring, angles[motif[0][0]]))
                    q = affinity.translate(Polygon(turned(ring, angles[motif[1][0]])), motif[1][1], motif[1][2])
                    if p.intersection(q).area > 1e-3 and lat is not None:
                        faults.append("%s motif %d: overlapping motif gave a lattice" % (name, m))
                if lat is None:
                    continue
                found += 1
                ax, ay = lat["a"]
                bx, by = lat["b"]
                apc = abs(ax * by - ay * bx) / len(lat["motif"])
                if abs(apc - lat["area_per_copy"]) > 1e-9 * max(1.0, apc):
                    faults.append("%s motif %d: area per copy %r, not |a x b| / n = %r" % (name, m, lat["area_per_copy"], apc))
                if apc < area * (1 - 1e-9):
                    faults.append("%s motif %d: area per copy %.4f below the footprint's %.4f" % (name, m, apc, area))
                over = worst_overlap(copies(ring, angles, lat))
                if over > AREA_EPS:
                    faults.append("%s motif %d rows %s: copies overlap by %.3g mm²" % (name, m, "xy"[d], over))
    pairs = results[-1].get("candidates", [])
    tri_area = Polygon(results[-1]["ring"]).area
    paired = [c for c in pairs if c is not None and len(c["motif"]) == 2]
    if not paired or min(c["area_per_copy"] for c in paired) > 1.01 * tri_area:
        faults.append("right triangle: no paired lattice within 1 %% of its area %.3f" % tri_area)
    for k, c in enumerate(pairs):
        over = worst_overlap(copies(results[-1]["ring"], results[-1]["angles"], c))
        if over > AREA_EPS:
            faults.append("right triangle candidate %d: copies overlap by %.3g mm²" % (k, over))
    found += len(pairs)
    if found < len(data):
        faults.append("only %d lattices for %d footprint cases" % (found, len(data)))
    for f in faults[:30]:
        print(f)
    print("%d cases, %d lattices, %d faults" % (len(data), found, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

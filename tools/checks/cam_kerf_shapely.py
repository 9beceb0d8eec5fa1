#!/usr/bin/python3
"""Judges cam's kerf loops (offset_for_cut) on real and random contours:
rectangles with round, rounded-square and slot holes, stadium slots, star
outlines with arcs, and finely flattened spline outlines, at cut widths 0.2,
1.5 and 6 mm:
- every vertex and every 0.05 mm sample of each kerf loop lies w/2 +- 1e-4
  from the contour (measured exactly on its lines and arcs), on the scrap
  side: outside an outline, inside a hole (every 25th point tested);
- the loops agree with shapely's round-join buffer of the contour flattened
  at 0.001 mm to a Hausdorff distance of 0.002 mm (flattened at 0.00001 mm
  where a sharp corner magnifies the flattening error beyond that);
- an outline always gives one loop; a hole vanishes only where shapely's
  inward buffer is empty too.

Usage: cam_kerf_shapely.py <torvane-dev> <source-root>; exit 77 without
shapely.
"""
import base64
import json
import math
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import bulge_arc, bulge_segments, flatten_bulge_loop, reversed_bulge_loop  # noqa: E402

try:
    import numpy as np
    from shapely.geometry import MultiLineString, Point, Polygon
except ImportError:
    print("shapely or numpy is not installed", file=sys.stderr)
    sys.exit(77)

WIDTHS = (0.2, 1.5, 6.0)
DIST_TOL = 1e-4
HAUSDORFF_TOL = 0.002
FLATTEN = 0.001


def contour_distances(points, verts):
    """Exact distance from every point (an N x 2 array) to the contour's lines and arcs."""
    lines, arcs = [], []
    for a, b, bulge in bulge_segments(verts):
        if abs(bulge) < 1e-8:
            lines.append((a[0], a[1], b[0], b[1]))
        else:
            (cx, cy), r, t0, sweep = bulge_arc(a, b, bulge)
            arcs.append((cx, cy, r, t0, sweep, a[0], a[1], b[0], b[1]))
    best = np.full(len(points), np.inf)
    px, py = points[:, 0:1], points[:, 1:2]
    if lines:
        ax, ay, bx, by = (np.array(c)[None, :] for c in zip(*lines))
        dx, dy = bx - ax, by - ay
        g = dx * dx + dy * dy
        t = np.clip(np.where(g > 0, ((px - ax) * dx + (py - ay) * dy) / np.where(g > 0, g, 1), 0), 0, 1)
        best = np.minimum(best, np.hypot(px - ax - t * dx, py - ay - t * dy).min(axis=1))
    if arcs:
        cx, cy, r, t0, sweep, ax, ay, bx, by = (np.array(c)[None, :] for c in zip(*arcs))
        ang = np.arctan2(py - cy, px - cx)
        rel = np.mod(np.where(sweep > 0, ang - t0, t0 - ang), 2 * math.pi)
        on_arc = np.abs(np.hypot(px - cx, py - cy) - r)
        ends = np.minimum(np.hypot(px - ax, py - ay), np.hypot(px - bx, py - by))
        best = np.minimum(best, np.where(rel <= np.abs(sweep), on_arc, ends).min(axis=1))
    return best


def points_of(text):
    """The x, y, x, y, ... of a loop's samples: base64 of the doubles' bytes."""
    return np.frombuffer(base64.b64decode(text), dtype=np.float64).tolist()


def rect(x0, y0, w, h):
    return [[x0, y0, 0], [x0 + w, y0, 0], [x0 + w, y0 + h, 0], [x0, y0 + h, 0]]


def rounded_rect(x0, y0, w, h, r):
    b = math.tan(math.pi / 8)
    return [[x0 + r, y0, 0], [x0 + w - r, y0, b], [x0 + w, y0 + r, 0], [x0 + w, y0 + h - r, b],
            [x0 + w - r, y0 + h, 0], [x0 + r, y0 + h, b], [x0, y0 + h - r, 0], [x0, y0 + r, b]]


def circle(cx, cy, r):
    return [[cx + r, cy, 1.0], [cx - r, cy, 1.0]]


def stadium(cx, cy, length, r):
    return [[cx - length / 2, cy - r, 0], [cx + length / 2, cy - r, 1.0],
            [cx + length / 2, cy + r, 0], [cx - length / 2, cy + r, 1.0]]


def star(rng):
    n = rng.randint(5, 12)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    verts = []
    for a in angles:
        r = rng.uniform(30, 100)
        bulge = rng.uniform(-0.3, 0.3) if rng.random() < 0.5 else 0.0
        verts.append([r * math.cos(a), r * math.sin(a), bulge])
    return verts


def spline_outline(rng):
    n = rng.randint(150, 400)
    k1, k2 = rng.randint(2, 7), rng.randint(8, 15)
    a1, a2 = rng.uniform(3, 15), rng.uniform(0.5, 3)
    return [[(80 + a1 * math.sin(k1 * t) + a2 * math.cos(k2 * t)) * math.cos(t),
             (60 + a1 * math.sin(k1 * t) + a2 * math.cos(k2 * t)) * math.sin(t), 0.0]
            for t in (2 * math.pi * i / n for i in range(n))]


def signed_area(pts):
    return 0.5 * sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
                     for i in range(len(pts)))


def contours(rng):
    """(vertices, hole) pairs: outlines counter-clockwise, holes clockwise."""
    out = []
    for _ in range(6):
        w, h = rng.uniform(60, 200), rng.uniform(40, 120)
        out.append((rect(0, 0, w, h), False))
        out.append((rounded_rect(0, 0, w, h, rng.uniform(0.5, 10)), False))
        out.append((reversed_bulge_loop(circle(w / 3, h / 2, rng.uniform(0.05, 15))), True))
        out.append((reversed_bulge_loop(rounded_rect(5, 5, rng.uniform(2, 30), rng.uniform(2, 30), rng.uniform(0.3, 1))), True))
        out.append((reversed_bulge_loop(stadium(w / 2, h / 2, rng.uniform(2, 40), rng.uniform(0.05, 4))), True))
        out.append((stadium(0, 0, rng.uniform(5, 60), rng.uniform(1, 10)), False))
    while len(out) < 50:
        s = star(rng)
        if Polygon(flatten_bulge_loop(s, FLATTEN)).is_valid:
            out.append((s, False))
            out.append((reversed_bulge_loop(s), True))
    for _ in range(4):
        out.append((spline_outline(rng), False))
        out.append((reversed_bulge_loop(spline_outline(rng)), True))
    for verts, hole in out:
        area = signed_area(flatten_bulge_loop(verts, FLATTEN))
        assert (area < 0) == hole, "generator orientation"
    return out


def main():
    dev = sys.argv[1]
    rng = random.Random(11105)
    shapes = contours(rng)
    cases = [{"contour": v, "hole": hole, "w": w} for v, hole in shapes for w in WIDTHS]
    run = subprocess.run([dev, "kerf", "loops", "-"], input=json.dumps({"cases": cases}),
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    results = json.loads(run.stdout)["cases"]
    bad = 0

    def fail(i, why):
        nonlocal bad
        bad += 1
        if bad <= 8:
            print(f"case {i} (hole={cases[i]['hole']}, w={cases[i]['w']}): {why}", file=sys.stderr)

    loops_seen = 0
    for i, (case, res) in enumerate(zip(cases, results)):
        verts, hole, w = case["contour"], case["hole"], case["w"]
        d = w / 2
        poly = Polygon(flatten_bulge_loop(verts, FLATTEN))
        if res["outcome"] != "Loops":
            if not hole:
                fail(i, f"outline gave {res['outcome']} {res['reason']}")
            elif res["outcome"] == "Vanished" and poly.buffer(-d, resolution=64).area > 1e-3:
                fail(i, "hole vanished where shapely keeps an inset")
            elif res["outcome"] == "Failed":
                fail(i, "hole failed: " + res["reason"])
            continue
        loops_seen += 1
        if not hole and len(res["loops"]) != 1:
            fail(i, f"outline gave {len(res['loops'])} loops")
        lines = []
        for loop in res["loops"]:
            pts = [tuple(v[:2]) for v in loop["vertices"]]
            s = points_of(loop["samples"])
            pts += [(s[k], s[k + 1]) for k in range(0, len(s), 2)]
            dist = np.concatenate([contour_distances(np.array(pts[k:k + 2000]), verts)
                                   for k in range(0, len(pts), 2000)])
            worst = int(np.argmax(np.abs(dist - d)))
            if abs(dist[worst] - d) > DIST_TOL:
                fail(i, f"point {pts[worst]} lies {dist[worst]} from the contour")
            for p in pts[::25]:
                if poly.contains(Point(p)) != hole:
                    fail(i, f"point {p} on the material side")
                    break
            lines.append(np.frombuffer(base64.b64decode(loop["dense"]), dtype=np.float64).reshape(-1, 2))
        ref = poly.buffer(d if not hole else -d, resolution=256)
        # Collinear dense points cost the Hausdorff search much and say
        # nothing: both sides are simplified within 1e-4 first.
        got = MultiLineString(lines).simplify(1e-4, preserve_topology=False)
        hd = got.hausdorff_distance(ref.boundary.simplify(1e-4, preserve_topology=False))
        if hd > HAUSDORFF_TOL:
            # At a sharp corner the buffer's corner point moves along the
            # bisector by the flattening error over the sine of the half
            # angle; the reference is taken again from a finer flattening.
            fine = Polygon(flatten_bulge_loop(verts, 1e-5))
            ref = fine.buffer(d if not hole else -d, resolution=256)
            hd = got.hausdorff_distance(ref.boundary.simplify(1e-4, preserve_topology=False))
        if hd > HAUSDORFF_TOL:
            fail(i, f"Hausdorff distance {hd} to shapely's buffer")
    print(f"{len(cases)} cases, {loops_seen} with loops, {bad} faults")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

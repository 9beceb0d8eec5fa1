#!/usr/bin/python3
"""Judges cam's segment_box on a few thousand random arcs (both senses,
sweeps up to a full turn, ends equal for full circles) against shapely's
bounds of the densely sampled arcs: the sampled bounds lie inside the box
and reach it within the sampling error r * (1 - cos(step / 2)) of the sample
angle step.

Usage: cam_cut_boxes_shapely.py <torvane-dev> <source-root>; exit 77 without
shapely.
"""
import json
import math
import random
import subprocess
import sys

try:
    from shapely.geometry import LineString
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

ARCS = 3000
SAMPLES = 2048  # points per full turn
ROUND = 1e-9  # floating error of the box and of the sampled points


def sweep_of(start, end, center, ccw):
    ux, uy = start[0] - center[0], start[1] - center[1]
    vx, vy = end[0] - center[0], end[1] - center[1]
    a = math.atan2(ux * vy - vx * uy, ux * vx + uy * vy)
    if ccw and a <= 0:
        a += 2 * math.pi
    elif not ccw and a >= 0:
        a -= 2 * math.pi
    return a


def random_arc(rng):
    c = [rng.uniform(-500, 500), rng.uniform(-500, 500)]
    r = rng.choice([rng.uniform(0.01, 1), rng.uniform(1, 300)])
    t0 = rng.uniform(-math.pi, math.pi)
    if rng.random() < 0.05:
        t0 = rng.choice([0, math.pi / 2, math.pi, -math.pi / 2])  # on an axis point
    start = [c[0] + r * math.cos(t0), c[1] + r * math.sin(t0)]
    ccw = rng.random() < 0.5
    if rng.random() < 0.08:
        end = list(start)  # a full circle
    else:
        t1 = t0 + rng.uniform(-2 * math.pi, 2 * math.pi)
        end = [c[0] + r * math.cos(t1), c[1] + r * math.sin(t1)]
    return {"start": start, "to": end, "center": c, "ccw": ccw}


def sampled_bounds(arc):
    s, c = arc["start"], arc["center"]
    r = math.hypot(s[0] - c[0], s[1] - c[1])
    t0 = math.atan2(s[1] - c[1], s[0] - c[0])
    sweep = sweep_of(s, arc["to"], c, arc["ccw"])
    n = max(2, int(math.ceil(abs(sweep) / (2 * math.pi) * SAMPLES)))
    pts = [(c[0] + r * math.cos(t0 + sweep * i / n), c[1] + r * math.sin(t0 + sweep * i / n))
           for i in range(n + 1)]
    pts += [tuple(s), tuple(arc["to"])]
    step = abs(sweep) / n
    return LineString(pts).bounds, r * (1 - math.cos(step / 2)), r


def main():
    dev = sys.argv[1]
    rng = random.Random(77031)
    arcs = [random_arc(rng) for _ in range(ARCS)]
    run = subprocess.run([dev, "cut-boxes", "arcs", "-"], input=json.dumps({"arcs": arcs}),
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    boxes = json.loads(run.stdout)["boxes"]
    bad = 0
    for arc, box in zip(arcs, boxes):
        (sx0, sy0, sx1, sy1), slack, r = sampled_bounds(arc)
        tol = ROUND * max(1.0, r, *map(abs, arc["center"]))
        inside = box[0] <= sx0 + tol and box[1] <= sy0 + tol and box[2] >= sx1 - tol and box[3] >= sy1 - tol
        reach = (sx0 - box[0] <= slack + tol and sy0 - box[1] <= slack + tol and
                 box[2] - sx1 <= slack + tol and box[3] - sy1 <= slack + tol)
        if not (inside and reach):
            bad += 1
            if bad <= 5:
                print("arc", arc, "box", box, "sampled", (sx0, sy0, sx1, sy1), "slack", slack,
                      file=sys.stderr)
    if len(boxes) != len(arcs):
        print("expected", len(arcs), "boxes, got", len(boxes), file=sys.stderr)
        return 1
    print(f"{len(arcs)} arcs, {bad} boxes off")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

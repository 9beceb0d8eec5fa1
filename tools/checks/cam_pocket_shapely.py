#!/usr/bin/python3
"""Judges pocket clearing against shapely: torvane-dev pocket-plan clears
random pockets (rectangles, some with round corners, with square and round
islands) and prints their pocket cuts. The cuts swept by the tool radius must
stay inside the pocket minus its islands (within 0.01 mm), and for stepovers
up to the tool radius they must cover the pocket minus islands opened by the
tool radius (eroded by r, then grown by r) within 0.05 mm, the chord
tolerance of the ring proof.

Usage: cam_pocket_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import LineString, Polygon
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

TOOL = 6.0
R = TOOL / 2
INSIDE_TOL = 0.01
COVER_TOL = 0.05
CASES = 24
FINE = 1e-4  # chord deviation standing in for exact arcs


def arc_points(x0, y0, x1, y1, cx, cy, ccw):
    r = math.hypot(x0 - cx, y0 - cy)
    a0 = math.atan2(y0 - cy, x0 - cx)
    a1 = math.atan2(y1 - cy, x1 - cx)
    sweep = a1 - a0
    if ccw:
        while sweep <= 1e-12:
            sweep += 2 * math.pi
    else:
        while sweep >= -1e-12:
            sweep -= 2 * math.pi
    step = 2 * math.acos(max(-1.0, 1 - FINE / r)) if r > FINE else math.pi
    k = max(1, math.ceil(abs(sweep) / step))
    return [(cx + r * math.cos(a0 + sweep * j / k), cy + r * math.sin(a0 + sweep * j / k)) for j in range(k + 1)]


def bulge_points(vertices):
    pts = []
    n = len(vertices)
    for i in range(n):
        x0, y0, b = vertices[i]
        x1, y1, _ = vertices[(i + 1) % n]
        if abs(b) < 1e-8:
            pts.append((x0, y0))
            continue
        sweep = 4 * math.atan(b)
        chord = math.hypot(x1 - x0, y1 - y0)
        r = chord / (2 * abs(math.sin(sweep / 2)))
        h = r * math.cos(sweep / 2) * (1 if b > 0 else -1)
        ux, uy = (x1 - x0) / chord, (y1 - y0) / chord
        cx, cy = (x0 + x1) / 2 - uy * h, (y0 + y1) / 2 + ux * h
        pts.extend(arc_points(x0, y0, x1, y1, cx, cy, b > 0)[:-1])
    return pts


def rounded_rect(x0, y0, x1, y1, r):
    if r <= 0:
        return [[x0, y0, 0], [x1, y0, 0], [x1, y1, 0], [x0, y1, 0]]
    q = math.tan(math.pi / 8)
    return [[x0 + r, y0, 0], [x1 - r, y0, q], [x1, y0 + r, 0], [x1, y1 - r, q],
            [x1 - r, y1, 0], [x0 + r, y1, q], [x0, y1 - r, 0], [x0, y0 + r, q]]


def circle(cx, cy, r):
    return [[cx + r, cy, 1], [cx - r, cy, 1]]


def fixture(rng):
    W, H = rng.uniform(30, 90), rng.uniform(25, 60)
    corner = rng.uniform(1, 8) if rng.random() < 0.4 else 0
    islands = []
    x = 9.0
    while len(islands) < 2 and rng.random() < 0.7:
        s = rng.uniform(3, 8)
        if x + s > W - 9 or s > H - 18:
            break
        y = rng.uniform(9, H - 9 - s)
        islands.append(circle(x + s / 2, y + s / 2, s / 2) if rng.random() < 0.5 else rounded_rect(x, y, x + s, y + s, 0))
        x += s + rng.uniform(4, 12)
    return {"outline": rounded_rect(0, 0, W, H, corner), "islands": islands,
            "stepover": R * rng.choice([0.4, 0.6, 0.8, 1.0, 1.4]), "climb": rng.random() < 0.5}


def swept_area(cuts):
    pieces = []
    for c in cuts:
        pts = arc_points(*c[:6], c[6]) if len(c) == 7 else [(c[0], c[1]), (c[2], c[3])]
        if math.hypot(pts[-1][0] - pts[0][0], pts[-1][1] - pts[0][1]) < 1e-9 and len(pts) == 2:
            continue
        pieces.append(LineString(pts).buffer(R, 32))
    return unary_union(pieces)


def main():
    dev = sys.argv[1]
    rng = random.Random(20261216)
    cases = [fixture(rng) for _ in range(CASES)]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"tool": TOOL, "cases": cases}, f)
        path = f.name
    try:
        out = subprocess.run([dev, "pocket-plan", path], check=True, capture_output=True, text=True)
    finally:
        os.unlink(path)
    results = json.loads(out.stdout)["results"]
    failures = 0
    covered = 0
    for i, (case, result) in enumerate(zip(cases, results)):
        region = Polygon(bulge_points(case["outline"]))
        for isl in case["islands"]:
            region = region.difference(Polygon(bulge_points(isl)))
        if result["problem"] is not None or not result["cuts"]:
            failures += 1
            print(f"case {i}: nothing cut ({result['problem']}): {json.dumps(case)}")
            continue
        swept = swept_area(result["cuts"])
        outside = swept.difference(region.buffer(INSIDE_TOL, 32))
        if outside.area > 1e-9:
            failures += 1
            print(f"case {i}: swept area leaves the pocket by {outside.area:.6f} mm2: {json.dumps(case)}")
        if case["stepover"] <= R + 1e-12:
            covered += 1
            opened = region.buffer(-R, 32).buffer(R, 32)
            missed = opened.difference(swept.buffer(COVER_TOL, 32))
            if missed.area > 1e-9:
                failures += 1
                print(f"case {i}: {missed.area:.6f} mm2 of the opened pocket left uncut: {json.dumps(case)}")
    print(f"{len(cases)} pockets, {covered} judged for cover, {failures} failures")
    return 1 if failures or covered < 10 else 0


if __name__ == "__main__":
    sys.exit(main())

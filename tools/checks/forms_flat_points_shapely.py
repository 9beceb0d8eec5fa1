#!/usr/bin/python3
"""The flat point lists of the page's part answers against shapely and
Python's decimal rounding: for a fixture of arc-heavy outlines (circles of two
half arcs, rounded rectangles, slots, wavy outlines of many small arcs, tiny
fillets below the chord tolerance), the area of each flattened outline must
lie within the chord tolerance's bound of the exact area from the arcs
(|difference| <= 0.02 mm x length), and each rounded coordinate must be the
unrounded one minus the centre, times 10,000, rounded half up on its absolute
value (decimal ROUND_HALF_UP), divided by 10,000."""
import json
import math
import os
import random
import sys
from decimal import ROUND_HALF_UP, Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import run_on_text  # noqa: E402

try:
    from shapely.geometry import Polygon
except ImportError:
    print("python3-shapely is not installed")
    sys.exit(77)

dev = sys.argv[1]
rng = random.Random(128)
TOL = 0.02


def circle(cx, cy, r, cw=False):
    b = -1.0 if cw else 1.0
    return {"closed": True, "vertices": [[cx - r, cy, b], [cx + r, cy, b]]}


def rounded_rect(x, y, w, h, r):
    b = math.tan(math.pi / 8)  # quarter turns
    v = [[x + r, y, 0], [x + w - r, y, b], [x + w, y + r, 0], [x + w, y + h - r, b],
         [x + w - r, y + h, 0], [x + r, y + h, b], [x, y + h - r, 0], [x, y + r, b]]
    return {"closed": True, "vertices": v}


def slot(x, y, length, r):
    return {"closed": True, "vertices": [[x, y, 0], [x + length, y, 1], [x + length, y + 2 * r, 0], [x, y + 2 * r, 1]]}


def wavy(n, radius, bulge):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        pts.append([radius * math.cos(a) + 500, radius * math.sin(a) - 300, bulge * (1 if i % 2 else -1)])
    return {"closed": True, "vertices": pts}


outlines = [circle(0, 0, 10), circle(25.4, 25.4, 9.525, cw=True), circle(3, 4, 0.015), circle(0, 0, 1000),
            rounded_rect(10, 20, 100, 50, 5), rounded_rect(0, 0, 2, 1, 0.01), slot(-40, 7, 60, 6.35),
            wavy(60, 80, 0.3), wavy(400, 200, 0.9)]
for _ in range(30):
    outlines.append(rounded_rect(rng.uniform(-500, 500), rng.uniform(-500, 500), rng.uniform(5, 300),
                                 rng.uniform(5, 300), rng.uniform(0.005, 2.4)))
    outlines.append(circle(rng.uniform(-100, 100), rng.uniform(-100, 100), rng.uniform(0.05, 400),
                           cw=rng.random() < 0.5))

rc, out, err = run_on_text([dev, "part-info"], json.dumps(outlines))
if rc != 0:
    print(f"torvane-dev part-info failed: rc={rc} {err.strip()}")
    sys.exit(1)
reports = [json.loads(line) for line in out.splitlines()]
if len(reports) != len(outlines):
    print(f"{len(reports)} reports for {len(outlines)} outlines")
    sys.exit(1)

failures = 0
for i, r in enumerate(reports):
    pts = list(zip(r["points"][0::2], r["points"][1::2]))
    if len(pts) >= 3:
        flat = Polygon(pts).area
        exact = abs(r["area"])
        bound = TOL * r["length"] + 1e-9 * max(1.0, exact)
        if abs(flat - exact) > bound:
            failures += 1
            print(f"outline {i}: flattened area {flat} vs exact {exact}, bound {bound}")
    cx, cy = r["centre"]
    for k, (v, written) in enumerate(zip(r["points"], r["around"])):
        rel = v - (cx if k % 2 == 0 else cy)
        scaled = Decimal(abs(rel) * 10000).quantize(Decimal(1), rounding=ROUND_HALF_UP)
        want = math.copysign(float(scaled) / 10000, rel) if scaled else 0.0
        if written != want:
            failures += 1
            if failures <= 10:
                print(f"outline {i} coordinate {k}: {rel!r} written {written!r}, decimal gives {want!r}")

if failures:
    sys.exit(1)
print(f"{len(reports)} flattened outlines within the chord bound of their exact areas, coordinates rounded half up")

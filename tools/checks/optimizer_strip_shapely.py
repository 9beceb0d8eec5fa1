#!/usr/bin/python3
"""Judges the strip optimizer with shapely: on small concave instances (L
shapes, U shapes, combs and random stars, with fixed, half-turn and
quarter-turn orientation lists) every solution it reports must place every
copy inside the strip of its reported width, without two copies overlapping
(area at most 1e-6, for the collision shapes and for the original outlines),
each at one of its allowed rotations, and no report may be wider than the
one before. Usage: optimizer_strip_shapely.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import random
import subprocess
import sys
import tempfile

try:
    from shapely.geometry import Polygon
except ImportError:
    print("shapely missing: skipped")
    sys.exit(77)

OVERLAP = 1e-6
EDGE = 1e-3


def l_shape(rng):
    w, h, t = rng.uniform(6, 14), rng.uniform(6, 14), rng.uniform(1.5, 4)
    return [(0, 0), (w, 0), (w, t), (t, t), (t, h), (0, h)]


def u_shape(rng):
    w, h, t = rng.uniform(8, 16), rng.uniform(5, 10), rng.uniform(1.5, 3)
    return [(0, 0), (w, 0), (w, h), (w - t, h), (w - t, t), (t, t), (t, h), (0, h)]


def comb(rng):
    teeth = rng.randint(2, 4)
    pts = [(0, 0)]
    x = 0.0
    top = []
    for k in range(teeth):
        top += [(x, 8), (x + 2, 8)]
        x += 2
        if k + 1 < teeth:
            top += [(x, 3), (x + 1.5, 3)]
            x += 1.5
    pts.append((x, 0))
    return pts + list(reversed(top))


def star(rng):
    n = rng.randint(6, 10)
    r = rng.uniform(3, 7)
    return [((r if k % 2 == 0 else r * 0.5) * math.cos(2 * math.pi * k / n),
             (r if k % 2 == 0 else r * 0.5) * math.sin(2 * math.pi * k / n)) for k in range(n)]


ORIENTATIONS = ([0.0], [0.0, 180.0], [0.0, 90.0, 180.0, 270.0])


def instance(rng, name):
    items = []
    for i, make in enumerate((l_shape, u_shape, comb, star)):
        items.append({"id": f"piece{i}", "quantity": rng.randint(1, 4),
                      "orientations": ORIENTATIONS[rng.randrange(3)],
                      "points": [list(p) for p in make(rng)]})
    return {"name": name, "strip_width": rng.uniform(25, 40), "items": items}


def allowed(rotation, orientations):
    r = rotation % 360.0
    return any(min(abs(r - a % 360.0), 360.0 - abs(r - a % 360.0)) < 1e-3 for a in orientations)


def check(name, inst, out):
    failures = []
    height = inst["strip_width"]
    demand = sum(it["quantity"] for it in inst["items"])
    reports = out["reports"]
    if not reports:
        return [f"{name}: nothing reported"]
    last = math.inf
    for n, rep in enumerate(reports):
        width = rep["width"]
        if width > last:
            failures.append(f"{name} report {n}: wider ({width} after {last})")
        last = width
        if len(rep["items"]) != demand:
            failures.append(f"{name} report {n}: {len(rep['items'])} copies of {demand}")
        for kind in ("shape", "outline"):
            polys = [Polygon(it[kind]) for it in rep["items"]]
            for k, p in enumerate(polys):
                x0, y0, x1, y1 = p.bounds
                if x0 < -EDGE or y0 < -EDGE or x1 > width + EDGE or y1 > height + EDGE:
                    failures.append(f"{name} report {n}: {kind} {k} leaves the strip {p.bounds}")
            for a in range(len(polys)):
                for b in range(a + 1, len(polys)):
                    area = polys[a].intersection(polys[b]).area
                    if area > OVERLAP:
                        failures.append(f"{name} report {n}: {kind}s {a} and {b} overlap by {area}")
        for it in rep["items"]:
            orientations = inst["items"][it["item"]]["orientations"]
            if not allowed(it["rotation_deg"], orientations):
                failures.append(f"{name} report {n}: rotation {it['rotation_deg']} not in {orientations}")
    if out["result_width"] != reports[-1]["width"]:
        failures.append(f"{name}: result {out['result_width']} is not the last report {reports[-1]['width']}")
    return failures


def main():
    dev = sys.argv[1]
    rng = random.Random(20251216)
    failures = []
    for k in range(3):
        inst = instance(rng, f"concave{k}")
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(inst, f)
            path = f.name
        run = subprocess.run([dev, "optimizer-strip", path, "1000", str(k + 1)], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr)
            return 1
        out = json.loads(run.stdout)
        failures += check(inst["name"], inst, out)
        widths = [r["width"] for r in out["reports"]]
        print(f"{inst['name']}: {len(widths)} reports, width {widths[0]:.3f} -> {widths[-1]:.3f}")
    for f in failures:
        print(f)
    print(f"3 instances, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

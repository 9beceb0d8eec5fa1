#!/usr/bin/python3
"""Judges the hole regions against shapely. For round, rectangular, L-shaped,
rounded and star-shaped holes, in both senses and at several clearances:
the region's box is the box of its inset ring; its obstacle pieces are
convex and counter-clockwise, at most 48, together with the inset ring they
cover the box grown by 1 mm, and no piece overlaps the ring's interior by
more than 1e-6 mm²; the largest rectangle lies inside the clearance inset
(within the 0.1 mm of its arc steps) and, in a round hole, is nearly the
inscribed square. A clockwise contour gives the same answer as the same
contour counter-clockwise.

Usage: nest_holes_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import sys
import warnings

warnings.filterwarnings("ignore")

try:
    from shapely.geometry import Polygon, box
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from check_support import run_on_text  # noqa: E402

AREA_EPS = 1e-6


def circle(cx, cy, r):
    return [[cx + r, cy, 1.0], [cx - r, cy, 1.0]]


def rect(x0, y0, w, h):
    return [[x0, y0, 0], [x0 + w, y0, 0], [x0 + w, y0 + h, 0], [x0, y0 + h, 0]]


def ell(s, t):
    return [[0, 0, 0], [s, 0, 0], [s, t, 0], [t, t, 0], [t, s, 0], [0, s, 0]]


def rounded(w, h, r):
    b = math.tan(math.pi / 8)
    return [[r, 0, 0], [w - r, 0, b], [w, r, 0], [w, h - r, b], [w - r, h, 0], [r, h, b], [0, h - r, 0],
            [0, r, b]]


def star(rng):
    n = rng.randint(5, 12)
    pts = []
    for k in range(n):
        a = (k + rng.uniform(0, 0.7)) * 2 * math.pi / n
        r = rng.uniform(25, 60)
        pts.append([r * math.cos(a), r * math.sin(a), 0])
    return pts


def cases():
    rng = random.Random(4104)
    out = [(circle(50, 50, 50), 5.0, "round 100"), (rect(0, 0, 100, 60), 5.0, "rect"),
           (ell(100, 40), 2.0, "L"), (rounded(80, 50, 12), 3.0, "rounded rectangle")]
    for i in range(8):
        out.append((circle(rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(10, 80)),
                    rng.uniform(0.5, 6), "round %d" % i))
    for i in range(12):
        out.append((star(rng), rng.uniform(0.5, 4), "star %d" % i))
    for i in range(4):
        out.append((ell(rng.uniform(40, 120), rng.uniform(10, 30)), rng.uniform(0.5, 3), "L %d" % i))
    return out


def reversed_loop(verts):
    """The same closed loop run the other way: each segment's bulge negated
    and moved to the vertex it now starts from."""
    rev = verts[::-1]
    n = len(rev)
    return [[v[0], v[1], -rev[(i + 1) % n][2]] for i, v in enumerate(rev)]


def is_convex_ccw(ring):
    n = len(ring)
    for i in range(n):
        (ax, ay), (bx, by), (cx, cy) = ring[i], ring[(i + 1) % n], ring[(i + 2) % n]
        if (bx - ax) * (cy - by) - (by - ay) * (cx - bx) < -1e-9:
            return False
    return True


def judge_region(name, res, faults):
    region, ring = res["region"], res["region_ring"]
    if region is None:
        return
    if ring is None:
        faults.append("%s: a region without an inset ring" % name)
        return
    inner = Polygon(ring)
    x0, y0, x1, y1 = region["box"]
    bx0, by0, bx1, by1 = inner.bounds
    if max(abs(x0 - bx0), abs(y0 - by0), abs(x1 - bx1), abs(y1 - by1)) > 1e-9:
        faults.append("%s: box %s is not the ring's box %s" % (name, region["box"], inner.bounds))
    pieces = region["obstacles"]
    if len(pieces) > 48:
        faults.append("%s: %d pieces" % (name, len(pieces)))
    if not pieces:
        # A bare box: the ring is nearly that rectangle.
        slack = box(x0, y0, x1, y1).area - inner.area
        if slack > 0.05 * ((x1 - x0) + (y1 - y0)) + 1e-9:
            faults.append("%s: a bare box %.4f mm² larger than its ring" % (name, slack))
        return
    polys = []
    for k, p in enumerate(pieces):
        if len(p) < 3 or not is_convex_ccw(p):
            faults.append("%s: piece %d is not convex counter-clockwise" % (name, k))
            continue
        poly = Polygon(p)
        over = poly.intersection(inner).area
        if over > AREA_EPS:
            faults.append("%s: piece %d overlaps the inset by %.3g mm²" % (name, k, over))
        polys.append(poly)
    grown = box(x0 - 1, y0 - 1, x1 + 1, y1 + 1)
    gap = grown.difference(unary_union(polys + [inner])).area
    if gap > AREA_EPS:
        faults.append("%s: %.3g mm² of the grown box left uncovered" % (name, gap))


def judge_rect(name, res, faults, is_round):
    r, inset = res["rect"], res["inset"]
    if r is None:
        return
    if inset is None:
        faults.append("%s: a rectangle without an inset" % name)
        return
    inner = Polygon(inset)
    rb = box(*r)
    outside = rb.difference(inner.buffer(0.1 + 1e-6, join_style=2)).area
    if outside > AREA_EPS:
        faults.append("%s: rectangle %s pokes %.3g mm² out of the inset" % (name, r, outside))
    if is_round:
        w, h = r[2] - r[0], r[3] - r[1]
        radius = math.sqrt(inner.area / math.pi)
        if abs(w / h - 1) > 0.05 or w * h < 0.9 * 2 * radius * radius:
            faults.append("%s: rectangle %.3f x %.3f is no near inscribed square of r %.3f" % (name, w, h, radius))


def main():
    tool = sys.argv[1]
    cs = cases()
    data = []
    for contour, c, _ in cs:
        data.append({"contour": contour, "clearance": c})
        data.append({"contour": reversed_loop(contour), "clearance": c})
    code, out, err = run_on_text([tool, "nest-holes"], json.dumps(data))
    if code != 0:
        print("nest-holes failed: %s" % err)
        return 1
    results = json.loads(out)
    faults = []
    regions = 0
    for i, (contour, c, name) in enumerate(cs):
        ccw, cw = results[2 * i], results[2 * i + 1]
        if json.dumps(ccw) != json.dumps(cw):
            faults.append("%s: the clockwise contour gives another answer" % name)
        regions += ccw["region"] is not None
        judge_region(name, ccw, faults)
        judge_rect(name, ccw, faults, name.startswith("round") and "rect" not in name)
    round100 = results[0]["region"]
    if round100 is None or not round100["obstacles"]:
        faults.append("round 100: no region with obstacles")
    else:
        side = round100["box"][2] - round100["box"][0]
        if abs(side - 88.5) > 1.6:
            faults.append("round 100: box side %.3f, not about 88.5" % side)
    if regions < len(cs) - 2:
        faults.append("only %d of %d holes gave a region" % (regions, len(cs)))
    for f in faults[:30]:
        print(f)
    print("%d holes, %d regions, %d faults" % (len(cs), regions, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

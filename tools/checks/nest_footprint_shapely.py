#!/usr/bin/python3
"""Judges the nester's nesting outlines and footprints against shapely. For
parts drawn with convex and concave arcs, shallow and deep notches, one drawn
clockwise, and random star-shaped parts, each without cover points, with
cover points inside, with lead-in points outside, with two points only and
with points whose hull closes a hole with the part (the fallback hull), at
spacings 0, 3 and 10:
- the nesting outline contains the part's outline (flattened inward within
  1e-4 mm, so that the polygon lies inside the true part) and, when their
  hull has three points, the cover points, within the overlay's 1e-5 mm grid
  (with fewer the outline is the contour itself);
- the footprint contains the part's outline, with its cover points' hull,
  buffered by half the spacing with exact round joins, to within 1e-6 mm:
  the shape (its arcs flattened outward within 1e-4 mm, so that it holds the
  true part) lies inside the ring and at least half the spacing less 1e-6
  from it (GEOS's own buffer simplifies its input by 1 % of the distance and
  so can reach a few thousandths of a millimetre too far at shallow concave
  corners);
- the footprint lies within the hull of that shape grown by half the spacing
  plus 0.005 and the 0.5 mm of the footprint's own flattening.

Usage: nest_footprint_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import math
import os
import random
import sys
import warnings

warnings.filterwarnings("ignore")

try:
    from shapely.geometry import MultiPoint, Point, Polygon
    from shapely.ops import unary_union
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from check_support import (bulge_arc, bulge_segments, flatten_bulge_loop, reversed_bulge_loop,  # noqa: E402
                           run_on_text)

SPACINGS = (0.0, 3.0, 10.0)
GRID = 2e-5
EPS = 1e-6


def signed_area(pts):
    return 0.5 * sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
                     for i in range(len(pts)))


def flatten_loop(verts, tol, outward):
    """The loop taken counter-clockwise as a polygon that holds it (outward)
    or lies inside it: arcs that bulge the polygon's way by the polygon whose
    edges touch them, the others by chords, both within tol."""
    if signed_area(flatten_bulge_loop(verts, tol)) < 0:
        verts = reversed_bulge_loop(verts)
    pts = []
    for a, b, bulge in bulge_segments(verts):
        pts.append(a)
        if abs(bulge) < 1e-8:
            continue
        (cx, cy), r, t0, sweep = bulge_arc(a, b, bulge)
        if (bulge > 0) == outward:
            step = 2 * math.acos(1 / (1 + tol / r))
            n = max(1, int(math.ceil(abs(sweep) / step)))
            big = r / math.cos(sweep / (2 * n))
            for k in range(n):
                t = t0 + sweep * (k + 0.5) / n
                pts.append((cx + big * math.cos(t), cy + big * math.sin(t)))
        else:
            step = 2 * math.acos(1 - min(tol / r, 1))
            n = max(1, int(math.ceil(abs(sweep) / step)))
            for k in range(1, n):
                t = t0 + sweep * k / n
                pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    return pts


def rounded_rect(w, h, r):
    b = math.tan(math.pi / 8)
    return [[r, 0, 0], [w - r, 0, b], [w, r, 0], [w, h - r, b], [w - r, h, 0], [r, h, b], [0, h - r, 0], [0, r, b]]


def notched():
    """A plate with a concave arc bite, a shallow V notch and a deep slot."""
    return [[0, 0, 0], [40, 0, 0], [45, 0.05, 0], [50, 0, 0], [120, 0, 0], [120, 30, -0.4], [120, 60, 0],
            [70, 60, 0], [70, 20, 0], [60, 20, 0], [60, 60, 0], [0, 60, 0]]


def u_part():
    b = math.tan(math.pi / 8)
    return [[20, 0, 0], [80, 0, b], [100, 20, 0], [100, 100, 0], [70, 100, 0], [70, 30, 0], [30, 30, 0],
            [30, 100, 0], [0, 100, 0], [0, 20, b]]


def star(rng):
    n = rng.randint(6, 11)
    vs = []
    for k in range(n):
        a = (k + 0.6 * rng.random()) * 2 * math.pi / n
        r = rng.uniform(12, 30)
        vs.append([r * math.cos(a), r * math.sin(a), (rng.random() - 0.5) * 0.4 if rng.random() < 0.5 else 0.0])
    return vs


def cover_sets(verts, rng):
    xs = [v[0] for v in verts]
    ys = [v[1] for v in verts]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    lead = [[x1 - 2, cy - 3], [x1 + 8 + 5 * rng.random(), cy], [x1 - 2, cy + 3]]
    inside = [[cx - 1, cy - 1], [cx + 1, cy - 1], [cx, cy + 1]]
    far = [[x0 - 6, y0 - 4], [x0 - 3, y0 - 9], [x0 + 4, y0 - 5], [x0 - 7, y0 + 2]]
    return {"none": [], "inside": inside, "lead": lead, "two": [[x1 + 20, cy], [x1 + 30, cy]], "corner": far}


def cases():
    rng = random.Random(10102)
    parts = [("rounded", rounded_rect(80, 50, 12)), ("disc", [[25, 0, 1], [-25, 0, 1]]), ("notched", notched()),
             ("clockwise", reversed_bulge_loop(rounded_rect(60, 30, 8)))]
    for i in range(6):
        parts.append(("star %d" % i, star(rng)))
    out = []
    for name, verts in parts:
        for cname, cover in cover_sets(verts, rng).items():
            out.append(("%s, %s" % (name, cname), verts, cover))
    # The U with points across its opening: the union holds a hole, so the
    # outline is the hull, which must still cover the round corners.
    out.append(("U, bar across the opening", u_part(), [[5, 99], [95, 99], [50, 98]]))
    return out


def main():
    tool = sys.argv[1]
    cs = cases()
    data = [{"outer": verts, "cover": cover, "spacing": s} for _, verts, cover in cs for s in SPACINGS]
    code, out, err = run_on_text([tool, "nest-footprint"], json.dumps(data))
    if code != 0:
        print("nest-footprint failed: %s" % err)
        return 1
    results = json.loads(out)
    if len(results) != len(data):
        print("%d results for %d inputs" % (len(results), len(data)))
        return 1
    faults = []
    k = 0
    for name, verts, cover in cs:
        inward = Polygon(flatten_loop(verts, 1e-4, False)).buffer(0)
        outward = Polygon(flatten_loop(verts, 1e-4, True)).buffer(0)
        shape = outward
        hull_of_cover = MultiPoint(cover).convex_hull if cover else None
        covers = hull_of_cover is not None and hull_of_cover.area > 0
        if covers:
            shape = unary_union([outward, hull_of_cover])
        hull = shape.convex_hull
        for s in SPACINGS:
            res = results[k]
            k += 1
            what = "%s at spacing %g" % (name, s)
            outline = Polygon(flatten_bulge_loop(res["outline"], 1e-4)).buffer(0)
            left_out = inward.difference(outline)
            worst = max([outline.distance(Point(q)) for g in getattr(left_out, "geoms", [left_out]) if not g.is_empty
                         for q in g.exterior.coords] + [0])
            if worst > GRID:
                faults.append("%s: the part reaches %.3g mm out of the nesting outline" % (what, worst))
            missed = [q for q in cover if outline.distance(Point(q)) > GRID] if covers else []
            if missed:
                faults.append("%s: the outline misses cover points %s" % (what, missed[:3]))
            fp = Polygon(res["footprint"])
            if not fp.is_valid or signed_area(res["footprint"]) <= 0:
                faults.append("%s: the footprint is no counter-clockwise simple ring" % what)
                continue
            if not fp.buffer(EPS).contains(shape):
                faults.append("%s: the footprint leaves %.3g mm² of the part out" % (what, shape.difference(fp).area))
            clearance = shape.distance(fp.exterior)
            if clearance < s / 2 - EPS:
                faults.append("%s: the footprint lies %.6f mm from the part, under half the spacing" %
                              (what, clearance))
            reach = max(hull.distance(Point(q)) for q in res["footprint"])
            if reach > s / 2 + 0.005 + 0.5 + EPS:
                faults.append("%s: the footprint reaches %.4f mm beyond the part's hull" % (what, reach))
    for f in faults[:30]:
        print(f)
    print("%d footprints, %d faults" % (len(data), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

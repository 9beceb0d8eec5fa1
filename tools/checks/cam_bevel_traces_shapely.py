#!/usr/bin/python3
"""Judges cam's bevel-head planner (plan_bevel_paths) and the bottom traces of
its tilted cuts (tilted_cut_bottom_paths) with shapely. Fixtures: a square
and a rounded plate with V bevels, plates with YTop on every side and on one
side, both cut directions, three copies in a row laid bevel_spacing apart
(1.5 x bevel_spacing apart: the corner loops where the head changes its
tilt reach farther than the spacing allows for; the planner gets the other
two copies as neighbours). For every copy:
- it is planned;
- beside every Profile cut at a constant tilt a, on the line at
  tan(a) x (pivot + T) to the side the head leans (shapely's offset curve),
  trace points lie within 0.01 mm of it at least every 0.5 mm of the cut;
- no trace point lies farther from the programmed path than the largest
  tilt reaches, inside the copy's own part, or inside a neighbour's outline.

Usage: cam_bevel_traces_shapely.py <torvane-dev> <source-root>; exit 77
without shapely.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession, centre_arc_points, flatten_bulge_loop  # noqa: E402

try:
    from shapely.geometry import LineString, MultiLineString, Point, Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

T = 10.0
PIVOT = 5.0
W = 1.5
FLATTEN = 0.0005
SETUP = {"thickness_mm": T, "pivot_height_mm": PIVOT, "max_tilt_deg": 45, "tilt_speed_deg_s": 20,
         "loop_extra_mm": 3, "corner_loop": "Arc"}


def rect(w, h):
    return [[0, 0, 0], [w, 0, 0], [w, h, 0], [0, h, 0]]


def rounded(w, h, r):
    k = math.tan(math.pi / 8)
    return [[r, 0, 0], [w - r, 0, k], [w, r, 0], [w, h - r, k], [w - r, h, 0], [r, h, k], [0, h - r, 0], [0, r, k]]


FIXTURES = [
    ("V square", rect(120, 80), [{"V": 30}] * 4),
    ("V rounded", rounded(100, 70, 10), [{"V": 25}] * 8),
    ("YTop", rect(100, 60), [{"YTop": [30, 2]}] * 4),
    ("YTop one side", rect(100, 60), [{"YTop": [30, 2]}, None, None, None]),
]


def settings(direction):
    return {"cut_width_mm": W, "feed_mm_min": 2000, "overcut_mm": 1, "cut_direction": direction,
            "process": "Plasma", "lead_in": {"kind": "Line", "length_mm": 5, "radius_mm": 0}, "lead_out": None}


def run(session, mode, data):
    p = session.run(["bevel-paths", mode, "-"], json.dumps(data))
    if p.returncode != 0:
        raise RuntimeError(p.stderr)
    return json.loads(p.stdout)


def xy(p):
    return (p["x"], p["y"])


def walk(ops):
    """(points, tilt, kind, constant) of every cut segment while the torch is on."""
    at, tilt, on = (0.0, 0.0), 0.0, False
    for op in ops:
        if isinstance(op, str):
            if op == "TorchOff":
                on = False
            continue
        (name, body), = op.items()
        if name == "Rapid":
            at = xy(body["to"])
        elif name == "Pierce":
            at, on = xy(body["at"]), True
        elif name == "Tilt":
            tilt = body["to_deg"]
        elif name in ("Cut", "TiltCut"):
            (sk, seg), = body["seg"].items()
            to = xy(seg["to"])
            pts = [at, to] if sk == "Line" else [at] + centre_arc_points(at, to, xy(seg["center"]), seg["ccw"], FLATTEN)
            end_tilt = body["to_deg"] if name == "TiltCut" else tilt
            if on:
                yield pts, tilt, body["kind"], name == "Cut"
            at, tilt = to, end_tilt


def offset_line(line, d):
    """The line moved d to its left (negative: right)."""
    if hasattr(line, "offset_curve"):
        return line.offset_curve(d)
    return line.parallel_offset(abs(d), "left" if d > 0 else "right")


def judge(name, direction, session):
    fixture = next(f for f in FIXTURES if f[0] == name)
    part = {"outer": fixture[1], "bevels": fixture[2]}
    spacing = run(session, "spacing", {"setup": SETUP, "settings": settings(direction), "parts": [part]})["spacing"][0]
    width = max(v[0] for v in fixture[1])
    xs = [100 + k * (width + 1.5 * spacing) for k in range(3)]
    data = {"sheet": [xs[-1] + width + 200, 400], "setup": SETUP, "settings": settings(direction),
            "parts": [part],
            "copies": [{"part": 0, "x": x, "y": 150} for x in xs]}
    out = run(session, "plan", data)["copies"]
    shapes = [Polygon([(p[0] + x, p[1] + 150) for p in flatten_bulge_loop(fixture[1], FLATTEN)]) for x in xs]
    faults = []
    for i, copy in enumerate(out):
        where = f"{name}, {direction}, copy {i}"
        if copy["error"]:
            faults.append(f"{where}: not planned: {copy['error']}")
            continue
        traces = [t for t in copy["traces"] if len(t) >= 2]
        if not traces:
            faults.append(f"{where}: no bottom trace")
            continue
        points = [Point(p) for t in traces for p in t]
        cuts = list(walk(copy["toolpath"]["ops"]))
        largest = 0.0
        for pts, tilt, kind, constant in cuts:
            largest = max(largest, abs(tilt))
            if kind != "Profile" or not constant or abs(tilt) <= 0.01:
                continue
            line = LineString(pts)
            if line.length < 0.05:
                continue
            d = math.tan(math.radians(abs(tilt))) * (PIVOT + T)
            beside = offset_line(line, -d if tilt > 0 else d)
            if beside.is_empty:
                continue
            on = sum(1 for p in points if beside.distance(p) <= 0.01 + 3 * FLATTEN)
            if on < 2 * line.length - 1:
                faults.append(f"{where}: {on} trace points lie on the line {d:.3f} mm beside a cut of "
                              f"{line.length:.2f} mm")
                break
        top = MultiLineString([pts for pts, _, _, _ in cuts])
        reach = math.tan(math.radians(largest)) * (PIVOT + T)
        own = shapes[i].buffer(-0.05)
        for t in traces:
            for p in t:
                q = Point(p)
                if top.distance(q) > reach + 0.01:
                    faults.append(f"{where}: trace point {p} lies {top.distance(q):.3f} mm from the path")
                elif own.contains(q):
                    faults.append(f"{where}: trace point {p} lies inside its own part")
                elif any(s.contains(q) for j, s in enumerate(shapes) if j != i):
                    faults.append(f"{where}: trace point {p} lies inside a neighbour")
                else:
                    continue
                break
    return faults


def main():
    faults = []
    with DevSession(sys.argv[1]) as session:  # every sheet in one torvane-dev process
        for name, _, _ in FIXTURES:
            for direction in ("Conventional", "Climb"):
                faults += judge(name, direction, session)
    for f in faults[:20]:
        print(f, file=sys.stderr)
    print(f"{len(FIXTURES) * 2} sheets of 3 copies, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

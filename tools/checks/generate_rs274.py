#!/usr/bin/python3
"""Runs whole sheets through the generate driver and their programs through
LinuxCNC's rs274 interpreter. Four fixture jobs on LinuxCNC-style machines of
the checker corpus (post/tests/data/gcode_corpus): a plasma sheet with holes,
a part nested in another's hole, marks, offcuts and the rest piece; the
sample job; a router sheet with tabs, onion skin, pockets and drills; a
laser sheet cut in 3 passes. `torvane-dev generate` writes each program,
which rs274 must run to its end (exit 0, no error line). From rs274's
canonical calls every point must lie within the machine's bed, and the XY
length of the feed moves (vertical feeds count 0) must equal the toolpath's
cut length plus its mark lengths within 0.1 %. Each rs274 run gets its own
HOME. Skipped (77) when rs274 is not installed."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import find_rs274, report, run_rs274  # noqa: E402

CALL = re.compile(r"^\s*\d+\s+N\S*\s+([A-Z_]+)\((.*)\)\s*$")
MM_PER_IN = 25.4


def uuid(kind, n):
    return f"{kind:08x}-0000-4000-8000-{n:012x}"


def pline(verts, closed=True):
    return {"closed": closed, "vertices": [[float(x), float(y), float(b)] for x, y, b in verts]}


def rect_verts(x0, y0, x1, y1, clockwise=False):
    v = [(x0, y0, 0), (x1, y0, 0), (x1, y1, 0), (x0, y1, 0)]
    return list(reversed(v)) if clockwise else v


def circle_verts(cx, cy, r, clockwise):
    b = -1.0 if clockwise else 1.0
    if clockwise:
        return [(cx + r, cy, b), (cx - r, cy, b)]
    return [(cx - r, cy, b), (cx + r, cy, b)]


def part(n, name, outer, holes=(), marks=(), features=()):
    p = {"id": uuid(1, n), "name": name,
         "source": {"file_name": name + ".dxf", "sha256": "", "units_detected": "mm"},
         "outer": {"id": 0, "pline": pline(outer), "role": "Outer"},
         "holes": [{"id": i + 1, "pline": pline(h), "role": "Hole"} for i, h in enumerate(holes)],
         "bbox": {"min": {"x": 0.0, "y": 0.0}, "max": {"x": 0.0, "y": 0.0}},
         "area_mm2": 0.0, "issues": []}
    if marks:
        p["marks"] = [{"pline": pline(m, False)} for m in marks]
    if features:
        p["features"] = list(features)
    return p


def extents(verts):
    xs = [v[0] for v in verts]
    ys = [v[1] for v in verts]
    # Circles of two half-turn arcs reach a radius beyond their vertices.
    if len(verts) == 2 and abs(verts[0][2]) == 1.0:
        cx, cy = (verts[0][0] + verts[1][0]) / 2, (verts[0][1] + verts[1][1]) / 2
        r = math.hypot(verts[0][0] - cx, verts[0][1] - cy)
        return cx - r, cy - r, cx + r, cy + r
    return min(xs), min(ys), max(xs), max(ys)


def copy(n, p, corner, sheet=0):
    """A copy with the lower-left corner of its outline at `corner`: a
    placement is about the centre of the part's box."""
    x0, y0, x1, y1 = extents(p["outer"]["pline"]["vertices"])
    cx, cy = (x1 - x0) / 2, (y1 - y0) / 2
    return {"id": uuid(2, n), "part_id": p["id"],
            "placed": {"x_mm": corner[0] + cx, "y_mm": corner[1] + cy, "rotation_deg": 0.0, "mirrored": False,
                       "sheet": sheet},
            "locked": False, "mirrored": False}


def load(root, *path):
    with open(os.path.join(root, *path), encoding="utf-8") as f:
        return json.load(f)


def fixtures(root):
    corpus = ("post", "tests", "data", "gcode_corpus")
    presets = ("core", "tests", "data", "presets")
    torch = load(root, *corpus, "torch-program-large.json")
    laser = load(root, *corpus, "laser-controller.json")
    mill = load(root, *corpus, "mill-table-large.json")

    plasma = load(root, *presets, "plasma-6mm.json")
    plasma["bevel"] = []
    frame = part(1, "frame", rect_verts(0, 0, 300, 200),
                 holes=[rect_verts(50, 40, 250, 160, clockwise=True), circle_verts(275, 25, 10, True)],
                 marks=[[(20, 180, 0), (120, 180, 0)], [(280, 150, 0.4), (280, 100, 0)]])
    disc = part(2, "disc", circle_verts(40, 40, 40, False), holes=[circle_verts(40, 40, 12, True)])
    plate = part(3, "plate", rect_verts(0, 0, 150, 100), holes=[circle_verts(30, 50, 8, True),
                                                                 circle_verts(120, 50, 8, True)])
    plasma_job = {"name": "plasma sheet", "machine": torch, "preset": plasma, "parts": [frame, disc, plate],
                  "instances": [copy(1, frame, (20, 20)), copy(2, disc, (130, 80)),
                                copy(3, plate, (340, 20)), copy(4, plate, (340, 140)), copy(5, disc, (520, 30))],
                  "sheet": {"w_mm": 2400.0, "l_mm": 1200.0, "label": None},
                  "offcuts": True, "rest": True}

    router = load(root, *presets, "mill-18mm.json")
    pocket = {"kind": "Pocket", "layer": "", "depth_mm": 6.0, "outline": pline(rect_verts(40, 40, 120, 100))}
    drill = {"kind": "Drill", "layer": "", "outline": pline(circle_verts(170, 70, 5, False))}
    shelf = part(4, "shelf", rect_verts(0, 0, 400, 250), holes=[rect_verts(250, 150, 350, 200, clockwise=True)],
                 features=[pocket, drill])
    router_job = {"name": "router sheet", "machine": mill, "preset": router, "parts": [shelf],
                  "instances": [copy(6, shelf, (30, 30)), copy(7, shelf, (460, 30))],
                  "sheet": {"w_mm": 2440.0, "l_mm": 1220.0, "label": None}}

    three = load(root, *presets, "laser-2mm.json")
    three["laser"]["passes"] = 3
    laser_job = {"name": "laser sheet", "machine": laser, "preset": three, "parts": [plate],
                 "instances": [copy(8, plate, (20, 20)), copy(9, plate, (200, 20))],
                 "sheet": {"w_mm": 1000.0, "l_mm": 600.0, "label": None}}

    sample = {"sample": True, "machine": dict(torch, id=""), "preset": plasma}
    return [("plasma", plasma_job), ("sample", sample), ("router", router_job), ("laser", laser_job)]


def canon_calls(path):
    calls = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = CALL.match(line)
            if m and m.group(1) in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED", "ARC_FEED"):
                calls.append((m.group(1), [float(x) for x in m.group(2).split(",")]))
    return calls


def arc_length(start, end, centre, ccw):
    a0 = math.atan2(start[1] - centre[1], start[0] - centre[0])
    a1 = math.atan2(end[1] - centre[1], end[0] - centre[0])
    sweep = a1 - a0
    if ccw:
        while sweep <= 1e-12:
            sweep += 2 * math.pi
    else:
        while sweep >= -1e-12:
            sweep -= 2 * math.pi
    return math.hypot(start[0] - centre[0], start[1] - centre[1]) * abs(sweep)


def seg_length(here, seg):
    (kind, body), = seg.items()
    to = (body["to"]["x"], body["to"]["y"])
    if kind == "Line":
        return math.hypot(to[0] - here[0], to[1] - here[1]), to
    return arc_length(here, to, (body["center"]["x"], body["center"]["y"]), body["ccw"]), to


def mark_length(toolpath):
    """The XY length of the Mark cuts, walked from (0, 0)."""
    here = (0.0, 0.0)
    total = 0.0
    for op in toolpath["ops"]:
        if isinstance(op, str):
            continue
        (name, body), = op.items()
        if name in ("Rapid", "Pierce", "MarkOn"):
            p = body.get("to") or body.get("at")
            here = (p["x"], p["y"])
        elif name in ("Cut", "Ramp", "TiltCut"):
            length, here = seg_length(here, body["seg"])
            if name == "Cut" and body["kind"] == "Mark":
                total += length
    return total


def judge(name, calls, bed, scale, want_feed):
    problems = []
    here = None
    feed = 0.0
    tol = 1e-6
    for call, v in calls:
        if call in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            to = (v[0] * scale, v[1] * scale)
            if call == "STRAIGHT_FEED" and here is not None:
                feed += math.hypot(to[0] - here[0], to[1] - here[1])
        elif call == "ARC_FEED":
            to = (v[0] * scale, v[1] * scale)
            centre = (v[2] * scale, v[3] * scale)
            turn = int(v[4])
            if here is not None:
                feed += arc_length(here, to, centre, turn > 0) * max(abs(turn), 1)
        else:
            continue
        if not (-tol <= to[0] <= bed[0] + tol and -tol <= to[1] <= bed[1] + tol):
            problems.append(f"{name}: {call} to {to} lies outside the bed {bed}")
        here = to
    if abs(feed - want_feed) > 1e-3 * max(want_feed, 1.0):
        problems.append(f"{name}: feed moves are {feed:.4f} mm long, the toolpath cuts {want_feed:.4f} mm")
    return problems


def main():
    dev, root = sys.argv[1], sys.argv[2]
    rs274 = find_rs274()
    if rs274 is None:
        return 77
    failures = []
    ran = 0
    work = tempfile.mkdtemp(prefix="generate_rs274_")
    try:
        for name, job in fixtures(root):
            r = subprocess.run([dev, "generate", "run", "-"], input=json.dumps(job), capture_output=True, text=True,
                               timeout=120)
            if r.returncode != 0:
                failures.append(f"{name}: generate exit {r.returncode}: {r.stderr.strip()}")
                continue
            out = json.loads(r.stdout)
            if "error" in out:
                failures.append(f"{name}: {out['error']}")
                continue
            if out["gcode"] is None:
                failures.append(f"{name}: no program: " + "; ".join(i["message"] for i in out["issues"]))
                continue
            if name == "plasma" and not (out["offcuts"] > 0 and out["rest"]):
                failures.append(f"{name}: the fixture should cut offcuts and the rest piece")
            prog = os.path.join(work, name + ".ngc")
            with open(prog, "w", encoding="utf-8", newline="") as f:
                f.write(out["gcode"])
            home = tempfile.mkdtemp(dir=work)
            run = run_rs274(rs274, root, prog, home)
            ran += 1
            errors = [line for line in run.stderr.splitlines() if "error" in line.lower()]
            if run.returncode != 0 or errors:
                failures.append(f"{name}: rs274 exit {run.returncode}: {run.stderr.strip()[-300:]}")
                continue
            post = job["machine"]["post"]
            scale = MM_PER_IN if post["units"] == "in" else 1.0
            bed = (job["machine"]["bed_mm"]["x"], job["machine"]["bed_mm"]["y"])
            want = out["toolpath"]["stats"]["cut_len_mm"] + mark_length(out["toolpath"])
            failures += judge(name, canon_calls(os.path.join(home, "canon.txt")), bed, scale, want)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f"{ran} programs run by rs274, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

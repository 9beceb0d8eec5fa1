#!/usr/bin/python3
"""One job down the main road through the program's own commands, judged by
tools no one here wrote. ezdxf draws four drawings (a flange of arcs with a
bore and bolt holes, R2018; an L bracket of lines with two holes, R12; a
plate with a slot and an engraved mark, R2018; a spline outline with a round
hole, R2018; a ring whose 92 mm hole leaves a slug that stands on the slats
once cut free, R2018); `torvane-dev road` imports them, arranges two copies
of each part, generates the sheets and saves their G-code, once each for the
built-in LinuxCNC plasma machine, the generic waterjet and the generic laser
(their presets without a lead-out, so that every cut ends on its kerf path
beside the part it has just freed) and the built-in LinuxCNC router; then a
full sheet of 17 copies each of the flange, the bracket and the ring (51
copies, arranged by a fixed step budget) for the plasma machine with its
lead-outs and for the waterjet without. Then:
every part of every drawing is placed or reported unplaced, never lost; the
placed outlines (shapely) keep their drawing's area, overlap no other and lie
inside the sheet less its margin; every G-code file runs through rs274 (its
own HOME per run) with no error; and rs274's canonical feed moves trace the
placed outlines grown (holes shrunk) by half the cut width: between the
first and the last point of a torch-on run that reach a contour, every point
lies within 0.06 mm of one (within half the cut width plus 0.05 mm where
the router's T-bones step into corners), and every placed outline has its
cut; every pierce lies at least its crater (the kerf on plasma, half of it
on a waterjet or a laser, the tool's radius on the router) from every other
copy's material; no rapid passes
over a copy whose outline is already cut (on the router, no rapid made in
the stock: its rapids above the stock pass clear), nor over the slug of a
hole 50 mm or more across once the hole is cut (the hole shrunk by half the
cut width; a rapid from or to a point inside it may run 10 mm in it); and
no leg of a way round (a rapid of more than one straight move between two
cuts) comes within the cut width of a copy or a slug cut before it, but
the ones its first leg leaves, or its last reaches, from within the cut
width. A drawing that cannot be read, a machine that does not exist and a
sheet smaller than every part each end the road with exit 1 and the error,
and leave the output folder unmade. Skipped (77) when ezdxf, shapely or
rs274 is missing, or the program lacks a command of the road.
Usage: road_rs274.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import bulge_arc, find_rs274, flatten_bulge_loop, report, run_rs274  # noqa: E402

try:
    import ezdxf
    from shapely.geometry import LineString, MultiLineString, Point, Polygon, box
    from shapely.ops import unary_union
except ImportError as e:
    print(f"{e.name} missing: skipped")
    sys.exit(77)

CALL = re.compile(r"^\s*\d+\s+N\S*\s+([A-Z_]+)\((.*)\)\s*$")
COPIES = 2
SHEET = (1200.0, 600.0)
# The full sheet: copies of each of its drawings, the sheet, the arrange's
# step budget.
FULL_COPIES = 17
FULL_SHEET = (1500.0, 1000.0)
FULL_STEPS = 3000
# A slug this wide or high stands on the slats once cut free.
SLUG_MM = 50.0
# How far a rapid from or to a point inside a slug may run in it.
SLUG_WAY_OUT_MM = 10.0


def circle_ring(cx, cy, r, n=180):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def write_drawings(folder):
    """The drawings and, per drawing, its part's expected area in mm²."""
    out = []
    # Flange: a square of 120 with corners rounded by 15 (bulges), a bore and
    # four bolt holes.
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    b = math.tan(math.pi / 8)
    msp.add_lwpolyline([(15, 0, 0, 0, 0), (105, 0, 0, 0, b), (120, 15, 0, 0, 0), (120, 105, 0, 0, b),
                        (105, 120, 0, 0, 0), (15, 120, 0, 0, b), (0, 105, 0, 0, 0), (0, 15, 0, 0, b)],
                       format="xyseb", close=True)
    msp.add_circle((60, 60), 20)
    for x, y in ((20, 20), (100, 20), (100, 100), (20, 100)):
        msp.add_circle((x, y), 5)
    path = os.path.join(folder, "flange.dxf")
    doc.saveas(path)
    area = 120 * 120 - (4 - math.pi) * 15 * 15 - math.pi * 20 ** 2 - 4 * math.pi * 25
    out.append((path, area))
    # L bracket of lines, R12, which states no units: drawn in inches, as
    # the importer reads such a file.
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    inch = 1 / 25.4
    pts = [(0, 0), (100, 0), (100, 25), (25, 25), (25, 70), (0, 70)]
    for a, c in zip(pts, pts[1:] + pts[:1]):
        msp.add_line((a[0] * inch, a[1] * inch), (c[0] * inch, c[1] * inch))
    msp.add_circle((12.5 * inch, 55 * inch), 5 * inch)
    msp.add_circle((85 * inch, 12.5 * inch), 5 * inch)
    path = os.path.join(folder, "bracket.dxf")
    doc.saveas(path)
    out.append((path, 100 * 25 + 25 * 45 - 2 * math.pi * 25))
    # A plate with a slot of lines and arcs, and an engraved mark.
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    doc.layers.add("MARK")
    msp = doc.modelspace()
    for a, c in (((0, 0), (140, 0)), ((140, 0), (140, 60)), ((140, 60), (0, 60)), ((0, 60), (0, 0))):
        msp.add_line(a, c)
    msp.add_line((40, 22), (100, 22))
    msp.add_line((100, 38), (40, 38))
    msp.add_arc((100, 30), 8, -90, 90)
    msp.add_arc((40, 30), 8, 90, 270)
    msp.add_line((10, 50), (30, 50), dxfattribs={"layer": "MARK"})
    path = os.path.join(folder, "slot.dxf")
    doc.saveas(path)
    out.append((path, 140 * 60 - (60 * 16 + math.pi * 64)))
    # A closed spline outline with a round hole.
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    control = [(0, 40), (20, -10), (100, 0), (130, 60), (70, 100), (10, 90), (0, 40)]
    spline = msp.add_open_spline(control, degree=3)
    msp.add_circle((60, 45), 10)
    path = os.path.join(folder, "blob.dxf")
    doc.saveas(path)
    curve = [tuple(v)[:2] for v in spline.construction_tool().flattening(0.01)]
    out.append((path, Polygon(curve).area - math.pi * 100))
    # A ring of 100 mm with a 92 mm hole: a thin band round a slug.
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    msp.add_circle((50, 50), 50)
    msp.add_circle((50, 50), 46)
    path = os.path.join(folder, "ring.dxf")
    doc.saveas(path)
    out.append((path, math.pi * (50 ** 2 - 46 ** 2)))
    return out


def flatten_open(verts, tol=0.005):
    """The points of an open polyline with its arcs replaced by chords."""
    pts = []
    for a, b in zip(verts, verts[1:]):
        pts.append((a[0], a[1]))
        if abs(a[2]) > 1e-8:
            (cx, cy), r, t0, sweep = bulge_arc(a, b, a[2])
            n = max(2, int(math.ceil(abs(sweep) / (2 * math.acos(max(-1.0, 1 - tol / r))))))
            pts += [(cx + r * math.cos(t0 + sweep * k / n), cy + r * math.sin(t0 + sweep * k / n)) for k in range(1, n)]
    pts.append((verts[-1][0], verts[-1][1]))
    return pts


def loop_polygon(verts):
    return Polygon(flatten_bulge_loop(verts, 0.005))


def copy_polygon(copy):
    return Polygon(flatten_bulge_loop(copy["outline"], 0.005),
                   [flatten_bulge_loop(h, 0.005) for h in copy["holes"]])


def canon_moves(path, scale=1.0):
    """rs274's canonical moves: the torch-on runs of feed moves, each a list
    of sampled XY points, and the rapids, each (from, to, z, runs before it)
    with its XY ends and the height it travels at; in mm, rs274's program
    units times `scale`."""
    runs, run, here, traverses = [], [], None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = CALL.match(line)
            if not m or m.group(1) not in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED", "ARC_FEED"):
                continue
            name, v = m.group(1), [float(x) * scale for x in m.group(2).split(",")]
            if name == "ARC_FEED":
                v[4] /= scale  # the turn is a count
            if name == "STRAIGHT_TRAVERSE":
                if len(run) > 1:
                    runs.append(run)
                if here is not None and (v[0], v[1]) != here:
                    traverses.append((here, (v[0], v[1]), v[2], len(runs)))
                run, here = [], (v[0], v[1])
            elif name == "STRAIGHT_FEED":
                to = (v[0], v[1])
                if here is not None:
                    if not run:
                        run.append(here)
                    n = max(1, int(math.hypot(to[0] - here[0], to[1] - here[1]) / 0.5))
                    run += [(here[0] + (to[0] - here[0]) * k / n, here[1] + (to[1] - here[1]) * k / n)
                            for k in range(1, n + 1)]
                here = to
            elif name == "ARC_FEED":
                to, c, turn = (v[0], v[1]), (v[2], v[3]), int(v[4])
                if here is not None:
                    if not run:
                        run.append(here)
                    a0 = math.atan2(here[1] - c[1], here[0] - c[0])
                    a1 = math.atan2(to[1] - c[1], to[0] - c[0])
                    sweep = a1 - a0
                    if turn > 0:
                        while sweep <= 1e-12:
                            sweep += 2 * math.pi
                        sweep += 2 * math.pi * (turn - 1)
                    else:
                        while sweep >= -1e-12:
                            sweep -= 2 * math.pi
                        sweep -= 2 * math.pi * (abs(turn) - 1)
                    r = math.hypot(here[0] - c[0], here[1] - c[1])
                    n = max(2, int(abs(sweep) * r / 0.5))
                    run += [(c[0] + r * math.cos(a0 + sweep * k / n), c[1] + r * math.sin(a0 + sweep * k / n))
                            for k in range(1, n + 1)]
                here = to
    if len(run) > 1:
        runs.append(run)
    return runs, traverses


def run_owner(points, polys, targets, tol):
    """The copy a torch-on run cuts (the one whose outline or holes lie
    nearest the middle of its cut) and that middle; None for a run that
    reaches no contour."""
    on = [p for p in points if targets.distance(Point(p)) <= tol]
    if not on:
        return None
    mid = Point(on[len(on) // 2])
    return min(range(len(polys)), key=lambda k: polys[k].boundary.distance(mid)), mid


def pierce_damage(name, file, runs, copies, targets, tol, crater):
    """Every pierce (the first point of a torch-on run) at least the crater
    radius from the material of every copy but the one its run cuts: the
    copy whose outline or holes lie nearest the run's cut. Gives the
    failures and the number of pierces judged."""
    failures = []
    polys = [copy_polygon(c) for c in copies]
    judged = 0
    for points in runs:
        owner = run_owner(points, polys, targets, tol)
        if owner is None:
            continue
        own = owner[0]
        judged += 1
        pierce = Point(points[0])
        for k, poly in enumerate(polys):
            if k != own and poly.distance(pierce) < crater - 1e-3:
                failures.append(f"{name}: {file}: the pierce at ({pierce.x:.3f}, {pierce.y:.3f}) lies "
                                f"{poly.distance(pierce):.3f} mm from copy {copies[k]['instance']}, inside the "
                                f"{crater:g} mm crater")
    return failures, judged


def travel_over_cut_parts(name, file, runs, traverses, copies, targets, tol, width, below):
    """Every rapid against the copies already cut: a copy counts as cut once
    a torch-on run has traced its outline (grown by half the cut width) for
    the last time (a laser's later passes trace it again), and
    a rapid may not pass over its inside (its outline shrunk by 0.01 mm, so
    a rapid along the edge or the flattening of an arc is no crossing), nor
    a copy that holds neither of its ends. With `below` only the rapids made
    below that height count: a router travels above the stock. Gives the
    failures, the number of rapids judged and the number of rapids."""
    failures = []
    polys = [copy_polygon(c) for c in copies]
    solid = [loop_polygon(c["outline"]) for c in copies]
    inside = [p.buffer(-0.01) for p in solid]
    rings = [p.buffer(width / 2, resolution=64).exterior for p in solid]
    cut_after = {}  # copy -> the number of runs once its outline is traced
    for k, points in enumerate(runs):
        owner = run_owner(points, polys, targets, tol)
        if owner is not None and rings[owner[0]].distance(owner[1]) <= tol:
            cut_after[owner[0]] = k + 1
    judged = 0
    for a, b, z, done in traverses:
        if below is not None and z >= below:
            continue
        judged += 1
        move = LineString([a, b])
        for k, after in cut_after.items():
            if after > done or solid[k].contains(Point(a)) or solid[k].contains(Point(b)):
                continue
            if move.intersects(inside[k]):
                failures.append(f"{name}: {file}: the rapid from ({a[0]:.3f}, {a[1]:.3f}) to ({b[0]:.3f}, "
                                f"{b[1]:.3f}) passes over copy {copies[k]['instance']}, already cut")
    return failures, judged, len(traverses)


def slug_regions(copies, width):
    """The slugs a hole frees: each hole at least SLUG_MM across, by the
    hole shrunk by half the cut width, where its cut runs."""
    out = []
    for c in copies:
        for h in c["holes"]:
            hole = loop_polygon(h)
            x0, y0, x1, y1 = hole.bounds
            if max(x1 - x0, y1 - y0) < SLUG_MM:
                continue
            slug = hole.buffer(-width / 2, resolution=64)
            out += list(getattr(slug, "geoms", [slug])) if not slug.is_empty else []
    return out


def cut_regions(runs, copies, targets, tol, width):
    """What the program cuts free, each as (polygon, what, runs done once
    it is free): a copy once a torch-on run traced its outline (grown by
    half the cut width) for the last time, a slug once one traced its edge."""
    polys = [copy_polygon(c) for c in copies]
    parts = [loop_polygon(c["outline"]) for c in copies]
    rings = [p.buffer(width / 2, resolution=64).exterior for p in parts]
    slugs = slug_regions(copies, width)
    after = {}
    for k, points in enumerate(runs):
        owner = run_owner(points, polys, targets, tol)
        if owner is None:
            continue
        if rings[owner[0]].distance(owner[1]) <= tol:
            after[("copy", owner[0])] = k + 1
        for s, slug in enumerate(slugs):
            if slug.exterior.distance(owner[1]) <= tol:
                after[("slug", s)] = k + 1
    out = []
    for (kind, i), done in after.items():
        if kind == "copy":
            out.append((parts[i], f"copy {copies[i]['instance']}", done))
        else:
            out.append((slugs[i], f"a slug at ({slugs[i].centroid.x:.1f}, {slugs[i].centroid.y:.1f})", done))
    return out


def travel_over_slugs(name, file, traverses, regions, below):
    """Every rapid against the slugs cut free before it: none may pass over
    one's inside, but for the way out of (or into) a slug that holds its end,
    SLUG_WAY_OUT_MM at most."""
    failures = []
    for a, b, z, done in traverses:
        if below is not None and z >= below:
            continue
        move = LineString([a, b])
        for poly, what, after in regions:
            if not what.startswith("a slug") or after > done:
                continue
            over = move.intersection(poly.buffer(-0.01)).length
            allowed = SLUG_WAY_OUT_MM * (poly.contains(Point(a)) + poly.contains(Point(b)))
            if over > allowed + 0.05:
                failures.append(f"{name}: {file}: the rapid from ({a[0]:.3f}, {a[1]:.3f}) to ({b[0]:.3f}, "
                                f"{b[1]:.3f}) runs {over:.1f} mm over {what}, already cut")
    return failures


def legs_near_cut(name, file, traverses, regions, width, below):
    """Every leg of a way round (a run of more than one rapid between two
    cuts) at least the cut width off each copy and slug cut before it, but
    those its first leg leaves, or its last reaches, from within the cut
    width. Gives the failures and the number of legs judged."""
    failures = []
    chains = {}
    for a, b, z, done in traverses:
        if below is None or z < below:
            chains.setdefault(done, []).append((a, b))
    judged = 0
    for done, chain in chains.items():
        if len(chain) < 2:
            continue
        first, last = Point(chain[0][0]), Point(chain[-1][1])
        for li, (a, b) in enumerate(chain):
            judged += 1
            leg = LineString([a, b])
            for poly, what, after in regions:
                if after > done:
                    continue
                if (li == 0 and poly.distance(first) < width) or (li == len(chain) - 1 and poly.distance(last) < width):
                    continue
                least = width
                near = leg.distance(poly)
                if near < least - 0.01:
                    failures.append(f"{name}: {file}: a leg of a way round from ({a[0]:.3f}, {a[1]:.3f}) to "
                                    f"({b[0]:.3f}, {b[1]:.3f}) passes {near:.3f} mm from {what}, already cut")
    return failures, judged


def judge_road(name, process, out, areas, width, relief, margin, root, work, copies=COPIES, sheet=SHEET):
    failures = []
    parts = [p for d in out["drawings"] for p in d["parts"]]
    for d, (_, area) in zip(out["drawings"], areas):
        if len(d["parts"]) != 1:
            failures.append(f"{name}: {d['file']} gave {len(d['parts'])} parts, expected 1")
    placed = {c["instance"]: c for s in out["sheet_results"] for c in s["copies"]}
    if len(placed) + len(out["unplaced"]) != copies * len(parts) or set(placed) & set(out["unplaced"]):
        failures.append(f"{name}: {len(placed)} placed and {len(out['unplaced'])} unplaced of "
                        f"{copies * len(parts)} copies")
    area_of = {p["id"]: a for d, (_, a) in zip(out["drawings"], areas) for p in d["parts"]}
    usable = box(margin, margin, sheet[0] - margin, sheet[1] - margin).buffer(1e-3)
    for s in out["sheet_results"]:
        polys = [(c, copy_polygon(c)) for c in s["copies"]]
        for c, p in polys:
            want = area_of[c["part"]]
            if abs(p.area - want) > 2e-3 * want:
                failures.append(f"{name}: a placed {c['part']} has area {p.area:.2f}, its drawing {want:.2f}")
            if not usable.contains(p):
                failures.append(f"{name}: sheet {s['index'] + 1}: copy {c['instance']} leaves the sheet's margin")
        for i in range(len(polys)):
            for j in range(i + 1, len(polys)):
                overlap = polys[i][1].intersection(polys[j][1]).area
                if overlap > 1e-3:
                    failures.append(f"{name}: sheet {s['index'] + 1}: two copies overlap by {overlap:.4f} mm²")
    files = sorted(f for f in os.listdir(out["dir"]) if not f.endswith(".tmp"))
    if len(files) != len(out["sheet_results"]):
        failures.append(f"{name}: {len(files)} files for {len(out['sheet_results'])} sheets: {files}")
        return failures
    # A router's T-bones step off the path by up to the tool's radius; a torch
    # follows the kerf-offset outline itself.
    tol = width / 2 + 0.05 if relief else 0.06
    for s in out["sheet_results"]:
        program = os.path.join(out["dir"], s["file"])
        home = tempfile.mkdtemp(dir=work)
        run = run_rs274(shutil.which("rs274"), root, program, home)
        errors = [line for line in run.stderr.splitlines() if "error" in line.lower()]
        if run.returncode != 0 or errors:
            failures.append(f"{name}: {s['file']}: rs274 exit {run.returncode}: {run.stderr.strip()[-300:]}")
            continue
        rings, marks = [], []
        for c in s["copies"]:
            grown = loop_polygon(c["outline"]).buffer(width / 2, resolution=64)
            rings.append(grown.exterior)
            for h in c["holes"]:
                shrunk = loop_polygon(h).buffer(-width / 2, resolution=64)
                if not shrunk.is_empty:
                    rings += [g.exterior for g in getattr(shrunk, "geoms", [shrunk])]
            marks += [LineString(flatten_open(m)) for m in c["marks"] if len(m) > 1]
        targets = unary_union(rings + marks)
        with open(program, encoding="utf-8", errors="replace") as f:
            inches = any(line.strip().upper().startswith("G20") for line in f)
        runs, traverses = canon_moves(os.path.join(home, "canon.txt"), 25.4 if inches else 1.0)
        traced = []
        for points in runs:
            near = [targets.distance(Point(p)) <= tol for p in points]
            if not any(near):
                continue
            first, last = near.index(True), len(near) - 1 - near[::-1].index(True)
            far = [points[k] for k in range(first, last + 1) if not near[k]]
            if far:
                failures.append(f"{name}: {s['file']}: a cut passes {far[0]}, off every kerf-offset outline")
            traced.append(LineString(points[first:last + 1]))
        damaged, pierces = pierce_damage(name, s["file"], runs, s["copies"], targets, tol,
                                         width if process == "Plasma" else width / 2)
        # A torch, a jet or a laser head travels just above the plate, where a
        # copy cut free can tip up into it; a router's rapids above the stock
        # pass clear.
        above = 0.0 if process == "Mill" else None
        over, judged, rapids = travel_over_cut_parts(name, s["file"], runs, traverses, s["copies"], targets, tol,
                                                     width, above)
        regions = cut_regions(runs, s["copies"], targets, tol, width)
        over_slugs = travel_over_slugs(name, s["file"], traverses, regions, above)
        near, legs = legs_near_cut(name, s["file"], traverses, regions, width, above)
        failures += damaged + over + over_slugs + near
        where = "" if above is None else f" ({judged} of {rapids} in the stock)"
        print(f"{name}: {s['file']}: {len(damaged)} of {pierces} pierces inside a crater, "
              f"{len(over)} of {judged} rapids{where} over a copy already cut, {len(over_slugs)} over a slug, "
              f"{len(near)} of {legs} legs of ways round within {width:g} mm of what is cut")
        cuts = MultiLineString(traced) if traced else None
        for c in s["copies"]:
            ring = loop_polygon(c["outline"]).buffer(width / 2, resolution=64).exterior
            samples = [ring.interpolate(k / 24, normalized=True) for k in range(24)]
            if cuts is None or max(cuts.distance(q) for q in samples) > tol:
                failures.append(f"{name}: {s['file']}: copy {c['instance']}'s outline is not cut all round")
    return failures


def main():
    dev, root = sys.argv[1], sys.argv[2]
    if find_rs274() is None:
        return 77
    presets = os.path.join(root, "core", "tests", "data", "presets")
    roads = [("plasma", "linuxcnc-qtplasmac", "plasma-6mm.json", None), ("waterjet", "generic-waterjet", "waterjet-20mm.json", None),
             ("laser", "generic-laser", "laser-2mm.json", None), ("router", "linuxcnc-mill", "mill-18mm.json", None),
             ("plasma full sheet", "linuxcnc-qtplasmac", "plasma-6mm.json", ("flange", "bracket", "ring")),
             ("waterjet full sheet", "generic-waterjet", "waterjet-20mm.json", ("flange", "bracket", "ring"))]
    failures = []
    env = dict(os.environ)
    env.pop("TORVANE_DATA_DIR", None)  # each road on a fresh data folder
    work = tempfile.mkdtemp(prefix="road_rs274_")
    try:
        drawings = write_drawings(work)
        for name, machine, preset_file, full in roads:
            with open(os.path.join(presets, preset_file), encoding="utf-8") as f:
                preset = json.load(f)
            mill = preset["mill"] if preset["process"] == "Mill" else None
            width = mill["tool_diameter_mm"] if mill else preset["kerf_mm"]
            folder = os.path.join(work, name.replace(" ", "-"))
            used = [(p, a) for p, a in drawings if not full or os.path.basename(p)[:-4] in full]
            copies, sheet = (FULL_COPIES, FULL_SHEET) if full else (COPIES, SHEET)
            budget = ["--steps", str(FULL_STEPS)] if full else ["--seconds", "2"]
            cmd = [dev, "road"] + [p for p, _ in used] + [
                "--machine", machine, "--preset", os.path.join(presets, preset_file),
                "--sheet", f"{sheet[0]:g}x{sheet[1]:g}", "--copies", str(copies)] + budget + ["--out", folder]
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=300, env=env)
            try:
                out = json.loads(r.stdout)
            except json.JSONDecodeError:
                failures.append(f"{name}: road exit {r.returncode}: {r.stderr.strip()[-300:]}")
                continue
            if out.get("error", {}).get("kind") == "missing":
                print(f"the program has no {out['error']['step']} command yet: skipped")
                return 77
            if r.returncode != 0 or "error" in out:
                failures.append(f"{name}: road exit {r.returncode}: {out.get('error')}")
                continue
            out["dir"] = folder
            if preset["process"] in ("Waterjet", "Laser") and preset.get("lead_out") is not None:
                failures.append(f"{name}: the preset has a lead-out; the road no longer tests rapids from the kerf path")
            failures += judge_road(name, preset["process"], out, used, width, bool(mill and mill.get("dogbones")),
                                   preset.get("edge_margin_mm", 0.0), root, work, copies, sheet)
            print(f"{name}: {out['copies']['placed']} copies placed on {out['sheets']} sheet(s), "
                  f"{out['copies']['unplaced']} unplaced")
        # A drawing that cannot be read, a machine that does not exist and a
        # sheet smaller than every part: exit 1 with the error, DIR untouched.
        bad = os.path.join(work, "broken.dxf")
        with open(bad, "w", encoding="ascii") as f:
            f.write("this is no drawing\n")
        good = [p for p, _ in drawings]
        plasma = os.path.join(presets, "plasma-6mm.json")
        for what, paths, machine, sheet, step in (
                ("an unreadable drawing", [bad], "linuxcnc-qtplasmac", "1200x600", "import"),
                ("an unknown machine", good, "no-such-machine", "1200x600", "machine"),
                ("a sheet smaller than every part", good, "linuxcnc-qtplasmac", "40x40", "generate")):
            folder = os.path.join(work, "refused")
            r = subprocess.run([dev, "road"] + paths + ["--machine", machine, "--preset", plasma, "--sheet", sheet,
                                                        "--seconds", "1", "--out", folder],
                               capture_output=True, text=True, timeout=120, env=env)
            error = json.loads(r.stdout).get("error", {}) if r.stdout.strip() else {}
            if r.returncode != 1 or error.get("step") != step or not error.get("message"):
                failures.append(f"{what}: exit {r.returncode}, error {error}, expected exit 1 at {step}")
            if os.path.exists(folder):
                failures.append(f"{what}: the output folder was made")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f"{len(roads)} roads, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

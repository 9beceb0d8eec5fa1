#!/usr/bin/python3
"""A shop's multi-sheet job down the main road, judged by shapely. ezdxf
draws the 53 parts of tools/make_shop_job.py (discs, flanges, rings with
large bores, levers, brackets, gussets, slotted and rounded plates, nearly
all with holes); `torvane-dev road` imports them, arranges 4 copies of each
(212 copies, about 1.3 sheets by area) on 1250 x 2500 sheets with the plasma
6 mm preset, generates the sheets and saves their G-code. The arrange runs
by a step budget (a fixed amount of the nester's work, with the page's
default of 5 s only scaling its rules), so that the layout judged is the
same on every run and machine, however busy; how the nester does against
the clock is the benchmark nest_shop_bench's. Then: the road ends without an error; every copy is
placed; the placed outlines keep their drawing's area, lie inside the
sheet less the preset's edge margin, and overlap no other copy's material
(a copy inside another's hole is fine: the hole is no material) and keep the
preset's part spacing from it; and the copies use at most
ceil(1.3 x the area bound) sheets, the area bound being the copies' part
area over one sheet's usable area. Skipped (77) when ezdxf or shapely is
missing, or the program lacks a command of the road.
Usage: nest_shop_job.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from check_support import flatten_bulge_loop, report  # noqa: E402

try:
    from shapely.geometry import Polygon, box
    from shapely.strtree import STRtree
    from make_shop_job import write_shop_job  # noqa: E402  (needs ezdxf)
except ImportError as e:
    print(f"{e.name} missing: skipped")
    sys.exit(77)

COPIES = 4
SHEET = (1250.0, 2500.0)
SECONDS = 5
STEPS = 4800


def copy_polygon(copy):
    return Polygon(flatten_bulge_loop(copy["outline"], 0.005),
                   [flatten_bulge_loop(h, 0.005) for h in copy["holes"]])


def judge(out, areas, margin, spacing):
    failures = []
    placed, unplaced = out["copies"]["placed"], out["copies"]["unplaced"]
    if unplaced:
        failures.append(f"{unplaced} of {placed + unplaced} copies unplaced")
    usable = (SHEET[0] - 2 * margin) * (SHEET[1] - 2 * margin)
    bound = COPIES * sum(areas) / usable
    allowed = math.ceil(1.3 * bound)
    if out["sheets"] > allowed:
        failures.append(f"{out['sheets']} sheets used, at most {allowed} allowed (area bound {bound:.3f})")
    inside = box(margin, margin, SHEET[0] - margin, SHEET[1] - margin).buffer(1e-3)
    by_part = {}
    for d, area in zip(out["drawings"], areas):
        for p in d["parts"]:
            by_part[p["id"]] = area
    for s in out["sheet_results"]:
        polys = []
        for c in s["copies"]:
            poly = copy_polygon(c)
            want = by_part.get(c["part"])
            if want is not None and abs(poly.area - want) > 1e-3 * want + 0.5:
                failures.append(f"sheet {s['index']}: copy {c['instance']} has area {poly.area:.1f}, drawn {want:.1f}")
            if not inside.contains(poly):
                failures.append(f"sheet {s['index']}: copy {c['instance']} leaves the usable area")
            polys.append(poly)
        tree = STRtree(polys)
        index = {id(p): i for i, p in enumerate(polys)}
        for i, p in enumerate(polys):
            for j in tree.query(p.buffer(spacing)):
                # shapely 2 answers indices, shapely 1 the geometries
                j = index[id(j)] if hasattr(j, "geom_type") else int(j)
                if j <= i:
                    continue
                q = polys[j]
                if p.intersection(q).area > 1e-3:
                    failures.append(f"sheet {s['index']}: copies {s['copies'][i]['instance']} and "
                                    f"{s['copies'][j]['instance']} overlap")
                elif p.distance(q) < spacing - 0.05:
                    failures.append(f"sheet {s['index']}: copies {s['copies'][i]['instance']} and "
                                    f"{s['copies'][j]['instance']} are {p.distance(q):.3f} mm apart")
    return failures, bound


def main():
    dev, root = sys.argv[1], sys.argv[2]
    preset_path = os.path.join(root, "core", "tests", "data", "presets", "plasma-6mm.json")
    with open(preset_path, encoding="utf-8") as f:
        preset = json.load(f)
    env = dict(os.environ)
    env.pop("TORVANE_DATA_DIR", None)
    work = tempfile.mkdtemp(prefix="nest_shop_job_")
    try:
        drawings = write_shop_job(os.path.join(work, "drawings"))
        cmd = [dev, "road"] + [p for p, _ in drawings] + [
            "--machine", "linuxcnc-qtplasmac", "--preset", preset_path,
            "--sheet", f"{SHEET[0]:g}x{SHEET[1]:g}", "--copies", str(COPIES), "--seconds", str(SECONDS),
            "--steps", str(STEPS),
            "--out", os.path.join(work, "out")]
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=600, env=env)
        try:
            out = json.loads(r.stdout)
        except json.JSONDecodeError:
            return report([f"road exit {r.returncode}: {r.stderr.strip()[-300:]}"], "")
        if out.get("error", {}).get("kind") == "missing":
            print(f"the program has no {out['error']['step']} command yet: skipped")
            return 77
        if r.returncode != 0 or "error" in out:
            return report([f"road exit {r.returncode}: {out.get('error')}"], "")
        failures, bound = judge(out, [a for _, a in drawings], preset["edge_margin_mm"], preset["part_spacing_mm"])
        warning = out["arrange"]["warning"]
        return report(failures, f"{out['copies']['placed']} copies of {len(drawings)} parts placed on "
                                f"{out['sheets']} sheet(s), area bound {bound:.3f}, arrange "
                                f"{out['steps']['arrange_s']:.1f} s" + (f", warning: {warning}" if warning else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the outlines the cut-record commands keep of a job's copies with
shapely. An asymmetric L part (straight sides) and a D part (one arc side),
each with plain and mirrored copies on two sheets, on the corpus plasma
machine with an arc and a line lead-in, go through `torvane-dev cut-outlines`.
For every copy:
- its footprint is given about the centre of its box;
- its recorded outline, grown by 0.1 mm, contains the footprint and the hull
  of that copy's own lead-in points;
- its recorded outline lies within 0.1 mm of the footprint widened by its own
  lead-in hull (the union when that is one outline, else the hull of both),
  so it carries no other shape's lead-in;
- one shape per part and mirroring on each sheet, shared by its copies.
The fixture must show that the plain and the mirrored lead-in of a part reach
out to different places, so that a mix-up of the two is seen.
Usage: cut_outlines_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import os
import subprocess
import sys

try:
    from shapely.geometry import MultiPoint, Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate_rs274 import load, part, uuid  # noqa: E402

TOLERANCE = 0.1 + 1e-6  # arcs of the recorded outline are flattened within 0.1 mm
L_VERTS = [(0, 0, 0), (120, 0, 0), (120, 25, 0), (30, 25, 0), (30, 80, 0), (0, 80, 0)]
D_VERTS = [(0, 0, 0), (80, 0, 0.4), (80, 60, 0), (0, 60, 0)]


def polygon(flat):
    return Polygon(list(zip(flat[0::2], flat[1::2])))


def points(flat):
    return list(zip(flat[0::2], flat[1::2]))


def widened(footprint, lead):
    """The footprint widened by the hull of its lead-in points."""
    if len(lead) < 3:
        return footprint
    hull = MultiPoint(lead).convex_hull
    if hull.geom_type != "Polygon":
        return footprint
    union = footprint.union(hull)
    if union.geom_type == "Polygon" and not union.interiors:
        return union
    return MultiPoint(list(footprint.exterior.coords) + lead).convex_hull


def job(root, lead_in):
    machine = load(root, "post", "tests", "data", "gcode_corpus", "torch-program.json")
    preset = load(root, "core", "tests", "data", "presets", "plasma-6mm.json")
    preset["bevel"] = []
    preset["lead_in"] = lead_in
    parts = [part(1, "L", L_VERTS), part(2, "D", D_VERTS)]
    copies = []
    n = 0
    for sheet in (0, 1):
        for p in parts:
            for mirrored in (False, False, True, True):
                n += 1
                copies.append({"id": uuid(2, n), "part_id": p["id"],
                               "placed": {"x_mm": 150.0 * n, "y_mm": 200.0 + 50 * sheet, "rotation_deg": 90.0 * n,
                                          "mirrored": mirrored, "sheet": sheet},
                               "locked": False, "mirrored": mirrored})
    cut_job = {"job_id": uuid(3, 1), "job_name": "check", "preset": preset,
               "sheet": {"w_mm": 3000.0, "l_mm": 1500.0, "label": None, "cut": []},
               "instances": copies, "starts": []}
    return {"machine": machine, "parts": parts, "job": cut_job}


def check_job(dev, data, label, failures):
    r = subprocess.run([dev, "cut-outlines", "run", "-"], input=json.dumps(data), capture_output=True, text=True,
                       timeout=60)
    if r.returncode != 0:
        failures.append(f"{label}: cut-outlines exit {r.returncode}: {r.stderr.strip()}")
        return
    out = json.loads(r.stdout)
    if "error" in out:
        failures.append(f"{label}: refused: {out['error']}")
        return
    kind_of = {c["id"]: (c["part_id"], c["mirrored"]) for c in data["job"]["instances"]}
    if len(out["copies"]) != len(kind_of):
        failures.append(f"{label}: {len(out['copies'])} copies shown of {len(kind_of)}")
    own_outline = {}
    lead_of = {}
    shapes_of = {}
    for c in out["copies"]:
        key = kind_of[c["copy"]]
        where = f"{label}: copy {c['copy']} ({'mirrored' if key[1] else 'plain'})"
        footprint = polygon(c["part"])
        minx, miny, maxx, maxy = footprint.bounds
        # Arcs come as chords within 0.001 mm, so a bound may fall that short.
        if abs(minx + maxx) > 2e-3 or abs(miny + maxy) > 2e-3:
            failures.append(f"{where}: footprint not about its box's centre {footprint.bounds}")
        lead = points(c["lead_in"])
        if len(lead) < 3:
            failures.append(f"{where}: {len(lead)} lead-in points")
            continue
        recorded = polygon(out["sheets"][c["sheet"]]["shapes"][c["shape"]]["outline"])
        if not recorded.is_valid:
            failures.append(f"{where}: the recorded outline is not a simple polygon")
            continue
        grown = recorded.buffer(TOLERANCE)
        if not grown.contains(footprint):
            failures.append(f"{where}: misses its footprint by {footprint.difference(grown).area:.4f} mm2")
        hull = MultiPoint(lead).convex_hull
        if not grown.contains(hull):
            failures.append(f"{where}: misses its own lead-in hull by {hull.difference(grown).area:.4f} mm2")
        want = widened(footprint, lead)
        if not want.buffer(TOLERANCE).contains(recorded):
            failures.append(f"{where}: reaches {recorded.difference(want.buffer(TOLERANCE)).area:.4f} mm2 "
                            "beyond its footprint and its own lead-in")
        own_outline[key] = want
        lead_of[key] = hull
        shapes_of.setdefault((c["sheet"], c["shape"]), set()).add(key)
    for (sheet, shape), keys in sorted(shapes_of.items()):
        if len(keys) != 1:
            failures.append(f"{label}: sheet {sheet} shape {shape} stands for {sorted(keys)}")
    for s, layout in enumerate(out["sheets"]):
        held = {k for (sheet, _), keys in shapes_of.items() if sheet == s for k in keys}
        if len(layout["shapes"]) != len(held):
            failures.append(f"{label}: sheet {s} has {len(layout['shapes'])} shapes for {len(held)} kinds")
    # The fixture's teeth: somewhere a mirrored shape's lead-in reaches out of
    # the plain outline (or the other way round).
    if not any(lead_of[(p, not m)].difference(own_outline[(p, m)].buffer(0.5)).area > 1.0
               for (p, m) in own_outline if (p, not m) in lead_of):
        failures.append(f"{label}: the plain and mirrored lead-ins cover the same places; the check cannot "
                        "tell them apart")


def main():
    dev, root = sys.argv[1], sys.argv[2]
    failures = []
    for label, lead_in in (("arc lead-in", {"kind": "Arc", "length_mm": 5.0, "radius_mm": 2.0}),
                           ("line lead-in", {"kind": "Line", "length_mm": 8.0, "radius_mm": 0.0})):
        check_job(dev, job(root, lead_in), label, failures)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Judges the program's mark_unavailable and stock_piece commands with
shapely on random pieces (20 pieces, some cut before with turned polygon
shapes, 3 to 6 areas each, reaching past the edges, wholly off, or thinner
than half a millimetre once clipped): an area is refused exactly when its
part on the piece is under 0.5 mm either way (or the piece was used up by an
earlier area); every recorded unusable area is the area clipped to the piece
and lies inside it; every job cut's outline is its shape turned about its
origin and moved to the copy's place; the sheet's cut outlines are those of
the cuts, copy by copy.

Usage: stock_item_shapely.py <torvane-dev> <source-root>; exit 77 without
shapely.
"""
import json
import math
import random
import subprocess
import sys
import tempfile
import uuid

try:
    from shapely import affinity
    from shapely.geometry import Polygon, box
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

PIECES = 20
AREA = 1e-6  # mm^2 of difference between two outlines that agree
EDGE = 1e-9
WHEN = "2025-03-01T10:15:30Z"
USED_UP = "was already used up or scrapped"
OFF_PIECE = "The area isn't on "


def item(rng, n):
    return {"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "label": "S-%04d" % n, "kind": "sheet",
            "material": "Mild steel", "thickness_mm": 6.0, "w_mm": rng.choice([300.0, 1220.0, 1525.5, 3000.0]),
            "l_mm": rng.choice([400.0, 2440.0, 3048.25]), "location": "", "status": "in_stock", "parent": None,
            "notes": "", "created": WHEN, "updated": WHEN, "rev": 1, "deleted": False}


def shape(rng, name):
    # A star-ish polygon about its own origin, as cut records keep shapes.
    n = rng.randint(3, 9)
    r = rng.uniform(10, 120)
    pts = []
    for k in range(n):
        a = 6.283185307179586 * k / n
        f = rng.uniform(0.4, 1.0)
        pts += [r * f * math.cos(a), r * f * math.sin(a)]
    return {"name": name, "outline": pts}


def job_cut(rng, piece):
    shapes = [shape(rng, "Part %d" % i) for i in range(rng.randint(1, 3))]
    copies = [{"shape": rng.randrange(len(shapes)), "x_mm": rng.uniform(0, piece["w_mm"]),
               "y_mm": rng.uniform(0, piece["l_mm"]), "rotation_deg": rng.choice([0.0, 90.0, 33.5, -120.0])}
              for _ in range(rng.randint(1, 5))]
    return {"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
            "job_id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "job_name": "Job",
            "sheet_index": 0, "sheet_count": 1, "stock": piece["id"], "stock_label": piece["label"],
            "preset_name": "Mild 6", "material": "Mild steel", "thickness_mm": 6.0, "parts": [], "partial": False,
            "remnants": [], "layout": {"shapes": shapes, "copies": copies}, "batch": None, "created": WHEN,
            "updated": WHEN, "rev": 1, "deleted": False}


def area(rng, piece):
    w, l = piece["w_mm"], piece["l_mm"]
    kind = rng.choice(["inside", "past", "off", "thin", "thin"])
    x0, y0 = rng.uniform(-50, w), rng.uniform(-50, l)
    if kind == "inside":
        x0, y0 = rng.uniform(0, w - 60), rng.uniform(0, l - 60)
        return [x0, y0, x0 + rng.uniform(0.5, 50), y0 + rng.uniform(0.5, 50)]
    if kind == "past":
        return [x0, y0, x0 + rng.uniform(1, 400), y0 + rng.uniform(1, 400)]
    if kind == "off":
        return [w + rng.uniform(0, 20), y0, w + rng.uniform(30, 60), y0 + 10]
    # Thin once clipped: the part on the piece is 0.3 to 0.7 mm wide.
    side = rng.uniform(0.3, 0.7)
    return [w - side, y0, w + 25, y0 + 30] if rng.random() < 0.5 else [x0, l - side, x0 + 30, l + 25]


def polygon(flat):
    return Polygon(list(zip(flat[0::2], flat[1::2])))


def same(a, b):
    return a.symmetric_difference(b).area <= AREA


def main():
    dev = sys.argv[1]
    rng = random.Random(20261216)
    items = [item(rng, n + 1) for n in range(PIECES)]
    history = [job_cut(rng, p) for p in items if rng.random() < 0.4]
    inventory = {"schema": 3, "next_sheet": PIECES + 1, "next_remnant": 1, "items": items, "history": history}
    marks = [{"piece": p["id"], "area": a} for p in items for a in (area(rng, p) for _ in range(rng.randint(3, 6)))]
    marks = [{"piece": m["piece"], "area": [m["area"][0:2], m["area"][2:4]]} for m in marks]
    by_id = {p["id"]: p for p in items}
    faults = []
    with tempfile.TemporaryDirectory() as data:
        with open(data + "/stock.json", "w") as f:
            json.dump(inventory, f)
        run = subprocess.run([dev, "stock-piece", data, "-"], input=json.dumps({"marks": marks}),
                             capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    got = json.loads(run.stdout)
    accepted = {p["id"]: [] for p in items}
    for m, refusal in zip(marks, got["marks"]):
        p = by_id[m["piece"]]
        (x0, y0), (x1, y1) = m["area"]
        clip = box(x0, y0, x1, y1).intersection(box(0, 0, p["w_mm"], p["l_mm"]))
        cx0, cy0, cx1, cy1 = clip.bounds if not clip.is_empty else (0, 0, 0, 0)
        fits = cx1 - cx0 >= 0.5 and cy1 - cy0 >= 0.5
        if refusal is None:
            if not fits:
                faults.append("area %s on %s accepted though %g x %g on the piece" % (m["area"], p["label"],
                                                                                  cx1 - cx0, cy1 - cy0))
            accepted[p["id"]].append(clip)
        elif refusal.startswith(OFF_PIECE):
            if fits:
                faults.append("area %s on %s refused though %g x %g on the piece" % (m["area"], p["label"],
                                                                                 cx1 - cx0, cy1 - cy0))
        elif USED_UP in refusal:
            if not accepted[p["id"]]:
                faults.append("%s used up before any area was set aside: %s" % (p["label"], refusal))
        else:
            faults.append("unexpected refusal %r" % refusal)
    cuts_of = {}
    for r in history:
        cuts_of.setdefault(r["stock"], []).append(r)
    for answer in got["pieces"]:
        p = by_id[answer["item"]["id"]]
        where = p["label"]
        piece_box = box(0, 0, p["w_mm"], p["l_mm"]).buffer(EDGE)
        jobs = [c for c in answer["cuts"] if not c["unavailable"]]
        areas = [c for c in answer["cuts"] if c["unavailable"]]
        if len(areas) != len(accepted[p["id"]]):
            faults.append("%s: %d unusable areas answered, %d accepted" % (where, len(areas), len(accepted[p["id"]])))
        for c, want in zip(areas, accepted[p["id"]]):
            if c["job_name"] != "Unavailable" or len(c["copies"]) != 1:
                faults.append("%s: unusable area record %s" % (where, c))
                continue
            outline = polygon(c["copies"][0]["outline"])
            if not piece_box.contains(outline):
                faults.append("%s: unusable area %s leaves the piece" % (where, outline.bounds))
            if not same(outline, want):
                faults.append("%s: unusable area %s, want the clipped %s" % (where, outline.bounds, want.bounds))
        for c, record in zip(jobs, cuts_of.get(p["id"], [])):
            layout = record["layout"]
            for k, copy in enumerate(layout["copies"]):
                shown = [x for x in c["copies"] if x["copy"] == k]
                want = affinity.translate(affinity.rotate(polygon(layout["shapes"][copy["shape"]]["outline"]),
                                                          copy["rotation_deg"], origin=(0, 0)),
                                          copy["x_mm"], copy["y_mm"])
                if len(shown) != 1 or not same(polygon(shown[0]["outline"]), want):
                    faults.append("%s: copy %d of cut %s placed wrongly" % (where, k, record["id"]))
        flat = [x["outline"] for c in answer["cuts"] for x in c["copies"]]
        if answer["sheet"].get("cut", []) != flat:
            faults.append("%s: the sheet's cut outlines are not the cuts' copies" % where)
    for f in faults[:20]:
        print(f, file=sys.stderr)
    checked = sum(1 for r in got["marks"] if r is None)
    print("%d areas, %d set aside, %d pieces answered, %d faults" % (len(marks), checked, len(got["pieces"]),
                                                                     len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

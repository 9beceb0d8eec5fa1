#!/usr/bin/python3
"""Judges the DXF reader with ezdxf on every entity fixture of the DXF
loader (R12, R2000, R2018, text and binary): each model-space entity the
reader converts, INSERTs expanded recursively, is turned into an ezdxf
path, mapped by ezdxf's own INSERT matrices (Insert.matrix44, one per copy
of Insert.multi_insert; composed as matrices, since a virtual INSERT cannot
carry the shear of a turned block inside an unevenly scaled one), scaled to
millimetres by $INSUNITS and flattened within 0.01 mm. Arcs are made of 16
Bezier pieces per quarter so that ezdxf's own arc approximation stays far
below the tolerance. Every sample of ezdxf's paths must lie within
0.02 mm of our polylines and every point of ours within 0.02 mm of ezdxf's
paths; the entities our report says were skipped, counted by type and
reason, must equal the counts taken from ezdxf's reading of the same file.
Usage: dxf_import_ezdxf.py TORVANE_DEV SOURCE_ROOT"""
import json
import os
import subprocess
import sys
from collections import Counter

try:
    import numpy as np
    import ezdxf
    from ezdxf import path as ezpath
    from ezdxf.math import Matrix44
except ImportError:
    print("ezdxf or numpy missing: skipped")
    sys.exit(77)

TOL = 0.02
NEAR = 1.0  # mm: how far around a tile of points segments are looked for first
TILES = 32  # tiles along each side of the points' box
FIXTURES = ["entities_r12", "entities_r2000", "entities_r2018"]
MM_PER_UNIT = {1: 25.4, 2: 304.8, 4: 1.0, 5: 10.0, 6: 1000.0, 8: 2.54e-5, 9: 0.0254,
               10: 914.4, 13: 0.001, 14: 100.0}
FALLBACK = 25.4  # the default options read a file without units as inches
IGNORED = {"dim", "text", "notes"}  # the default options' ignore list
CONVERTED = {"LINE", "ARC", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE", "SPLINE"}
# Types the raw passes leave to the model (top level, and inside blocks).
RAW_READ = {"ARC", "LINE", "INSERT", "CIRCLE", "VERTEX", "SEQEND", "SPLINE", "ELLIPSE",
            "POLYLINE", "LWPOLYLINE"}
RAW_READ_IN_BLOCK = RAW_READ | {"ATTDEF"}
BY_NAME = {"DIMENSION", "LEADER", "MTEXT", "POINT", "SOLID", "TEXT"}


def ignored(layer):
    return layer.strip().lower() in IGNORED


def flat(e):
    ex = e.dxf.get("extrusion", (0, 0, 1)) if e.dxf.hasattr("extrusion") else (0, 0, 1)
    x, y, z = ex
    n = (x * x + y * y + z * z) ** 0.5
    return n > 0 and (x * x + y * y) ** 0.5 / n <= 1e-6


def skip_reason(e):
    """The reason our reader gives for a converted kind it leaves out, or None."""
    t = e.dxftype()
    if t == "POLYLINE":
        if e.dxf.flags & (16 | 64):
            return " (mesh)"
        if e.dxf.flags & 8:
            return " (3D)"
    if t == "SPLINE":
        if len(e.control_points) == 0 and len(e.fit_points) < 2:
            return " (no control points)"
        zs = [p[2] for p in (e.control_points if len(e.control_points) else e.fit_points)]
        return None if max(abs(z - zs[0]) for z in zs) <= 0.01 else " (not flat in the XY plane)"
    if t in ("ARC", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE") and not flat(e):
        return " (not flat in the XY plane)"
    return None


def grid_copies(ins):
    rows = ins.dxf.get("row_count", 1) if ins.dxf.get("row_spacing", 0) != 0 else 1
    cols = ins.dxf.get("column_count", 1) if ins.dxf.get("column_spacing", 0) != 0 else 1
    return max(rows, 1) * max(cols, 1)


class Reading:
    def __init__(self, doc, binary, factor):
        self.doc = doc
        self.binary = binary
        self.factor = factor
        self.paths = []
        self.skips = Counter()

    def add_path(self, e, m):
        if e.dxftype() in ("LWPOLYLINE", "POLYLINE"):
            # Bulges become ezdxf LINE and ARC entities, so their arcs get
            # the same fine Bezier pieces as arcs drawn as ARC.
            pieces = list(e.virtual_entities())
        else:
            pieces = [e]
        pts = []
        for piece in pieces:
            p = ezpath.make_path(piece, segments=16).transform(m @ Matrix44.scale(self.factor))
            flat = [(v.x, v.y) for v in p.flattening(0.01)]
            if pts and flat and max(abs(pts[-1][0] - flat[0][0]), abs(pts[-1][1] - flat[0][1])) < 1e-9:
                flat = flat[1:]
            pts += flat
        if pts:
            self.paths.append(pts)

    def entity(self, e, m):
        t = e.dxftype()
        if t in CONVERTED:
            reason = skip_reason(e)
            if reason:
                self.skips[(t, reason)] += 1
            else:
                self.add_path(e, m)
        elif self.binary:
            self.skips[(t if t in BY_NAME else "other", "")] += 1

    def insert(self, ins, layer, parent):
        """Places a top-level or nested INSERT; the raw records of a text
        file are counted through the block definition, once per copy."""
        copies = list(ins.multi_insert()) if grid_copies(ins) > 1 else [ins]
        block = self.doc.blocks.get(ins.dxf.name)
        for copy in copies:
            m = copy.matrix44() @ parent
            for be in block:
                eff = layer if be.dxf.layer == "0" else be.dxf.layer
                if not self.binary and be.dxftype() not in RAW_READ_IN_BLOCK and not ignored(eff):
                    self.skips[(be.dxftype(), "")] += 1
                if ignored(eff) or be.dxf.get("invisible", 0):
                    continue
                if be.dxftype() == "INSERT":
                    self.insert(be, eff, m)
                else:
                    self.entity(be, m)

    def modelspace(self):
        for e in self.doc.modelspace():
            layer = e.dxf.layer
            if not self.binary and not ignored(layer):
                if e.dxftype() not in RAW_READ:
                    self.skips[(e.dxftype(), "")] += 1
                if e.dxftype() == "INSERT":
                    for a in e.attribs:
                        if not ignored(a.dxf.layer):
                            self.skips[("ATTRIB", "")] += 1
            if ignored(layer) or e.dxf.get("invisible", 0):
                continue
            if e.dxftype() == "INSERT":
                self.insert(e, layer, Matrix44())
            else:
                self.entity(e, Matrix44())


def parse_skips(issues):
    out = Counter()
    for m in issues:
        if not m.startswith("Skipped "):
            continue
        body = m[len("Skipped "):-1]
        count, rest = body.split(" ", 1)
        for noun in (" entities", " entity"):
            i = rest.find(noun)
            if i >= 0:
                out[(rest[:i], rest[i + len(noun):])] += int(count)
                break
    return out


def point_lists(ours):
    """The points of each polyline of a dxf-import answer, closed ones back
    at their start."""
    out = []
    for pl in ours["polylines"]:
        pts = [tuple(p) for p in pl["points"]]
        if pl["closed"] and pts:
            pts.append(pts[0])
        out.append(pts)
    return out


def segments(polys):
    a, b = [], []
    for pts in polys:
        for p, q in zip(pts, pts[1:]):
            a.append(p)
            b.append(q)
        if len(pts) == 1:
            a.append(pts[0])
            b.append(pts[0])
    return np.array(a, dtype=float).reshape(-1, 2), np.array(b, dtype=float).reshape(-1, 2)


def farthest(points, polys):
    """Largest distance from any of the points to the polylines' segments.
    The points go in tiles, each measured against the segments near it
    first; a point whose nearest segment lies farther than NEAR is measured
    against all of them, so every point gets its exact least distance."""
    if not points:
        return 0.0
    a, b = segments(polys)
    if len(a) == 0:
        return float("inf")
    ab = b - a
    ll = np.maximum((ab * ab).sum(axis=1), 1e-300)
    lo, hi = np.minimum(a, b), np.maximum(a, b)

    def least(p, idx):
        ap = p[:, None, :] - a[None, idx, :]
        u = np.clip((ap * ab[idx]).sum(axis=2) / ll[idx], 0.0, 1.0)
        r = ap - u[:, :, None] * ab[idx]
        return np.hypot(r[:, :, 0], r[:, :, 1]).min(axis=1)

    pts = np.asarray(points, dtype=float).reshape(-1, 2)
    p0 = pts.min(axis=0)
    size = np.maximum(pts.max(axis=0) - p0, 1e-9) / TILES
    cell = np.minimum((pts - p0) // size, TILES - 1)
    order = np.lexsort((cell[:, 1], cell[:, 0]))
    key = cell[order, 0] * TILES + cell[order, 1]
    starts = np.flatnonzero(np.r_[True, key[1:] != key[:-1]])
    worst = 0.0
    for s, e in zip(starts, np.r_[starts[1:], len(order)]):
        p = pts[order[s:e]]
        box_lo, box_hi = p.min(axis=0) - NEAR, p.max(axis=0) + NEAR
        near = np.flatnonzero(((lo <= box_hi) & (hi >= box_lo)).all(axis=1))
        d = least(p, near) if len(near) else np.full(len(p), np.inf)
        far = d > NEAR
        if far.any():
            d[far] = np.array([least(q[None, :], np.arange(len(a)))[0] for q in p[far]])
        worst = max(worst, d.max())
    return worst


def main():
    dev, root = sys.argv[1], sys.argv[2]
    data = os.path.join(root, "io", "tests", "data", "dxf")
    failures = 0
    for name in FIXTURES:
        for binary in (False, True):
            fname = name + ("_binary" if binary else "") + ".dxf"
            fpath = os.path.join(data, fname)
            doc = ezdxf.readfile(fpath)
            factor = MM_PER_UNIT.get(doc.header.get("$INSUNITS", 0), FALLBACK)
            ref = Reading(doc, binary, factor)
            ref.modelspace()
            ours = json.loads(subprocess.run([dev, "dxf-import", fpath], check=True,
                                             capture_output=True, text=True).stdout)
            if "error" in ours:
                print(f"{fname}: {ours['error']}")
                failures += 1
                continue
            mine = point_lists(ours)
            theirs = ref.paths
            d1 = farthest([p for ps in theirs for p in ps], mine)
            d2 = farthest([p for ps in mine for p in ps], theirs)
            got = parse_skips(ours["issues"])
            ok = d1 <= TOL and d2 <= TOL and got == ref.skips
            status = "ok" if ok else "FAIL"
            print(f"{fname}: {len(mine)} polylines against {len(theirs)} paths, "
                  f"ezdxf to ours {d1:.4g} mm, ours to ezdxf {d2:.4g} mm: {status}")
            if got != ref.skips:
                print(f"  skipped, ours:  {sorted(got.items())}")
                print(f"  skipped, ezdxf: {sorted(ref.skips.items())}")
            failures += 0 if ok else 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

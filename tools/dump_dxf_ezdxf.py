#!/usr/bin/python3
"""Dumps ezdxf's own reading of DXF files as JSON beside each file
(<name>.dxf -> <name>.ezdxf.json): $INSUNITS, the entities of the ENTITIES
section in file order and the block definitions in file order, each entity
with its kind, layer, paper-space and invisible flags and the data the
importer uses. The io tests compare the C++ reader against these dumps.

    /usr/bin/python3 tools/dump_dxf_ezdxf.py io/tests/data/dxf/*.dxf
"""
import json
import math
import sys

import ezdxf
from ezdxf.lldxf.encoding import decode_dxf_unicode

MODELED = {"ARC", "CIRCLE", "ELLIPSE", "LINE", "LWPOLYLINE", "POLYLINE", "SPLINE", "INSERT",
           "DIMENSION", "LEADER", "MTEXT", "POINT", "SOLID", "TEXT"}


def xy(v):
    return [float(v[0]), float(v[1])]


def xyz(v):
    return [float(v[0]), float(v[1]), float(v[2])]


def entity_data(e):
    t = e.dxftype()
    d = e.dxf
    if t == "LINE":
        return {"start": xy(d.start), "end": xy(d.end)}
    if t == "ARC":
        return {"center": xy(d.center), "radius": d.radius, "start_angle": d.start_angle,
                "end_angle": d.end_angle, "extrusion": xyz(d.extrusion)}
    if t == "CIRCLE":
        return {"center": xy(d.center), "radius": d.radius, "extrusion": xyz(d.extrusion)}
    if t == "ELLIPSE":
        return {"center": xy(d.center), "major_axis": xy(d.major_axis), "ratio": d.ratio,
                "start_param": d.start_param, "end_param": d.end_param,
                "extrusion": xyz(d.extrusion)}
    if t == "LWPOLYLINE":
        return {"flags": d.flags, "extrusion": xyz(d.extrusion),
                "vertices": [[float(x), float(y), float(b)] for x, y, b in e.get_points("xyb")]}
    if t == "POLYLINE":
        return {"flags": d.flags, "extrusion": xyz(d.extrusion),
                "vertices": [[float(v.dxf.location[0]), float(v.dxf.location[1]),
                              float(v.dxf.bulge), v.dxf.flags] for v in e.vertices]}
    if t == "SPLINE":
        return {"degree": d.degree, "knots": [float(k) for k in e.knots],
                "weights": [float(w) for w in e.weights],
                "control_points": [xyz(p) for p in e.control_points]}
    if t == "INSERT":
        return {"name": decode_dxf_unicode(d.name), "insert": xy(d.insert), "xscale": d.xscale,
                "yscale": d.yscale, "rotation": d.rotation, "column_count": d.column_count,
                "row_count": d.row_count, "column_spacing": d.column_spacing,
                "row_spacing": d.row_spacing, "extrusion": xyz(d.extrusion)}
    return {}


def dump_entity(e):
    t = e.dxftype()
    return {"kind": t if t in MODELED else "Other", "type_name": t,
            "layer": decode_dxf_unicode(e.dxf.layer),
            "paper_space": e.dxf.paperspace == 1, "invisible": e.dxf.invisible == 1,
            "data": entity_data(e)}


def dump(path):
    doc = ezdxf.readfile(path)
    layouts = doc.layouts
    # ezdxf keeps the entities of the model space and of the active paper
    # space in their layout blocks, but writes them into ENTITIES.
    in_entities = {layouts.modelspace().block_record_handle,
                   layouts.active_layout().block_record_handle}
    units = doc.header.get("$INSUNITS", 0)
    out = {
        "insunits": units if 0 <= units <= 24 else 0,
        "entities": [dump_entity(e) for e in layouts.modelspace()]
                    + [dump_entity(e) for e in layouts.active_layout()],
        "blocks": [],
    }
    r12 = doc.dxfversion <= "AC1009"
    for block in doc.blocks:
        rec = block.block_record
        b = block.block
        name = decode_dxf_unicode(b.dxf.name)
        if r12 and name.lower() in ("*model_space", "*paper_space"):
            # ezdxf names the layout blocks of R12 files "$Model_Space" and
            # "$Paper_Space" in the file.
            name = "$" + name[1:]
        out["blocks"].append({
            "name": name, "base_point": xy(b.dxf.base_point),
            "flags": b.dxf.flags,
            "entities": [] if rec.dxf.handle in in_entities else [dump_entity(e) for e in block],
        })
    return out


def main():
    for path in sys.argv[1:]:
        target = path[:-4] + ".ezdxf.json" if path.endswith(".dxf") else path + ".ezdxf.json"
        with open(target, "w", encoding="utf-8") as f:
            json.dump(dump(path), f, indent=1, ensure_ascii=False)
            f.write("\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the DXF fixtures of the io tests with ezdxf: every entity kind the
reader models, in R12, R2000 and R2018 text and as binary DXF, plus the
code-page files. Run once and commit the output:

    /usr/bin/python3 tools/make_dxf_fixtures.py io/tests/data/dxf

Then run tools/dump_dxf_ezdxf.py on the same folder to refresh the JSON
dumps the tests compare against.
"""
import math
import os
import sys

import ezdxf
from ezdxf.tools.codepage import toencoding


def add_blocks(doc):
    """A leaf block, a block inserting it (nesting) and a block with an
    attribute definition."""
    leaf = doc.blocks.new(name="LEAF", base_point=(5, 5))
    leaf.add_line((0, 0), (10, 0), dxfattribs={"layer": "0"})
    leaf.add_circle((5, 5), 2.5, dxfattribs={"layer": "CUT"})
    leaf.add_arc((0, 0), 3, 10, 80)
    outer = doc.blocks.new(name="OUTER")
    outer.add_blockref("LEAF", (20, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 30})
    outer.add_line((0, 0), (0, 7), dxfattribs={"layer": "MARK"})
    outer.add_text("inside", dxfattribs={"layer": "0"})
    tagged = doc.blocks.new(name="TAGGED")
    tagged.add_line((0, 0), (1, 1))
    tagged.add_attdef("PARTNO", (0, 2))


def add_common(doc, msp):
    msp.add_line((0, 0), (100.5, 0.25), dxfattribs={"layer": "CUT"})
    msp.add_arc((10, 10), 5, 0, 90, dxfattribs={"layer": "CUT"})
    msp.add_arc((10, -10), 5, 350, 10, dxfattribs={"layer": "CUT", "extrusion": (0, 0, -1)})
    msp.add_circle((-20, 3.125), 7.75, dxfattribs={"layer": "CUT"})
    msp.add_circle((10, 0), 1, dxfattribs={"layer": "CUT", "extrusion": (0, 0, -1)})
    # 2D polyline with bulges, closed
    pl = msp.add_polyline2d([(0, 0), (10, 0), (10, 10), (0, 10)], close=True,
                            dxfattribs={"layer": "CUT"})
    pl.vertices[0].dxf.bulge = 0.5
    pl.vertices[2].dxf.bulge = -1.0
    msp.add_polyline2d([(1, 1), (2, 3), (4, 1)], dxfattribs={"layer": "MARK"})
    msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)], dxfattribs={"layer": "CUT"})
    mesh = msp.add_polyface()
    mesh.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    mesh.append_face([(0, 0, 0), (1, 0, 0), (0, 0, 1)])
    msp.add_blockref("LEAF", (0, 0), dxfattribs={"layer": "CUT"})
    msp.add_blockref("OUTER", (50, 50), dxfattribs={"layer": "CUT", "xscale": -1, "yscale": 1.5,
                                                      "rotation": 45})
    msp.add_blockref("LEAF", (0, 100), dxfattribs={"layer": "CUT", "row_count": 2, "column_count": 3,
                                                     "row_spacing": 12.5, "column_spacing": 20})
    msp.add_blockref("LEAF", (10, 0), dxfattribs={"layer": "CUT", "extrusion": (0, 0, -1)})
    ref = msp.add_blockref("TAGGED", (7, 7), dxfattribs={"layer": "CUT"})
    ref.add_attrib("PARTNO", "A-17", (7, 9))
    msp.add_text("label", dxfattribs={"layer": "CUT", "height": 2.5})
    msp.add_text("hidden", dxfattribs={"layer": "CUT", "invisible": 1})
    msp.add_line((0, 0), (1, 1), dxfattribs={"layer": "CUT", "invisible": 1})
    msp.add_point((3, 4), dxfattribs={"layer": "MARK"})
    msp.add_solid([(0, 0), (1, 0), (0, 1)], dxfattribs={"layer": "CUT"})
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)], dxfattribs={"layer": "CUT"})
    msp.add_line((5, 5), (6, 6))  # no layer given: layer "0"


def add_modern(msp):
    lw = msp.add_lwpolyline([(0, 0, 0, 0, 0.25), (20, 0, 0, 0, 0), (20, 10, 0, 0, -0.75), (0, 10)],
                            format="xyseb", close=True, dxfattribs={"layer": "CUT"})
    msp.add_lwpolyline([(0, 0), (5, 5, 0, 0, 1.0), (10, 0)], format="xyseb",
                       dxfattribs={"layer": "POCKET_3"})
    msp.add_lwpolyline([(1, 0), (2, 0), (2, 1)], dxfattribs={"layer": "CUT", "extrusion": (0, 0, -1)})
    msp.add_ellipse((0, 0), major_axis=(10, 0), ratio=0.5, dxfattribs={"layer": "CUT"})
    msp.add_ellipse((30, 0), major_axis=(0, 8), ratio=0.25, start_param=0.5, end_param=2.5,
                    dxfattribs={"layer": "CUT"})
    msp.add_open_spline([(0, 0), (10, 10), (20, 0), (30, 10), (40, 0)], degree=3,
                        dxfattribs={"layer": "CUT"})
    msp.add_rational_spline([(0, 0, 0), (10, 10, 0), (20, 0, 0)], weights=[1, 0.5, 1], degree=2,
                            dxfattribs={"layer": "CUT"})
    msp.add_spline([(0, 0), (5, 5), (10, 0), (15, 5)], dxfattribs={"layer": "CUT"})
    msp.add_mtext("multi\\Pline", dxfattribs={"layer": "CUT"})
    hatch = msp.add_hatch(color=2, dxfattribs={"layer": "CUT"})
    hatch.paths.add_polyline_path([(0, 0), (10, 0), (10, 10)], is_closed=True)


def make_entities(version, modern):
    doc = ezdxf.new(version)
    if version != "R12":
        doc.header["$INSUNITS"] = 4
    for name in ("CUT", "MARK", "POCKET_3"):
        doc.layers.add(name)
    add_blocks(doc)
    msp = doc.modelspace()
    add_common(doc, msp)
    if modern:
        add_modern(msp)
    psp = doc.layout("Layout1")
    psp.add_line((0, 0), (297, 210), dxfattribs={"layer": "CUT"})
    psp.add_circle((10, 10), 3, dxfattribs={"layer": "CUT"})
    return doc


def make_encoding(version, codepage, layer):
    doc = ezdxf.new(version)
    if codepage:
        # The writer takes the code page from the document's encoding.
        doc.encoding = toencoding(codepage)
    doc.layers.add(layer)
    doc.modelspace().add_line((0, 0), (1, 0), dxfattribs={"layer": layer})
    return doc


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "io/tests/data/dxf"
    os.makedirs(out, exist_ok=True)
    for version, modern in (("R12", False), ("R2000", True), ("R2018", True)):
        doc = make_entities(version, modern)
        tag = version.lower()
        doc.saveas(os.path.join(out, f"entities_{tag}.dxf"))
        doc.saveas(os.path.join(out, f"entities_{tag}_binary.dxf"), fmt="bin")
    make_encoding("R12", "ANSI_1252", "Fräs").saveas(os.path.join(out, "codepage_1252_r12.dxf"))
    make_encoding("R12", "ANSI_1251", "Резка").saveas(os.path.join(out, "codepage_1251_r12.dxf"))
    make_encoding("R2018", None, "Fräs Резка 切断").saveas(os.path.join(out, "utf8_r2018.dxf"))


if __name__ == "__main__":
    main()

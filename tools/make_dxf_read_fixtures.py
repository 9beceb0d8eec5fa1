#!/usr/bin/python3
"""Writes the DXF fixtures of the DXF reader's own tests with ezdxf: a
drawing of three TEXT and one 3DFACE on a cut layer, as text and as binary
DXF. Run once and commit the output:

    /usr/bin/python3 tools/make_dxf_read_fixtures.py io/tests/data/dxf_read
"""
import os
import sys

import ezdxf


def texts_and_face():
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    for i in range(3):
        msp.add_text(f"t{i}", dxfattribs={"layer": "CUT", "insert": (i, 0)})
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dxfattribs={"layer": "CUT"})
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "CUT"})
    return doc


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "io/tests/data/dxf_read"
    os.makedirs(out, exist_ok=True)
    doc = texts_and_face()
    doc.saveas(os.path.join(out, "texts_and_face.dxf"))
    doc.saveas(os.path.join(out, "texts_and_face_binary.dxf"), fmt="bin")


if __name__ == "__main__":
    main()

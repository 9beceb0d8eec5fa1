#!/usr/bin/python3
"""Writes the drawings of the page's browser tests with ezdxf. Run once and
commit the output:

    /usr/bin/python3 tools/make_ui_fixtures.py ui/e2e/data
"""
import os
import sys

import ezdxf


def two_parts(folder):
    # Two separate plates in millimetres: a 100 x 50 plate with a 20 mm hole
    # and a 60 x 40 plate, far enough apart to read as two parts.
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (100, 0), (100, 50), (0, 50)], close=True)
    msp.add_circle((30, 25), 10)
    msp.add_lwpolyline([(200, 0), (260, 0), (260, 40), (200, 40)], close=True)
    doc.saveas(os.path.join(folder, "two_parts.dxf"))


def plate(folder):
    # A 200 x 100 mm plate with two 16 mm holes and a 40 x 12 mm slot between
    # them, its units set.
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (200, 0), (200, 100), (0, 100)], close=True)
    msp.add_circle((30, 50), 8)
    msp.add_circle((170, 50), 8)
    # The slot: two straight sides joined by half circles (bulge 1).
    msp.add_lwpolyline([(80, 44, 0, 0, 0), (120, 44, 0, 0, 1), (120, 56, 0, 0, 0), (80, 56, 0, 0, 1)], format="xyseb", close=True)
    doc.saveas(os.path.join(folder, "plate.dxf"))


def bracket(folder):
    # An L-shaped bracket with one hole; its units are left unset, so the
    # page asks which units it was drawn in.
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 0
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (120, 0), (120, 30), (30, 30), (30, 90), (0, 90)], close=True)
    msp.add_circle((15, 70), 6)
    doc.saveas(os.path.join(folder, "bracket.dxf"))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    two_parts(folder)
    plate(folder)
    bracket(folder)


if __name__ == "__main__":
    main()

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


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    two_parts(folder)


if __name__ == "__main__":
    main()

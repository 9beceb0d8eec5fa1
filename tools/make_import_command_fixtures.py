#!/usr/bin/python3
"""Writes the DXF drawings of the import command tests with ezdxf. Run once
and commit the output:

    /usr/bin/python3 tools/make_import_command_fixtures.py app/tests/data/import
"""
import os
import sys

import ezdxf


def plate(msp, x, y, w, h):
    msp.add_lwpolyline([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], close=True, dxfattribs={"layer": "0"})


def save(folder, name, units, draw):
    doc = ezdxf.new("R2000")
    if units is None:
        # No $INSUNITS at all: the file states no units.
        del doc.header["$INSUNITS"]
    else:
        doc.header["$INSUNITS"] = units
    draw(doc.modelspace())
    doc.saveas(os.path.join(folder, name))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # One 100 x 50 plate in millimetres.
    save(folder, "one_part_mm.dxf", 4, lambda m: plate(m, 0, 0, 100, 50))
    # The same plate with no units stated.
    save(folder, "one_part_no_units.dxf", None, lambda m: plate(m, 0, 0, 100, 50))
    # Two plates in millimetres.
    save(folder, "two_parts_mm.dxf", 4, lambda m: (plate(m, 0, 0, 40, 20), plate(m, 60, 0, 30, 30)))
    # Two plates with no units that span 10 x 5 drawing units (254 x 127 mm as inches).
    save(folder, "two_parts_no_units.dxf", None, lambda m: (plate(m, 0, 0, 4, 5), plate(m, 6, 0, 4, 2)))
    # Only an open line: nothing closed to cut.
    save(folder, "open_line_only.dxf", None, lambda m: m.add_line((0, 0), (50, 0)))


if __name__ == "__main__":
    main()

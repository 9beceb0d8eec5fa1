#!/usr/bin/python3
"""The ezdxf side of bench/dxf_bench.cpp.

    bench_ezdxf_read.py write DIR COUNT   writes DIR/bench_text.dxf and
        DIR/bench_binary.dxf, one R2018 drawing of COUNT entities (lines,
        arcs, LWPOLYLINEs, splines and inserts of a small block)
    bench_ezdxf_read.py read FILE         prints the seconds ezdxf takes to
        read FILE and iterate over its model space
"""
import math
import os
import sys
import time

import ezdxf


def write(folder, count):
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    block = doc.blocks.new("BOLT")
    block.add_circle((0, 0), 3)
    block.add_line((-4, 0), (4, 0))
    msp = doc.modelspace()
    for i in range(count):
        x = (i % 1000) * 10.0 + 0.125
        y = (i // 1000) * 10.0 + 0.375
        kind = i % 5
        if kind == 0:
            msp.add_line((x, y), (x + 7.5, y + 3.25), dxfattribs={"layer": "CUT"})
        elif kind == 1:
            msp.add_arc((x, y), 4.5, 15.0, 275.5, dxfattribs={"layer": "CUT"})
        elif kind == 2:
            msp.add_lwpolyline([(x, y, 0, 0, 0.25), (x + 5, y, 0, 0, 0), (x + 5, y + 5, 0, 0, -0.5),
                                (x, y + 5, 0, 0, 0)], format="xyseb", close=True,
                               dxfattribs={"layer": "CUT"})
        elif kind == 3:
            msp.add_open_spline([(x, y), (x + 2, y + 4), (x + 4, y - 1), (x + 6, y + 3), (x + 8, y)],
                                degree=3, dxfattribs={"layer": "MARK"})
        else:
            msp.add_blockref("BOLT", (x, y), dxfattribs={"layer": "CUT", "rotation": 30.0})
    doc.saveas(os.path.join(folder, "bench_text.dxf"))
    doc.saveas(os.path.join(folder, "bench_binary.dxf"), fmt="bin")


def read(path):
    start = time.perf_counter()
    doc = ezdxf.readfile(path)
    n = 0
    for _ in doc.modelspace():
        n += 1
    print(f"{time.perf_counter() - start:.6f} {n}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

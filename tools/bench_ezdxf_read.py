#!/usr/bin/python3
"""The ezdxf side of bench/dxf_bench.cpp.

    bench_ezdxf_read.py write DIR COUNT   writes DIR/bench_text.dxf and
        DIR/bench_binary.dxf, one R2018 drawing of COUNT entities (lines,
        arcs, LWPOLYLINEs, splines and inserts of a small block)
    bench_ezdxf_read.py read FILE         prints the seconds ezdxf takes to
        read FILE and iterate over its model space
    bench_ezdxf_read.py library DIR COUNT writes COUNT part drawings of a
        shop's kind (plates, holes, slots, splines, blocks; R12, R2000 and
        R2018; mm and inch) and COUNT // 40 title-block sheets of about
        800 KB (a part on a frame with a grid, notes and dimensions) into DIR
    bench_ezdxf_read.py read-all FILE...  prints the CPU seconds ezdxf takes
        to read every FILE and iterate over its model space, in one process
    bench_ezdxf_read.py read-each FILE... the same, one line per file: its
        path and CPU milliseconds, tab-separated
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


def outline(msp, version, points, bulged=False, attribs=None):
    """A closed outline: a LWPOLYLINE, or a POLYLINE in R12."""
    if version != "R12":
        return msp.add_lwpolyline(points, format="xyb" if bulged else "xy", close=True, dxfattribs=attribs)
    pl = msp.add_polyline2d([p[:2] for p in points], close=True, dxfattribs=attribs)
    if bulged:
        for v, p in zip(pl.vertices, points):
            v.dxf.bulge = p[2]
    return pl


def part_drawing(path, i):
    version = ("R12", "R2000", "R2018")[i % 3]
    doc = ezdxf.new(version)
    doc.header["$INSUNITS"] = 1 if i % 7 == 0 else 4
    msp = doc.modelspace()
    w, h = 40 + (i * 37) % 260, 30 + (i * 53) % 170
    cut = {"layer": "CUT"}
    kind = i % 4
    if kind == 0:
        outline(msp, version, [(0, 0), (w, 0), (w, h), (0, h)], attribs=cut)
    elif kind == 1:
        for a, b in (((0, 0), (w, 0)), ((w, 0), (w, h)), ((w, h), (0, h)), ((0, h), (0, 0))):
            msp.add_line(a, b, dxfattribs=cut)
    elif kind == 2:
        r = min(w, h) / 6
        outline(msp, version, [(r, 0, 0), (w - r, 0, 0.4142), (w, r, 0), (w, h - r, 0.4142), (w - r, h, 0),
                               (r, h, 0.4142), (0, h - r, 0), (0, r, 0.4142)], bulged=True, attribs=cut)
    else:
        msp.add_line((0, 0), (w, 0), dxfattribs=cut)
        msp.add_line((w, 0), (w, h * 0.6), dxfattribs=cut)
        msp.add_line((0, h * 0.6), (0, 0), dxfattribs=cut)
        if version == "R12":
            msp.add_arc((w / 2, h * 0.6), w / 2, 0, 180, dxfattribs=cut)
        else:
            msp.add_spline([(w, h * 0.6), (w * 0.75, h), (w * 0.25, h * 0.9), (0, h * 0.6)], dxfattribs=cut)
    holes = 1 + i % 6
    for k in range(holes):
        msp.add_circle((w * (k + 1) / (holes + 1), h * 0.3), min(w / (3 * holes + 3), h / 8), dxfattribs=cut)
    if i % 5 == 0:
        outline(msp, version, [(w * 0.3, h * 0.45, 1), (w * 0.6, h * 0.45, 1)], bulged=True, attribs=cut)
    if i % 3 == 0:
        bolt = doc.blocks.new("BOLT")
        bolt.add_circle((0, 0), 1.5)
        for k in range(3):
            msp.add_blockref("BOLT", (w * (k + 1) / 4, h * 0.15), dxfattribs=cut)
    msp.add_text(f"PART {i}", dxfattribs={"layer": "TEXT", "height": 3}).set_placement((2, -6))
    doc.saveas(path)


def title_sheet(path, i):
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    frame = {"layer": "FRAME"}
    msp.add_lwpolyline([(0, 0), (1189, 0), (1189, 841), (0, 841)], close=True, dxfattribs=frame)
    for x in range(0, 1190, 10):
        msp.add_line((x, 0), (x, 5), dxfattribs=frame)
    for y in range(0, 842, 10):
        msp.add_line((0, y), (5, y), dxfattribs=frame)
    for row in range(300):
        y = 10 + row * 1.0
        msp.add_line((800, y), (1180, y), dxfattribs={"layer": "TITLE"})
        for col in range(8):
            msp.add_text(f"R{row}C{col} value {i}", dxfattribs={"layer": "TEXT", "height": 1.8}).set_placement(
                (802 + col * 47, y + 0.4))
    for k in range(150):
        d = msp.add_linear_dim(base=(100 + k * 4, 700), p1=(100 + k * 4, 600), p2=(104 + k * 4, 600),
                               dxfattribs={"layer": "DIM"})
        d.render()
    part_drawing_into(msp, i)
    doc.saveas(path)


def part_drawing_into(msp, i):
    cut = {"layer": "CUT"}
    msp.add_lwpolyline([(100, 100), (600, 100), (600, 450), (100, 450)], close=True, dxfattribs=cut)
    for k in range(40):
        msp.add_circle((120 + (k % 10) * 50, 130 + (k // 10) * 80), 6 + i % 4, dxfattribs=cut)


def library(folder, count):
    for i in range(count):
        part_drawing(os.path.join(folder, f"part_{i:04d}.dxf"), i)
    for i in range(count // 40):
        title_sheet(os.path.join(folder, f"sheet_{i:03d}.dxf"), i)


def read_each(paths):
    for path in paths:
        start = time.process_time()
        doc = ezdxf.readfile(path)
        for _ in doc.modelspace():
            pass
        print(f"{path}\t{(time.process_time() - start) * 1000:.3f}")


def read_all(paths):
    start = time.process_time()
    n = 0
    for path in paths:
        doc = ezdxf.readfile(path)
        for _ in doc.modelspace():
            n += 1
    print(f"{time.process_time() - start:.6f} {n}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "library":
        library(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) >= 3 and sys.argv[1] == "read-all":
        read_all(sys.argv[2:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "read-each":
        read_each(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

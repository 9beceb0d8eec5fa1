#!/usr/bin/python3
"""Checks the plot reader against hp2xx: the HPGL fixtures rendered by hp2xx
in its gnuplot vector mode at true size must give the same size of extents
and the same pen-down path length as our import, within 0.1 mm. hp2xx moves
the picture to the origin, so sizes are compared, not corners. Exits 77
without hp2xx.

Where hp2xx draws something else than a cutting table should, the fixture
is judged on less: hp2xx closes a circle with one chord drawn twice (so only
its extents are compared), strokes label text with its own font (labels are
not judged here; the unit tests pin them) and takes the AT three-point arc
for a huge circle (not judged here)."""
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

TOLERANCE_MM = 0.1


def hp2xx_path(hp2xx, plot, folder):
    out = os.path.join(folder, os.path.basename(plot) + ".gpt")
    subprocess.run([hp2xx, "-q", "-t", "-m", "gpt", "-f", out, plot], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    length = 0.0
    xs, ys = [], []
    previous = None
    down = False
    with open(out) as f:
        for line in f:
            line = line.strip()
            if line == "#PD":
                down = True
            elif line == "#PU":
                down = False
            elif line and not line.startswith("#"):
                x, y = (float(v) for v in line.split())
                if down and previous is not None:
                    length += math.hypot(x - previous[0], y - previous[1])
                    xs += [previous[0], x]
                    ys += [previous[1], y]
                previous = (x, y)
    return length, [min(xs), min(ys), max(xs), max(ys)]


def main():
    dev, root = sys.argv[1], sys.argv[2]
    hp2xx = shutil.which("hp2xx")
    if hp2xx is None:
        print("hp2xx is not installed")
        return 77
    judged = {"moves.plt": "length", "arcs.plt": "length", "rects.plt": "length", "comments.plt": "length",
              "circle.plt": "extents"}
    plots = [os.path.join(root, "io/tests/data/hpgl", name) for name in sorted(judged)]
    if not plots:
        print("no plot fixtures")
        return 1
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for plot in plots:
            ours = json.loads(subprocess.run([dev, "hpgl-read", plot], check=True, capture_output=True,
                                             text=True).stdout)
            if "error" in ours:
                problems.append(f"{plot}: {ours['error']}")
                continue
            length, extents = hp2xx_path(hp2xx, plot, folder)
            name = os.path.basename(plot)
            if judged[name] == "length" and abs(length - ours["length_mm"]) > TOLERANCE_MM:
                problems.append(f"{name}: path length {ours['length_mm']:.4f} mm, hp2xx {length:.4f} mm")
            ours_size = [ours["extents"][2] - ours["extents"][0], ours["extents"][3] - ours["extents"][1]]
            size = [extents[2] - extents[0], extents[3] - extents[1]]
            for axis, (a, b) in enumerate(zip(ours_size, size)):
                if abs(a - b) > TOLERANCE_MM:
                    problems.append(f"{name}: size along {'xy'[axis]} is {a:.4f} mm, hp2xx {b:.4f} mm")
            print(f"{name}: length {ours['length_mm']:.3f} / {length:.3f} mm, size {ours_size} / {size}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

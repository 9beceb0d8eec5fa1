#!/usr/bin/python3
"""Draws a planned toolpath as SVG for eyeballing: rapids dashed grey, lead-ins
green, lead-outs orange, profiles and overcuts blue, marks purple, other cuts
black, pierces as red dots. Reads the output of `torvane-dev plan-sheet run`
(or a bare toolpath in its JSON form) and writes the SVG to standard output.

Usage: toolpath_svg.py [FILE|-] > sheet.svg
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_support import centre_arc_points  # noqa: E402

COLOURS = {"LeadIn": "#2a9d3a", "LeadOut": "#e07b00", "Profile": "#1f5fbf", "Overcut": "#1f5fbf",
           "Mark": "#8e3bbf"}


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "-"
    doc = json.load(sys.stdin if path == "-" else open(path, encoding="utf-8"))
    toolpath = doc.get("toolpath", doc)
    at = (0.0, 0.0)
    shapes = []  # (points, colour, dashed)
    dots = []
    for op in toolpath["ops"]:
        if isinstance(op, str):
            continue
        (name, body), = op.items()
        if name == "Rapid":
            to = (body["to"]["x"], body["to"]["y"])
            shapes.append(([at, to], "#999999", True))
            at = to
        elif name in ("Pierce", "MarkOn"):
            at = (body["at"]["x"], body["at"]["y"])
            if name == "Pierce":
                dots.append(at)
        elif name in ("Cut", "Ramp", "TiltCut"):
            (kind, seg), = body["seg"].items()
            to = (seg["to"]["x"], seg["to"]["y"])
            pts = [at, to] if kind == "Line" else [at] + centre_arc_points(at, to, (seg["center"]["x"], seg["center"]["y"]), seg["ccw"], 0.01)
            shapes.append((pts, COLOURS.get(body["kind"], "#000000"), False))
            at = to
    xs = [p[0] for s in shapes for p in s[0]] or [0.0]
    ys = [p[1] for s in shapes for p in s[0]] or [0.0]
    x0, x1, y0, y1 = min(xs) - 5, max(xs) + 5, min(ys) - 5, max(ys) + 5
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{x0} {-y1} {x1 - x0} {y1 - y0}" '
           f'width="{(x1 - x0) * 2:.0f}" height="{(y1 - y0) * 2:.0f}">',
           '<g fill="none" stroke-width="0.3" stroke-linecap="round">']
    for pts, colour, dashed in shapes:
        d = " ".join(f"{p[0]:.4f},{-p[1]:.4f}" for p in pts)
        dash = ' stroke-dasharray="2 2"' if dashed else ""
        out.append(f'<polyline points="{d}" stroke="{colour}"{dash}/>')
    out.append("</g>")
    for p in dots:
        out.append(f'<circle cx="{p[0]:.4f}" cy="{-p[1]:.4f}" r="0.6" fill="#d62828"/>')
    out.append("</svg>")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

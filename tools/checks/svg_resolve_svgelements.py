#!/usr/bin/python3
"""The SVG resolver judged by svgelements (96 px per inch): on the resolve
fixtures (nested transforms with rotations about a point and skews, nested
viewports with meet, slice and none, rounded rects, arcs with every flag
pair, relative commands, S and T) every visible path's samples lie within
0.01 mm of svgelements' geometry, both ways. `use` and `symbol` are left to
the unit tests: svgelements 1.7.2 scales content reached through `use` by the
viewBox twice, draws symbol content directly and ignores the symbol's
viewport."""
import json
import pathlib
import subprocess
import sys

try:
    import numpy as np
    import svgelements as se
except ImportError:
    sys.exit(77)

MM = 25.4 / 96.0
TOL = 0.01


def their_runs(shape):
    """The shape's segments sampled in its own coordinates, then mapped by
    its transform: sampling before the map keeps arcs exact under skews."""
    m = shape.transform
    path = se.Path(shape.segments(transformed=False))

    def mapped(p):
        return (m.a * p[0] + m.c * p[1] + m.e, m.b * p[0] + m.d * p[1] + m.f)

    runs, run, start = [], [], None
    for seg in path:
        if isinstance(seg, se.Move):
            if len(run) >= 2:
                runs.append(run)
            run = [seg.end]
            start = seg.end
        elif isinstance(seg, se.Close):
            run.append(start)
            runs.append(run)
            run = []
        elif isinstance(seg, se.Line):
            run.append(seg.end)
        else:
            run.extend(seg.point(t) for t in np.linspace(0, 1, 257)[1:])
    if len(run) >= 2:
        runs.append(run)
    return [np.array([[q[0] * MM, -q[1] * MM] for q in map(mapped, r)]) for r in runs]


def segments(runs):
    a = np.concatenate([r[:-1] for r in runs])
    b = np.concatenate([r[1:] for r in runs])
    return a, b


def distance(points, runs):
    """Largest distance of a point to the polyline runs."""
    a, b = segments(runs)
    d = b - a
    worst = 0.0
    for chunk in np.array_split(points, max(1, len(points) // 512)):
        ap = chunk[:, None, :] - a[None, :, :]
        dd = np.maximum((d * d).sum(axis=1), 1e-300)
        t = np.clip((ap * d[None, :, :]).sum(axis=2) / dd[None, :], 0.0, 1.0)
        closest = a[None, :, :] + t[:, :, None] * d[None, :, :]
        dist = np.sqrt(((chunk[:, None, :] - closest) ** 2).sum(axis=2)).min(axis=1)
        worst = max(worst, float(dist.max()))
    return worst


def main():
    dev, root = sys.argv[1], pathlib.Path(sys.argv[2])
    fixtures = sorted((root / "io/tests/data/svg").glob("resolve_*.svg"))
    failures = 0
    for f in fixtures:
        ours = json.loads(subprocess.run([dev, "svg-paths", str(f)], check=True,
                                         capture_output=True, text=True).stdout)
        if "error" in ours:
            print(f"{f.name}: refused: {ours['error']}")
            failures += 1
            continue
        mine = [[np.array(r) for r in p["runs"]] for p in ours["paths"] if p["visible"]]
        svg = se.SVG.parse(str(f), ppi=96)
        theirs = [their_runs(e) for e in svg.elements() if isinstance(e, se.Shape)]
        theirs = [t for t in theirs if t]
        if len(mine) != len(theirs):
            print(f"{f.name}: {len(mine)} paths, svgelements {len(theirs)}")
            failures += 1
            continue
        for i, (m, t) in enumerate(zip(mine, theirs)):
            d = max(distance(np.concatenate(m), t), distance(np.concatenate(t), m))
            if d > TOL:
                print(f"{f.name}: path {i} differs by {d:.4f} mm")
                failures += 1
        print(f"{f.name}: {len(mine)} paths checked")
    if not fixtures:
        print("no fixtures")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

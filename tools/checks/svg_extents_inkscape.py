#!/usr/bin/python3
"""The SVG reader's object extents judged by Inkscape: on fill-only drawings
saved by Inkscape (no stroke, so its visual box is the geometric box), the
box of every group as read (mm) agrees with `inkscape --query-all`
(px x 25.4/96, y flipped) within 0.05 mm."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

MM = 25.4 / 96.0
TOL = 0.05


def main():
    inkscape = shutil.which("inkscape")
    if not inkscape:
        return 77
    dev, root = sys.argv[1], pathlib.Path(sys.argv[2])
    fixtures = sorted((root / "io/tests/data/svg").glob("inkscape_saved_*.svg"))
    if not fixtures:
        print("no fixtures")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home)
        for f in fixtures:
            ours = json.loads(subprocess.run([dev, "svg-read", str(f)], check=True,
                                             capture_output=True, text=True).stdout)
            if "error" in ours:
                print(f"{f.name}: refused: {ours['error']}")
                failures += 1
                continue
            query = subprocess.run([inkscape, "--query-all", str(f)], check=True,
                                   capture_output=True, text=True, env=env, timeout=300).stdout
            theirs = {}
            for line in query.splitlines():
                parts = line.strip().split(",")
                if len(parts) == 5:
                    x, y, w, h = map(float, parts[1:])
                    theirs[parts[0]] = [x * MM, -(y + h) * MM, (x + w) * MM, -y * MM]
            groups = ours["groups"]
            if len(groups) < 2:
                print(f"{f.name}: only {len(groups)} groups read")
                failures += 1
            for gid, box in groups.items():
                if gid not in theirs:
                    print(f"{f.name}: group {gid} not in inkscape's list")
                    failures += 1
                    continue
                d = max(abs(a - b) for a, b in zip(box, theirs[gid]))
                if d > TOL:
                    print(f"{f.name}: {gid} box {box} vs inkscape {theirs[gid]}: {d:.4f} mm")
                    failures += 1
            print(f"{f.name}: {len(groups)} groups checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

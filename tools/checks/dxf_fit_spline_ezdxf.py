#!/usr/bin/python3
"""Judges the DXF reader's splines given by fit points alone with ezdxf.
ezdxf writes each drawing (R2000 and R2018; open and closed; with end
tangents and without; one inside an unevenly scaled, mirrored and turned
INSERT; the curved edges of a plate as the shop drew it), and the curve
ezdxf itself makes of the same fit points (fit_points_to_cad_cv, the cubic
with chord-length knots that drawing programs make) is the reference. ezdxf
reads an open spline's curve straight from the file; a closed one it takes
as open, so its reference is the same construction run on to the first fit
point with the seam's direction at both ends (the file's start tangent, or
the chord from the second fit point to the last but one). Every point of
ezdxf's curve must lie within 0.02 mm of our polyline and every point of
ours within 0.02 mm of ezdxf's, and no spline may be reported skipped.
Usage: dxf_fit_spline_ezdxf.py TORVANE_DEV SOURCE_ROOT"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import ezdxf
    from ezdxf.math import Matrix44, Vec3, fit_points_to_cad_cv
except ImportError:
    print("ezdxf missing: skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dxf_import_ezdxf import farthest, point_lists  # noqa: E402

TOL = 0.02
WAVE = [(0, 0), (10, 5), (23, -1), (30, 8), (40, 0), (45, 20)]
BLOB = [(0, 0), (30, -4), (52, 10), (48, 33), (20, 40), (-6, 22)]
# The plate of the report: lines, with three fit-point splines for edges.
PLATE = {
    "lines": [((0, 0), (160, 0)), ((160, 0), (160, 60)), ((0, 60), (0, 0))],
    "splines": [[(160, 60), (150, 80), (125, 95), (100, 100.26)],
                [(100, 100.26), (80, 96), (60, 96), (40, 100)],
                [(40, 100), (20, 90), (5, 75), (0, 60)]],
}

CASES = [
    # name, version, fit points, closed, (start, end) tangents or None, insert
    ("open R2000", "R2000", WAVE, False, None, False),
    ("open R2000 with tangents", "R2000", WAVE, False, ((1, 0), (0, -1)), False),
    ("closed R2000", "R2000", BLOB, True, None, False),
    ("closed R2000 with a tangent", "R2000", BLOB, True, ((1, -0.2), (1, -0.2)), False),
    ("open R2018", "R2018", WAVE, False, None, False),
    ("open R2018 with tangents", "R2018", WAVE, False, ((0.6, 0.8), (1, 1)), False),
    ("closed R2018", "R2018", BLOB, True, None, False),
    ("closed R2018 with a tangent", "R2018", BLOB, True, ((0, -1), (0, -1)), False),
    ("open R2018 in a mirrored, stretched, turned block", "R2018", WAVE, False, ((1, 0), (0, -1)), True),
]


def unit(v):
    v = Vec3(v)
    return v.normalize()


def reference(spline):
    """ezdxf's curve of a SPLINE entity read back from the file, as points."""
    if not spline.closed:
        return [Vec3(p) for p in spline.construction_tool().flattening(0.001)]
    fit = [Vec3(p) for p in spline.fit_points]
    given = spline.dxf.get("start_tangent")
    seam = unit(given) if given is not None else unit(fit[1] - fit[-1])
    curve = fit_points_to_cad_cv(fit + [fit[0]], tangents=[seam, seam])
    return [Vec3(p) for p in curve.flattening(0.001)]


def add_spline(layout, fit, closed, tangents):
    s = layout.add_spline(fit, dxfattribs={"layer": "CUT"})
    s.closed = closed
    if tangents:
        s.dxf.start_tangent = Vec3(tangents[0]).replace(z=0)
        s.dxf.end_tangent = Vec3(tangents[1]).replace(z=0)
    assert len(s.control_points) == 0
    return s


def ours(dev, path):
    out = json.loads(subprocess.run([dev, "dxf-import", path], check=True, capture_output=True,
                                    text=True).stdout)
    if "error" in out:
        raise RuntimeError(out["error"])
    return point_lists(out), out["issues"]


def judge(name, mine, issues, theirs):
    d1 = farthest([p for ps in theirs for p in ps], mine)
    d2 = farthest([p for ps in mine for p in ps], theirs)
    skipped = [m for m in issues if "SPLINE" in m]
    ok = d1 <= TOL and d2 <= TOL and not skipped
    print(f"{name}: ezdxf to ours {d1:.4g} mm, ours to ezdxf {d2:.4g} mm"
          f"{', ' + '; '.join(skipped) if skipped else ''}: {'ok' if ok else 'FAIL'}")
    return ok


def main():
    dev = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for n, (name, version, fit, closed, tangents, in_block) in enumerate(CASES):
            doc = ezdxf.new(version)
            doc.header["$INSUNITS"] = 4
            msp = doc.modelspace()
            if in_block:
                block = doc.blocks.new("CURVE")
                add_spline(block, fit, closed, tangents)
                ins = msp.add_blockref("CURVE", (100, 50), dxfattribs={
                    "layer": "CUT", "xscale": -1.5, "yscale": 0.75, "rotation": 30})
                m = ins.matrix44()
            else:
                add_spline(msp, fit, closed, tangents)
                m = Matrix44()
            path = os.path.join(folder, f"case{n}.dxf")
            doc.saveas(path)
            back = ezdxf.readfile(path)
            spline = (back.blocks.get("CURVE") if in_block else back.modelspace()).query("SPLINE")[0]
            theirs = [[(p.x, p.y) for p in m.transform_vertices(reference(spline))]]
            mine, issues = ours(dev, path)
            failures += 0 if judge(name, mine, issues, theirs) else 1

        for version in ("R2000", "R2018"):
            doc = ezdxf.new(version)
            doc.header["$INSUNITS"] = 4
            msp = doc.modelspace()
            for a, b in PLATE["lines"]:
                msp.add_line(a, b, dxfattribs={"layer": "CUT"})
            for fit in PLATE["splines"]:
                add_spline(msp, fit, False, None)
            path = os.path.join(folder, f"plate_{version}.dxf")
            doc.saveas(path)
            theirs = [list(line) for line in PLATE["lines"]]
            for spline in ezdxf.readfile(path).modelspace().query("SPLINE"):
                theirs.append([(p.x, p.y) for p in reference(spline)])
            mine, issues = ours(dev, path)
            failures += 0 if judge(f"plate with spline edges {version}", mine, issues, theirs) else 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

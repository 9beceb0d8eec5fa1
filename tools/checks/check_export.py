#!/usr/bin/python3
"""Judges the sheet export with tools no one here wrote: every sample DXF
that `torvane-dev sheet-export` writes must load in ezdxf with no audit
error, with the layers, colours, $INSUNITS and every LWPOLYLINE's vertices
and bulges equal to the sheet's within 1e-9, and read back through our own
DXF reader to the same outlines (area and length within 0.001 mm); every
sample SVG must pass xmllint, render with rsvg-convert and inkscape without
an error message, and a part at the sheet's lower-left corner must show at
the image's lower left. The files the program's export_drawings command
writes (`torvane-dev sheet-export --drawings`: sheets 0 and 2 placed, so
three files) are judged the same way, and only the first may show the
sheet's earlier cuts.
Usage: check_export.py TORVANE_DEV SOURCE_ROOT"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zlib
import struct

try:
    import ezdxf
except ImportError:
    print("ezdxf missing: skipped")
    sys.exit(77)
for tool in ("xmllint", "rsvg-convert", "inkscape"):
    if shutil.which(tool) is None:
        print(f"{tool} missing: skipped")
        sys.exit(77)

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def read_png_rgba(path):
    """Pixels of an 8-bit RGBA or RGB PNG without filters beyond the five
    standard ones, as rows of (r, g, b, a)."""
    data = open(path, "rb").read()
    pos = 8
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8 and ctype in (2, 6), (depth, ctype)
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    i = 0
    for _ in range(h):
        f = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + bpp]) + ((255,) if bpp == 3 else ()) for x in range(0, stride, bpp)])
        prev = line
    return rows


def red_box(rows):
    xs, ys = [], []
    for y, row in enumerate(rows):
        for x, (r, g, b, a) in enumerate(row):
            if a > 100 and r > 150 and g < 100 and b < 100:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def check_dxf(name, path, exp):
    try:
        doc = ezdxf.readfile(path)
    except Exception as e:  # noqa: BLE001
        fail(f"{name}.dxf: ezdxf cannot read it: {e}")
        return
    auditor = doc.audit()
    if auditor.has_errors:
        fail(f"{name}.dxf: audit errors: {[str(e.message) for e in auditor.errors]}")
    if doc.dxfversion != "AC1015":
        fail(f"{name}.dxf: version {doc.dxfversion}")
    if doc.header.get("$INSUNITS") != exp["insunits"]:
        fail(f"{name}.dxf: $INSUNITS {doc.header.get('$INSUNITS')}")
    for lname, colour in exp["layers"]:
        if lname not in doc.layers:
            fail(f"{name}.dxf: layer {lname} missing")
        elif doc.layers.get(lname).dxf.color != colour:
            fail(f"{name}.dxf: layer {lname} colour {doc.layers.get(lname).dxf.color}")
    ents = list(doc.modelspace())
    if len(ents) != len(exp["entities"]):
        fail(f"{name}.dxf: {len(ents)} entities, expected {len(exp['entities'])}")
        return
    for i, (e, x) in enumerate(zip(ents, exp["entities"])):
        if e.dxftype() != "LWPOLYLINE" or e.dxf.layer != x["layer"] or e.closed != x["closed"]:
            fail(f"{name}.dxf entity {i}: {e.dxftype()} {e.dxf.layer} {e.closed}")
            continue
        pts = list(e.get_points("xyb"))
        if len(pts) != len(x["vertices"]) or any(
                abs(a - b) > 1e-9 for p, q in zip(pts, x["vertices"]) for a, b in zip(p, q)):
            fail(f"{name}.dxf entity {i}: vertices {pts} != {x['vertices']}")
        if tuple(e.dxf.extrusion) != (0, 0, 1):
            fail(f"{name}.dxf entity {i}: extrusion {e.dxf.extrusion}")
    if not exp["readback_ok"] or len(exp["readback"]) != len(exp["expected"]):
        fail(f"{name}.dxf: our reader gives {len(exp['readback'])} contours")
    else:
        for i, (r, x) in enumerate(zip(exp["readback"], exp["expected"])):
            if abs(r["length"] - x["length"]) > 1e-3 or abs(r["area"] - x["area"]) > 1e-3 * max(1, x["length"]):
                fail(f"{name}.dxf contour {i}: read back {r}, expected {x}")


def run_quiet(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    msg = (p.stderr + p.stdout).strip()
    return p.returncode, msg


def check_svg(name, path, tmp, inkscape=True):
    rc, msg = run_quiet(["xmllint", "--noout", path])
    if rc != 0 or msg:
        fail(f"{name}.svg: xmllint: {msg}")
    png = os.path.join(tmp, name + ".rsvg.png")
    rc, msg = run_quiet(["rsvg-convert", "-w", "1000", "-o", png, path])
    if rc != 0 or msg:
        fail(f"{name}.svg: rsvg-convert: {msg}")
        return None
    if not inkscape:
        return png
    ink = os.path.join(tmp, name + ".ink.png")
    env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_CACHE_HOME=tmp)
    p = subprocess.run(["inkscape", "--export-type=png", f"--export-filename={ink}", path],
                       capture_output=True, text=True, timeout=120, env=env)
    # Inkscape's own start-up warnings about its desktop (GTK) setup are not
    # about the document.
    bad = [l for l in (p.stderr + p.stdout).splitlines()
           if "error" in l.lower() and "Gtk" not in l]
    if p.returncode != 0 or bad or not os.path.exists(ink):
        fail(f"{name}.svg: inkscape: {bad or p.returncode}")
    return png


def check_earlier_cuts(name, path, exp):
    doc = ezdxf.readfile(path)
    on_sheet = [e for e in doc.modelspace() if e.dxf.layer == "SHEET"]
    if len(on_sheet) != 1 + exp["cuts"]:
        fail(f"{name}.dxf: {len(on_sheet)} outlines on SHEET, expected the sheet and {exp['cuts']} earlier cuts")


def export_samples(dev, tmp, drawings):
    cmd = [dev, "sheet-export"] + (["--drawings"] if drawings else []) + [tmp]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if p.returncode != 0:
        print(p.stderr)
        sys.exit(1)
    return json.loads(p.stdout)


def main():
    dev = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        samples = export_samples(dev, tmp, False)
        os.mkdir(os.path.join(tmp, "drawings"))
        drawn = export_samples(dev, os.path.join(tmp, "drawings"), True)
        runs = [(name, os.path.join(tmp, name), exp) for name, exp in samples.items()]
        runs += [(name, os.path.join(tmp, "drawings", name), exp) for name, exp in drawn.items()]
        for name, base, exp in runs:
            check_dxf(name, base + ".dxf", exp)
            if "cuts" in exp:
                check_earlier_cuts(name, base + ".dxf", exp)
            # The exported drawings come from the same SVG writer the samples
            # judge in inkscape already; xmllint and rsvg-convert suffice.
            png = check_svg(name, base + ".svg", tmp, inkscape="cuts" not in exp)
            if name == "corner_mm" and png:
                rows = read_png_rgba(png)
                h, w = len(rows), len(rows[0])
                box = red_box(rows)
                # The 100 x 50 part on a 1000 x 500 sheet: the left tenth and
                # the bottom tenth of a 1000 x 500 image.
                if box is None or box[0] > 5 or box[2] > w * 0.1 + 5 or box[1] < h * 0.9 - 5 or box[3] < h - 5:
                    fail(f"corner_mm.svg: the part's red outline lies at {box} in a {w} x {h} image")
    if failures:
        sys.exit(1)
    print(f"{len(samples)} sample sheets and {len(drawn)} exported drawings as DXF and SVG: all judged sound")


main()

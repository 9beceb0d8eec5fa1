#!/usr/bin/python3
"""The page's part records against ezdxf's own arc geometry: parts whose
outlines, holes, marks and open lines mix lines, arcs of every size (half
turns, arcs below the chord tolerance, circles of two half
arcs, clockwise and counter-clockwise) go through `torvane-dev part-info
--parts`; each coordinate list must agree to 1e-9 with the points worked out
here from ezdxf.math.bulge_to_arc (centre, radius, angles), the step count
n = ceil(|sweep| / (2 acos(1 - 0.02 / r))) and the rounding of each
coordinate around the centre of the part's box to 0.0001 mm, halves away
from zero."""
import json
import math
import os
import random
import sys
from decimal import ROUND_HALF_UP, Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import run_on_text  # noqa: E402

try:
    from ezdxf.math import Vec2, bulge_to_arc
except ImportError:
    print("python3-ezdxf is not installed")
    sys.exit(77)

dev = sys.argv[1]
rng = random.Random(109)
TOL = 0.02


def split_wide(vertices, closed):
    out = []
    n = len(vertices)
    for i, (x, y, b) in enumerate(vertices):
        last = i == n - 1
        if abs(b) > 1 and (closed or not last):
            nx, ny, _ = vertices[(i + 1) % n]
            c, a0, a1, r = arc_of((x, y), (nx, ny), b)
            sweep = 4 * math.atan(b)
            start = math.atan2(y - c.y, x - c.x)
            mid = start + sweep / 2
            hb = b / (math.sqrt(b * b + 1) + 1)
            out.append((x, y, hb))
            out.append((c.x + r * math.cos(mid), c.y + r * math.sin(mid), hb))
        else:
            out.append((x, y, b))
    return out


def arc_of(a, b, bulge):
    c, a0, a1, r = bulge_to_arc(Vec2(a), Vec2(b), bulge)
    return Vec2(c), a0, a1, r


def drop_repeated(vertices, closed):
    kept = []
    for v in vertices:
        if kept and abs(v[0] - kept[-1][0]) < 1e-5 and abs(v[1] - kept[-1][1]) < 1e-5:
            kept[-1] = (kept[-1][0], kept[-1][1], v[2])
            continue
        kept.append(v)
    if closed and len(kept) > 1 and abs(kept[-1][0] - kept[0][0]) < 1e-5 and abs(kept[-1][1] - kept[0][1]) < 1e-5:
        kept.pop()
    return kept


def steps(r, sweep):
    if r < TOL + 1e-8:
        return 1
    return min(10000, max(1, math.ceil(abs(sweep) / (2 * math.acos(1 - TOL / r)))))


def flatten(pl):
    closed = pl["closed"]
    vs = drop_repeated(split_wide([tuple(v) for v in pl["vertices"]], closed), closed)
    n = len(vs)
    segs = 0 if n < 2 else (n if closed else n - 1)
    pts = []
    for i in range(segs):
        x, y, b = vs[i]
        pts.append((x, y))
        if abs(b) < 1e-8:
            continue
        nx, ny, _ = vs[(i + 1) % n]
        c, a0, a1, r = arc_of((x, y), (nx, ny), b)
        # ezdxf gives the arc counter-clockwise from a0 to a1; a clockwise
        # segment runs from a1 back to a0.
        span = (a1 - a0) % (2 * math.pi)
        start, sweep = (a0, span) if b > 0 else (a1, -span)
        k_n = steps(r, sweep)
        for k in range(1, k_n):
            t = start + sweep * k / k_n
            pts.append((c.x + r * math.cos(t), c.y + r * math.sin(t)))
    if not closed and vs:
        pts.append((vs[-1][0], vs[-1][1]))
    return pts


def rounded(v):
    q = Decimal(repr(v)).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP)
    return float(q)


def around(centre, pts):
    flat = []
    for x, y in pts:
        flat += [x - centre[0], y - centre[1]]
    return flat


def circle(cx, cy, r, cw=False):
    b = -1.0 if cw else 1.0
    return {"closed": True, "vertices": [[cx - r, cy, b], [cx + r, cy, b]]}


def rounded_rect(x, y, w, h, r, cw=False):
    b = math.tan(math.pi / 8) * (-1 if cw else 1)
    v = [[x + r, y, 0], [x + w - r, y, b], [x + w, y + r, 0], [x + w, y + h - r, b],
         [x + w - r, y + h, 0], [x + r, y + h, b], [x, y + h - r, 0], [x, y + r, b]]
    return {"closed": True, "vertices": v}


def lobe_outline(x, y, w):
    # A half-turn lobe on a straight base, with a tiny fillet and a short arc.
    return {"closed": True, "vertices": [[x, y, 1.0], [x + w, y, 0], [x + w / 2 + 0.015, y, -0.7],
                                         [x + w / 2 - 0.015, y, 0.0]]}


def mixed(n, radius, cx, cy):
    v = []
    for i in range(n):
        a = 2 * math.pi * i / n
        v.append([cx + radius * math.cos(a), cy + radius * math.sin(a), rng.choice([0, rng.uniform(-0.9, 0.9)])])
    return {"closed": True, "vertices": v}


def contour(cid, pl, role):
    return {"id": cid, "pline": pl, "role": role}


def part(i, outer, holes, marks, lines, box):
    return {
        "id": f"00000000-0000-4000-8000-{i:012d}", "name": f"p{i}",
        "source": {"file_name": "f.dxf", "sha256": "", "units_detected": None},
        "outer": contour(0, outer, "Outer"),
        "holes": [contour(k + 1, h, "Hole") for k, h in enumerate(holes)],
        "bbox": {"min": {"x": box[0], "y": box[1]}, "max": {"x": box[2], "y": box[3]}},
        "area_mm2": 0.0, "issues": [],
        "marks": [{"pline": m} for m in marks],
        "open_lines": [{"pline": l, "at": {"x": 0.0, "y": 0.0}} for l in lines],
    }


parts = [
    part(1, rounded_rect(10, 20, 100, 50, 5), [circle(40, 45, 5, cw=True), circle(80, 45, 0.01)],
         [circle(60, 30, 2)], [{"closed": False, "vertices": [[20, 30, 0.5], [30, 30, -0.3], [35, 40, 0]]}],
         (10, 20, 110, 70)),
    part(2, lobe_outline(0, 0, 60), [], [], [], (-10, -50, 70, 10)),
    part(3, mixed(2000, 400, 0, 0), [circle(rng.uniform(-200, 200), rng.uniform(-200, 200), rng.uniform(0.5, 20),
                                            cw=rng.random() < 0.5) for _ in range(200)], [], [],
         (-400, -400, 400, 400)),
]
for i in range(20):
    x, y = rng.uniform(-500, 500), rng.uniform(-500, 500)
    w, h = rng.uniform(10, 300), rng.uniform(10, 300)
    parts.append(part(10 + i, rounded_rect(x, y, w, h, rng.uniform(0.005, 4), cw=rng.random() < 0.5),
                      [rounded_rect(x + w / 4, y + h / 4, w / 4, h / 4, rng.uniform(0.005, 1))], [], [],
                      (x, y, x + w, y + h)))

rc, out, err = run_on_text([dev, "part-info", "--parts"], json.dumps(parts))
if rc != 0:
    print(f"torvane-dev part-info --parts failed: rc={rc} {err.strip()}")
    sys.exit(1)
infos = [json.loads(line) for line in out.splitlines()]
if len(infos) != len(parts):
    print(f"{len(infos)} records for {len(parts)} parts")
    sys.exit(1)

failures = 0
compared = 0


def compare(what, got, pts, centre, repeat_first=False):
    global failures, compared
    if repeat_first and pts:
        pts = pts + [pts[0]]
    raw = around(centre, pts)
    if len(got) != len(raw):
        failures += 1
        print(f"{what}: {len(got) // 2} points, expected {len(raw) // 2}")
        return
    for k, (g, r) in enumerate(zip(got, raw)):
        compared += 1
        if abs(g - rounded(r)) <= 1e-9:
            continue
        # A value on a rounding boundary may fall either way by the last bit.
        if abs(abs(r * 10000) % 1 - 0.5) < 1e-6 and abs(g - r) <= 0.00005 + 1e-9:
            continue
        failures += 1
        if failures < 10:
            print(f"{what}[{k}]: {g} expected {rounded(r)} (unrounded {r})")


for p, info in zip(parts, infos):
    b = p["bbox"]
    centre = ((b["min"]["x"] + b["max"]["x"]) / 2, (b["min"]["y"] + b["max"]["y"]) / 2)
    compare(f"{p['name']} outline", info["outline"], flatten(p["outer"]["pline"]), centre)
    for k, h in enumerate(p["holes"]):
        compare(f"{p['name']} hole {k}", info["holes"][k], flatten(h["pline"]), centre)
    for k, m in enumerate(p["marks"]):
        compare(f"{p['name']} mark {k}", info["marks"][k], flatten(m["pline"]), centre, m["pline"]["closed"])
    for k, l in enumerate(p["open_lines"]):
        compare(f"{p['name']} open line {k}", info["open_lines"][k], flatten(l["pline"]), centre)

if failures:
    print(f"{failures} coordinates differ from ezdxf's arcs")
    sys.exit(1)
print(f"{compared} coordinates of {len(parts)} parts agree with ezdxf's arcs")

#!/usr/bin/python3
"""Writes a shop-like nesting job with ezdxf: 53 mechanical parts, one
drawing each, in millimetres: discs and washers, flanges with bolt circles,
rings with large bores, levers (two bosses joined by tangent lines), L
brackets with a rounded inner corner, gussets, slotted plates and
rounded-corner plates, nearly all with holes. The sizes come from a seeded
generator, so every run writes the same drawings. The nesting check reads
the list that write_shop_job gives; to look at the drawings themselves:

    /usr/bin/python3 tools/make_shop_job.py FOLDER
"""
import math
import os
import random
import sys

import ezdxf

SEED = 20261216


def _doc():
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 4
    return doc, doc.modelspace()


def _circle_area(r):
    return math.pi * r * r


def _disc(msp, r, bore):
    msp.add_circle((0, 0), r)
    if bore:
        msp.add_circle((0, 0), bore)
    return _circle_area(r) - (_circle_area(bore) if bore else 0.0)


def _flange(msp, r, bore, bolts, bolt_r):
    area = _disc(msp, r, bore)
    pitch = (r + bore) / 2
    for k in range(bolts):
        a = 2 * math.pi * k / bolts
        msp.add_circle((pitch * math.cos(a), pitch * math.sin(a)), bolt_r)
        area -= _circle_area(bolt_r)
    return area


def _lever(msp, r1, r2, length, h1, h2):
    """Two bosses of radii r1 > r2 at (0, 0) and (length, 0) joined by their
    outer tangents, a hole in each boss."""
    a = (r1 - r2) / length
    b = math.sqrt(1 - a * a)
    theta = math.atan2(b, a)
    small = math.tan(2 * theta / 4)
    large = math.tan((2 * math.pi - 2 * theta) / 4)
    pts = [(length + r2 * a, -r2 * b, small), (length + r2 * a, r2 * b, 0.0),
           (r1 * a, r1 * b, large), (r1 * a, -r1 * b, 0.0)]
    msp.add_lwpolyline([(x, y, 0, 0, s) for x, y, s in pts], format="xyseb", close=True)
    msp.add_circle((0, 0), h1)
    msp.add_circle((length, 0), h2)
    # Area: the two boss sectors outside the tangents plus the trapezoid.
    trapezoid = (r1 * b + r2 * b) * (length + r2 * a - r1 * a)
    sector1 = 0.5 * r1 * r1 * (2 * math.pi - 2 * theta) + r1 * a * r1 * b
    sector2 = 0.5 * r2 * r2 * (2 * theta) - r2 * a * r2 * b
    return trapezoid + sector1 + sector2 - _circle_area(h1) - _circle_area(h2)


def _rounded_rect(msp, w, h, r, holes):
    q = math.tan(math.pi / 8)
    pts = [(r, 0, 0.0), (w - r, 0, q), (w, r, 0.0), (w, h - r, q), (w - r, h, 0.0), (r, h, q), (0, h - r, 0.0),
           (0, r, q)]
    msp.add_lwpolyline([(x, y, 0, 0, s) for x, y, s in pts], format="xyseb", close=True)
    area = w * h - (4 - math.pi) * r * r
    for x, y, hr in holes:
        msp.add_circle((x, y), hr)
        area -= _circle_area(hr)
    return area


def _bracket(msp, w, h, t, r, hole):
    """An L of legs w and h, thickness t, the inside corner rounded by r."""
    q = math.tan(math.pi / 8)
    pts = [(0, 0, 0.0), (w, 0, 0.0), (w, t, 0.0), (t + r, t, -q), (t, t + r, 0.0), (t, h, 0.0), (0, h, 0.0)]
    msp.add_lwpolyline([(x, y, 0, 0, s) for x, y, s in pts], format="xyseb", close=True)
    msp.add_circle((w - t, t / 2), hole)
    msp.add_circle((t / 2, h - t), hole)
    return w * t + (h - t) * t + (1 - math.pi / 4) * r * r - 2 * _circle_area(hole)


def _gusset(msp, a, b, cut, hole):
    """A right triangle of legs a and b with its two sharp corners cut off
    by `cut` along each side, a hole near the right angle."""
    n = math.hypot(a, b)
    pts = [(0, 0), (a - cut, 0), (a - cut * a / n, cut * b / n), (cut * a / n, b - cut * b / n), (0, b - cut)]
    msp.add_lwpolyline(pts, close=True)
    area = abs(sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
                   for i in range(len(pts)))) / 2
    msp.add_circle((a / 4, b / 4), hole)
    return area - _circle_area(hole)


def _slotted_plate(msp, w, h, slot_len, slot_r, holes):
    msp.add_lwpolyline([(0, 0), (w, 0), (w, h), (0, h)], close=True)
    cx, cy = w / 2, h / 2
    x0, x1 = cx - slot_len / 2, cx + slot_len / 2
    msp.add_lwpolyline([(x0, cy - slot_r, 0, 0, 0), (x1, cy - slot_r, 0, 0, 1), (x1, cy + slot_r, 0, 0, 0),
                        (x0, cy + slot_r, 0, 0, 1)], format="xyseb", close=True)
    area = w * h - (slot_len * 2 * slot_r + _circle_area(slot_r))
    for x, y, hr in holes:
        msp.add_circle((x, y), hr)
        area -= _circle_area(hr)
    return area


def shop_parts():
    """(name, builder) for the 53 parts; each builder draws into a model
    space and gives the part's area in mm²."""
    rnd = random.Random(SEED)
    u = rnd.uniform
    parts = []
    for i in range(10):
        r = round(u(20, 32), 1) if i < 6 else round(u(40, 70), 1)
        bore = round(r * u(0.2, 0.45), 1) if i % 3 else 0.0
        parts.append((f"disc-{i + 1:02d}", lambda m, r=r, bore=bore: _disc(m, r, bore)))
    for i in range(7):
        r = round(u(70, 150), 1)
        bore = round(r * u(0.3, 0.5), 1)
        bolts = rnd.choice([4, 6, 8])
        bolt_r = round(u(5, 9), 1)
        parts.append((f"flange-{i + 1:02d}", lambda m, r=r, b=bore, n=bolts, br=bolt_r: _flange(m, r, b, n, br)))
    for i in range(2):
        outer = 172.0 + 8 * i
        parts.append((f"ring-{i + 1:02d}", lambda m, o=outer: _disc(m, o, 146.5)))
    for i in range(9):
        r1 = round(u(28, 55), 1)
        r2 = round(r1 * u(0.45, 0.8), 1)
        length = round(u(120, 320), 1)
        parts.append((f"lever-{i + 1:02d}",
                      lambda m, a=r1, b=r2, ln=length: _lever(m, a, b, ln, round(a * 0.45, 1), round(b * 0.45, 1))))
    for i in range(8):
        w, h = round(u(80, 220), 1), round(u(60, 160), 1)
        t = round(u(22, 40), 1)
        parts.append((f"bracket-{i + 1:02d}", lambda m, w=w, h=h, t=t: _bracket(m, w, h, t, round(t * 0.5, 1), 5.5)))
    for i in range(6):
        a, b = round(u(90, 220), 1), round(u(90, 200), 1)
        parts.append((f"gusset-{i + 1:02d}", lambda m, a=a, b=b: _gusset(m, a, b, 12.0, 8.5)))
    for i in range(6):
        w, h = round(u(120, 300), 1), round(u(70, 160), 1)
        slot = round(w * 0.35, 1)
        holes = [(15, 15, 5.5), (w - 15, 15, 5.5), (w - 15, h - 15, 5.5), (15, h - 15, 5.5)]
        parts.append((f"slotted-{i + 1:02d}",
                      lambda m, w=w, h=h, s=slot, hs=holes: _slotted_plate(m, w, h, s, 9.0, hs)))
    for i in range(5):
        w, h = round(u(100, 420), 1), round(u(80, 260), 1)
        r = round(u(8, 25), 1)
        holes = [(w / 2, h / 2, round(min(w, h) * 0.18, 1))] if i % 2 == 0 else [(25, h / 2, 6.5), (w - 25, h / 2, 6.5)]
        parts.append((f"plate-{i + 1:02d}", lambda m, w=w, h=h, r=r, hs=holes: _rounded_rect(m, w, h, r, hs)))
    return parts


def write_shop_job(folder):
    """Writes one drawing per part into folder; gives (path, area mm²) for
    each, in part order."""
    os.makedirs(folder, exist_ok=True)
    out = []
    for name, build in shop_parts():
        doc, msp = _doc()
        area = build(msp)
        path = os.path.join(folder, name + ".dxf")
        doc.saveas(path)
        out.append((path, area))
    return out


def main():
    for path, area in write_shop_job(sys.argv[1]):
        print(f"{path} {area:.0f}")


if __name__ == "__main__":
    main()

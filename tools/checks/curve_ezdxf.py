#!/usr/bin/python3
"""Judges curve flattening with ezdxf: random rational B-splines (degrees 2
to 5, clamped and unclamped knots, repeated interior knots, random weights)
are evaluated by ezdxf.math.BSpline and random elliptic arcs by
ezdxf.math.ConstructionEllipse. Every point along our lines and arcs must lie
within 0.01 mm of the true curve, every true point within 0.01 mm of our
pieces (with the small allowance between tested samples noted below), and
our ends must be the curve's ends.
Usage: curve_ezdxf.py TORVANE_DEV SOURCE_ROOT"""
import json
import math
import random
import subprocess
import sys

try:
    import numpy as np
    from ezdxf.math import BSpline, ConstructionEllipse
except ImportError:
    print("ezdxf or numpy missing: skipped")
    sys.exit(77)

TOL = 0.01
# The whole flattened curve keeps within the tolerance, between samples too.
ALLOWED = TOL
# Distances to the true curve are taken to a fine chord polyline of it:
# ezdxf's own flattening at 1e-5 for splines, equal parameter steps for
# ellipses, whose chord error is at most |major| * step^2 / 8.
SPLINE_SLACK = 5e-5
SPLINE_POINTS = 1000
ELLIPSE_POINTS = 4000
POINTS_PER_PIECE = 16


def random_spline(rng):
    degree = rng.randint(2, 5)
    n = rng.randint(degree + 1, 12)
    scale = 10 ** rng.uniform(0, 2.3)
    cx, cy = rng.uniform(-300, 300), rng.uniform(-300, 300)
    points = [(cx + scale * rng.uniform(-1, 1), cy + scale * rng.uniform(-1, 1)) for _ in range(n)]
    inner = n - degree - 1
    if rng.random() < 0.7:
        # Clamped, with a repeated interior knot now and then.
        interior = sorted(rng.uniform(0, 1) for _ in range(inner))
        if inner >= 2 and rng.random() < 0.4:
            k = rng.randrange(inner - 1)
            interior[k + 1] = interior[k]
        knots = [0.0] * (degree + 1) + interior + [1.0] * (degree + 1)
    else:
        knots = sorted(rng.uniform(0, 1) for _ in range(n + degree + 1))
    # ezdxf rescales knot vectors that do not start at 0, so ours start there.
    span = rng.uniform(0.5, 20)
    knots = [span * (k - knots[0]) for k in knots]
    weights = [rng.uniform(0.3, 3.0) for _ in range(n)] if rng.random() < 0.7 else []
    return {"degree": degree, "knots": knots, "points": points, "weights": weights}


def random_ellipse(rng):
    length = 10 ** rng.uniform(0, 2.2)
    angle = rng.uniform(0, 2 * math.pi)
    major = (length * math.cos(angle), length * math.sin(angle), 0.0)
    down = rng.random() < 0.3
    e = ConstructionEllipse(center=(rng.uniform(-300, 300), rng.uniform(-300, 300), 0.0),
                            major_axis=major, extrusion=(0, 0, -1 if down else 1),
                            ratio=rng.uniform(0.05, 0.99))
    start = rng.uniform(0, 2 * math.pi)
    sweep = 2 * math.pi if rng.random() < 0.3 else rng.uniform(0.05, 2 * math.pi)
    if rng.random() < 0.2:
        sweep = -sweep
    return e, start, sweep


class Pieces:
    """Our lines and arcs as arrays, for exact distances to them."""

    def __init__(self, vertices):
        v = np.array(vertices, dtype=float)
        self.p0, self.p1, b = v[:-1, :2], v[1:, :2], v[:-1, 2]
        self.is_arc = np.abs(b) >= 1e-8
        bb = np.where(self.is_arc, b, 1.0)
        d = self.p1 - self.p0
        m = (1 + bb) * (1 - bb) / (4 * bb)
        self.centre = (self.p0 + self.p1) / 2 + np.column_stack([-m * d[:, 1], m * d[:, 0]])
        self.radius = np.hypot(*(self.p0 - self.centre).T)
        self.a0 = np.arctan2(*(self.p0 - self.centre).T[::-1])
        self.sweep = 4 * np.arctan(bb)
        chord = np.hypot(*d.T)
        length = np.where(self.is_arc, self.radius * np.abs(self.sweep), chord)
        cum = np.concatenate([[0.0], np.cumsum(length)])
        self.total = cum[-1]
        self.frac = cum / self.total if self.total > 0 else cum

    def points(self):
        """Points along every piece, both ends included."""
        s = np.linspace(0.0, 1.0, POINTS_PER_PIECE)
        line = self.p0[:, None, :] + s[None, :, None] * (self.p1 - self.p0)[:, None, :]
        ang = self.a0[:, None] + s[None, :] * self.sweep[:, None]
        arc = self.centre[:, None, :] + self.radius[:, None, None] * np.stack([np.cos(ang), np.sin(ang)], axis=2)
        return np.where(self.is_arc[:, None, None], arc, line).reshape(-1, 2)

    def distances(self, p, lo, hi):
        """Distances from points p (k, 2) to pieces lo..hi (k, m)."""
        p = p[:, None, :]
        a, b = self.p0[lo:hi], self.p1[lo:hi]
        d = b - a
        u = np.clip(((p - a) * d).sum(axis=2) / np.maximum((d * d).sum(axis=1), 1e-300), 0.0, 1.0)
        to_line = np.hypot(*(p - (a + u[..., None] * d)).transpose(2, 0, 1))
        rel = p - self.centre[lo:hi]
        ang = np.arctan2(rel[..., 1], rel[..., 0])
        sweep = self.sweep[lo:hi]
        along = np.mod((ang - self.a0[lo:hi]) * np.sign(sweep), 2 * math.pi)
        on_circle = np.abs(np.hypot(rel[..., 0], rel[..., 1]) - self.radius[lo:hi])
        to_ends = np.minimum(np.hypot(*(p - a).transpose(2, 0, 1)), np.hypot(*(p - b).transpose(2, 0, 1)))
        to_arc = np.where(along <= np.abs(sweep), on_circle, to_ends)
        return np.where(self.is_arc[lo:hi], to_arc, to_line)


def length_fractions(line):
    steps = np.hypot(*(line[1:] - line[:-1]).T)
    s = np.concatenate([[0.0], np.cumsum(steps)])
    return (s / s[-1] if s[-1] > 0 else s), s[-1]


# Both sides follow the same curve the same way, so a point is compared only
# with what lies near the same fraction of the length: that can only make a
# distance larger, never hide one.
def window(total):
    return 0.02 + 1.0 / max(total, 1e-9)


def distances_to_polyline(points, line):
    ps, _ = length_fractions(points)
    ls, total = length_fractions(line)
    w = window(total)
    a, b = line[:-1], line[1:]
    d = b - a
    len_sq = np.maximum((d * d).sum(axis=1), 1e-300)
    out = np.empty(len(points))
    for k in range(0, len(points), 64):
        lo = max(np.searchsorted(ls, ps[k] - w) - 1, 0)
        hi = min(np.searchsorted(ls, ps[min(k + 63, len(ps) - 1)] + w) + 1, len(a))
        p = points[k:k + 64, None, :]
        u = np.clip(((p - a[lo:hi]) * d[lo:hi]).sum(axis=2) / len_sq[lo:hi], 0.0, 1.0)
        q = a[lo:hi] + u[..., None] * d[lo:hi]
        out[k:k + 64] = np.sqrt(((p - q) ** 2).sum(axis=2)).min(axis=1)
    return out


def distances_to_pieces(points, pieces):
    ps, _ = length_fractions(points)
    w = window(pieces.total)
    out = np.empty(len(points))
    for k in range(0, len(points), 64):
        lo = max(np.searchsorted(pieces.frac, ps[k] - w) - 1, 0)
        hi = min(np.searchsorted(pieces.frac, ps[min(k + 63, len(ps) - 1)] + w) + 1, len(pieces.p0))
        out[k:k + 64] = pieces.distances(points[k:k + 64], lo, hi).min(axis=1)
    return out


def judge(name, vertices, true_line, true_samples, slack, failures):
    ours = np.array(vertices, dtype=float)
    if ours[-1, 2] != 0.0:
        failures.append(f"{name}: last bulge {ours[-1, 2]}")
    for end, want in ((ours[0, :2], true_line[0]), (ours[-1, :2], true_line[-1])):
        if np.hypot(*(end - want)) > 1e-9 * max(1.0, np.abs(want).max()):
            failures.append(f"{name}: end {end} is not the curve's end {want}")
    if (np.abs(ours[:, 2]) > math.tan(math.pi / 8) + 1e-12).any():
        failures.append(f"{name}: an arc sweeps more than 90 degrees")
    pieces = Pieces(vertices)
    out = distances_to_polyline(pieces.points(), true_line).max()
    back = distances_to_pieces(true_samples, pieces).max()
    if out > ALLOWED + slack or back > ALLOWED:
        failures.append(f"{name}: ours off the curve by {out:.6f}, curve off ours by {back:.6f}")
    return max(out, back)


def main():
    dev = sys.argv[1]
    rng = random.Random(20250109)
    splines = [random_spline(rng) for _ in range(12)]
    ellipses = [random_ellipse(rng) for _ in range(12)]
    request = {
        "tolerance": TOL,
        "splines": splines,
        "ellipses": [{"centre": list(e.center)[:2], "major": list(e.major_axis)[:2],
                      "minor": list(e.minor_axis)[:2], "start": start, "sweep": sweep}
                     for e, start, sweep in ellipses],
    }
    out = subprocess.run([dev, "curve", "-"], input=json.dumps(request), capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    answer = json.loads(out.stdout)
    failures = []
    worst = 0.0
    vertex_count = 0
    for i, (s, vertices) in enumerate(zip(splines, answer["splines"])):
        if isinstance(vertices, str):
            failures.append(f"spline {i}: refused with {vertices}")
            continue
        curve = BSpline(s["points"], order=s["degree"] + 1, knots=s["knots"], weights=s["weights"] or None)
        lo, hi = s["knots"][s["degree"]], s["knots"][len(s["points"])]
        true_line = np.array([(p.x, p.y) for p in curve.flattening(1e-5, segments=8)])
        # Parameter steps plus every breakpoint, so corners are among the samples.
        ts = np.union1d(np.linspace(lo, hi, SPLINE_POINTS), [k for k in s["knots"] if lo <= k <= hi])
        samples = np.array([(p.x, p.y) for p in curve.points(ts)])
        worst = max(worst, judge(f"spline {i}", vertices, true_line, samples, SPLINE_SLACK, failures))
        vertex_count += len(vertices)
    for i, ((e, start, sweep), vertices) in enumerate(zip(ellipses, answer["ellipses"])):
        ts = np.linspace(start, start + sweep, ELLIPSE_POINTS)
        true_line = np.array([(p.x, p.y) for p in e.vertices(ts)])
        chord_error = np.hypot(*list(e.major_axis)[:2]) * (ts[1] - ts[0]) ** 2 / 8
        worst = max(worst, judge(f"ellipse {i}", vertices, true_line, true_line,
                                 1e-9 + chord_error, failures))
        vertex_count += len(vertices)
    for f in failures:
        print(f)
    print(f"{len(splines)} splines, {len(ellipses)} ellipses, {vertex_count} vertices, "
          f"largest deviation {worst:.6f} mm")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

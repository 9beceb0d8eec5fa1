#!/usr/bin/python3
"""Judges the calibration coupons with shapely: the outline runs
counter-clockwise and every hole clockwise, the area of the flattened rings
matches the part's exact area with arcs, the round hole sits at (31.75, 50.8)
and the slot measures 12.7 by 50.8.

Usage: setup_coupons_shapely.py <torvane-dev> <source-root>; exit 77 without shapely.
"""
import json
import subprocess
import sys

try:
    from shapely.geometry import LinearRing, Polygon
except ImportError:
    print("shapely is not installed", file=sys.stderr)
    sys.exit(77)

# Chords within 0.001 mm of the arcs leave out about 2/3 * 0.001 mm times
# the 120 mm of hole arcs, some 0.08 mm^2.
AREA_TOLERANCE = 0.1
SIZE_TOLERANCE = 0.002


def main():
    out = subprocess.run([sys.argv[1], "coupons"], capture_output=True, check=True, text=True).stdout
    coupons = {c["name"]: c for c in json.loads(out)["coupons"]}
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    for name, c in coupons.items():
        expect(LinearRing(c["outer"]).is_ccw, "%s: outline is not counter-clockwise" % name)
        for i, hole in enumerate(c["holes"]):
            expect(not LinearRing(hole).is_ccw, "%s: hole %d is not clockwise" % (name, i))
        polygon = Polygon(c["outer"], c["holes"])
        expect(polygon.is_valid, "%s: rings do not make a valid polygon" % name)
        expect(abs(polygon.area - c["area_mm2"]) <= AREA_TOLERANCE,
               "%s: area %.4f against %.4f" % (name, polygon.area, c["area_mm2"]))

    kerf = coupons["Kerf coupon"]
    expect(len(kerf["holes"]) == 2, "kerf coupon: %d holes" % len(kerf["holes"]))
    if len(kerf["holes"]) == 2:
        centroid = Polygon(kerf["holes"][0]).centroid
        expect(abs(centroid.x - 31.75) <= SIZE_TOLERANCE and abs(centroid.y - 50.8) <= SIZE_TOLERANCE,
               "round hole centred at (%.4f, %.4f)" % (centroid.x, centroid.y))
        minx, miny, maxx, maxy = Polygon(kerf["holes"][1]).bounds
        expect(abs((maxx - minx) - 12.7) <= SIZE_TOLERANCE and abs((maxy - miny) - 50.8) <= SIZE_TOLERANCE,
               "slot measures %.4f by %.4f" % (maxx - minx, maxy - miny))
    expect(coupons["Bevel coupon"]["holes"] == [], "bevel coupon has holes")

    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print("coupons: senses, areas and sizes agree with shapely")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

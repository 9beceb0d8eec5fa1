#!/usr/bin/python3
"""Machine profile writers against Python's json module. Every fixture machine
and random profiles given in the accepted forms are read and written back by
`torvane-dev machine`: the keys must come in declaration order (checked through
object_pairs_hook) with only the omissible keys left out, and the indented,
compact and value texts must equal json.dumps of the expected profile byte for
byte. Floats stay where Python's repr and the writer agree (zero, or
1e-4 <= |x| < 1e16)."""
import glob
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession, expected_forms  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(29)

KEYS = ["schema", "id", "name", "process", "controller", "about", "bed_mm", "display_units", "cut_direction",
        "rapid_mm_min", "ihs_overhead_s", "hot_folder", "stock_sizes", "ignore_layers", "mark_layers", "post",
        "setup_notes", "recut_clearance_mm", "offcut_sizes", "offcut_smallest", "corner_slowdown", "milled_layers"]
SUB = {"bed_mm": ["x", "y"], "stock": ["name", "w_mm", "l_mm"], "milled": ["layer", "kind", "depth_mm"],
       "corner_slowdown": ["angle_deg", "feed_share", "distance_mm"]}
MAY_OMIT = {"process", "offcut_sizes", "offcut_smallest", "corner_slowdown", "milled_layers"}


session = DevSession(dev)  # every call in one torvane-dev process


def run(args, data):
    return session.run_on_text([dev, "machine", *args], data)


def order_problem(text):
    """Key order of the written profile and of its own sub-records."""
    found = []

    def hook(pairs):
        found.append([k for k, _ in pairs])
        return dict(pairs)

    json.loads(text, object_pairs_hook=hook)
    top = found[-1]
    if [k for k in KEYS if k in top] != top or len(set(top)) != len(top):
        return f"top-level keys out of order: {top}"
    missing = [k for k in KEYS if k not in top]
    if any(k not in MAY_OMIT for k in missing):
        return f"keys left out that are always written: {missing}"
    for keys in found[:-1]:
        for order in SUB.values():
            if set(keys) <= set(order) and keys and keys[0] == order[0]:
                if [k for k in order if k in keys] != keys:
                    return f"sub-record keys out of order: {keys}"
                missing = [k for k in order if k not in keys]
                if missing not in ([], ["depth_mm"]):
                    return f"sub-record keys missing: {keys}"
    return None


def flt(positive=False):
    k = rng.randint(0, 3)
    if k == 0 and not positive:
        return 0.0
    x = rng.uniform(0 if positive else -1, 1) * 10 ** rng.uniform(-4, 8)
    if abs(x) < 1e-4:
        x = 2.5
    return float(round(x)) if k == 1 and round(x) != 0 else x


def text():
    pool = ["A", "b", "0", " ", "-", "\"", "\\", "/", "\t", "\n", "é", "°", "×", "漢", "😀", "\x01", "\u2028"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 6)))


def size():
    return {"name": text(), "w_mm": flt(), "l_mm": flt()}


def enum_given(v):
    return {v: None} if rng.random() < 0.25 else v


def floats_given(obj):
    """Whole floats may be given as integers."""
    if isinstance(obj, float) and obj.is_integer() and obj != 0 and rng.random() < 0.5:
        return int(obj)
    if isinstance(obj, dict):
        return {k: floats_given(v) for k, v in obj.items()}
    if isinstance(obj, list):
        return [floats_given(v) for v in obj]
    return obj


def random_profile(posts):
    full = {
        "schema": 3, "id": text(), "name": text(), "process": rng.choice(["Plasma", "Laser", "Mill", "Waterjet"]),
        "controller": text(), "about": text(), "bed_mm": {"x": flt(), "y": flt()},
        "display_units": rng.choice(["in", "mm"]), "cut_direction": rng.choice(["Climb", "Conventional"]),
        "rapid_mm_min": flt(), "ihs_overhead_s": flt(),
        "hot_folder": rng.choice([None, "/srv/jobs", "/mnt/Tisch °/" + text()]),
        "stock_sizes": [size() for _ in range(rng.randint(0, 3))],
        "ignore_layers": rng.choice([["DIM", "TEXT", "NOTES"], [], [text() for _ in range(2)]]),
        "mark_layers": rng.choice([["MARK", "ETCH"], [], [text()]]),
        "post": rng.choice(posts),
        "setup_notes": [text() for _ in range(rng.randint(0, 2))],
        "recut_clearance_mm": rng.choice([12.7, flt()]),
        "offcut_sizes": rng.choice([[], [size()]]),
        "offcut_smallest": rng.choice([0.9, 0.9000000005, 0.91, 0.5, 1.0]),
        "corner_slowdown": rng.choice([None, {"angle_deg": flt(), "feed_share": flt(), "distance_mm": flt()}]),
        "milled_layers": [{"layer": text(), "kind": rng.choice(["Pocket", "Drill", "Engrave"]),
                           "depth_mm": rng.choice([None, flt(True)])} for _ in range(rng.randint(0, 2))],
    }
    given = {}
    defaults = {"process": "Plasma", "controller": "", "about": "", "hot_folder": None,
                "ignore_layers": ["DIM", "TEXT", "NOTES"], "mark_layers": ["MARK", "ETCH"], "setup_notes": [],
                "recut_clearance_mm": 12.7, "offcut_sizes": [], "offcut_smallest": 0.9, "corner_slowdown": None,
                "milled_layers": []}
    for k in KEYS:
        v = full[k]
        if k in defaults and v == defaults[k] and rng.random() < 0.5:
            continue
        if k in ("process", "display_units", "cut_direction"):
            v = enum_given(v)
        elif k == "milled_layers":
            v = [{lk: lv for lk, lv in layer.items() if not (lk == "depth_mm" and lv is None and rng.random() < 0.5)}
                 for layer in v]
        given[k] = floats_given(v)
    items = list(given.items())
    rng.shuffle(items)
    want = {}
    for k in KEYS:
        v = full[k]
        if k == "process" and v == "Plasma":
            continue
        if k in ("offcut_sizes", "milled_layers") and not v:
            continue
        if k == "offcut_smallest" and abs(v - 0.9) <= 1e-9:
            continue
        if k == "corner_slowdown" and v is None:
            continue
        if k == "milled_layers":
            v = [{lk: lv for lk, lv in layer.items() if not (lk == "depth_mm" and lv is None)} for layer in v]
        want[k] = v
    return json.dumps(dict(items), ensure_ascii=rng.random() < 0.5), want


failures = 0


def check(what, given, want):
    global failures
    expect = expected_forms(want)
    for mode, args in (("indented", []), ("compact", ["--compact"]), ("value", ["--value"])):
        rc, out, err = run(args, given)
        problem = None
        if rc != 0:
            problem = f"refused: {err.strip()}"
        elif mode != "value" and order_problem(out):
            problem = order_problem(out)
        elif out != expect[mode]:
            problem = f"differs from json.dumps\nwant: {expect[mode]!r}\ngot:  {out!r}"
        if problem:
            failures += 1
            if failures <= 5:
                print(f"{what} ({mode}): {problem}\ninput: {given[:400]}")


machines = sorted(glob.glob(os.path.join(root, "core", "tests", "data", "machines", "*.json")))
posts = []
for path in sorted(glob.glob(os.path.join(root, "core", "tests", "data", "posts", "*.json"))):
    with open(path, encoding="utf-8") as f:
        posts.append(json.load(f))
checked = 0
for path in machines:
    with open(path, encoding="utf-8") as f:
        data = f.read()
    if json.loads(data).get("schema") != 3:
        continue  # older schemas are the loader's, not the reader's
    checked += 1
    check(os.path.basename(path), data, json.loads(data))
if not checked or not posts:
    print("no fixture machines or posts found")
    sys.exit(1)

for i in range(40):
    given, want = random_profile(posts)
    check(f"random profile {i}", given, want)

if failures:
    print(f"{failures} written machine profiles differ from Python's json module")
    sys.exit(1)
print(f"{checked} fixture machines and 40 random profiles written as json.dumps writes them, keys in order")

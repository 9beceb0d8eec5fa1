#!/usr/bin/python3
"""The post settings' writers against Python's json module. For every fixture
post and for random posts given in every accepted form, `torvane-dev post`
must write the keys in declaration order with only the three default keys
(and an unset tilt side) left out, checked through object_pairs_hook, and
its indented, compact and value texts must equal json.dumps of the expected
post byte for byte. Floats stay where Python's repr and the writer agree
(zero, or 1e-4 <= |x| < 1e16)."""
import glob
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession, expected_forms  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(13)
session = DevSession(dev)  # every call in one torvane-dev process

KEYS = ["units", "decimals", "arc_center", "torch_on", "torch_off", "header", "footer", "before_pierce",
        "after_pierce", "before_torch_off", "after_cut", "heights", "safe_height_mm", "probe", "comment_style",
        "line_numbers", "line_ending", "file_extension", "feed_on_every_cut_line", "marker_on", "marker_off",
        "before_mark", "after_mark", "mark_feed_mm_min", "z_zero", "s_max", "bevel"]
PROBE = ["feed_mm_min", "depth_mm", "switch_offset_mm"]
BEVEL = ["max_tilt_deg", "positive_tilt", "pivot_height_mm", "tilt_speed_deg_s", "corner_loop", "loop_extra_mm",
         "start", "before_cut", "end"]
FLOATS = {"safe_height_mm", "mark_feed_mm_min", "max_tilt_deg", "pivot_height_mm", "tilt_speed_deg_s",
          "loop_extra_mm"} | set(PROBE)
LISTS = {"header", "footer", "before_pierce", "after_pierce", "before_torch_off", "after_cut", "before_mark",
         "after_mark", "start", "before_cut", "end"}
ENUMS = {"units": ["in", "mm"], "arc_center": ["Incremental", "Absolute"], "heights": ["Controller", "Program"],
         "comment_style": ["Paren", "Semicolon", "None"], "line_ending": ["Crlf", "Lf"],
         "z_zero": ["StockTop", "Table"], "positive_tilt": ["Left", "Right"], "corner_loop": ["Line", "Arc"]}
OPTIONAL = {"before_pierce": [], "after_pierce": [], "before_torch_off": [], "after_cut": [], "heights": "Controller",
            "safe_height_mm": 0.0, "probe": {"feed_mm_min": 0.0, "depth_mm": 0.0, "switch_offset_mm": 0.0},
            "line_numbers": 0, "line_ending": "Crlf", "marker_on": "", "marker_off": "", "before_mark": [],
            "after_mark": [], "mark_feed_mm_min": 1270.0, "z_zero": "StockTop", "s_max": 1000, "bevel": None}
BEVEL_OPTIONAL = {"positive_tilt": None, "pivot_height_mm": 0.0, "corner_loop": "Arc", "loop_extra_mm": 3.0,
                  "start": [], "before_cut": [], "end": []}
OMITTED = {"z_zero": "StockTop", "s_max": 1000, "bevel": None}


def run(args, data):
    return session.run_on_text([dev, "post", *args], data)


def order_problem(text):
    """The key order of a written post, judged through object_pairs_hook."""
    seen = []
    json.loads(text, object_pairs_hook=lambda pairs: seen.append([k for k, _ in pairs]) or dict(pairs))
    top = seen[-1]
    if len(set(top)) != len(top):
        return f"repeated key in {top}"
    if [k for k in KEYS if k in top] != top:
        return f"top-level keys out of order: {top}"
    missing = [k for k in KEYS if k not in top]
    if any(k not in OMITTED for k in missing):
        return f"keys left out that are always written: {missing}"
    inner = seen[:-1]
    if inner[0] != PROBE:
        return f"probe keys {inner[0]}"
    if "bevel" in top:
        b = inner[-1]
        if [k for k in BEVEL if k in b] != b or [k for k in BEVEL if k not in b] not in ([], ["positive_tilt"]):
            return f"bevel keys {b}"
    return None


def text():
    pool = ["G", "M", "0", "1", " ", "{safe_height}", "(", ")", ";", "\"", "\\", "/", "\t", "\n", "é", "€", "漢",
            "😀", "\x01", "\x7f", "\u2028"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 6)))


def flt():
    k = rng.randint(0, 3)
    if k == 0:
        return 0.0
    x = rng.uniform(-1, 1) * 10 ** rng.uniform(-4, 6)
    if abs(x) < 1e-4:
        x = 2.5
    return float(round(x)) if k == 1 else x


def enum_in(name, value):
    return {value: None} if rng.random() < 0.2 else value


def random_post():
    """A post as given (optional keys may be absent, enums in either form,
    whole floats as integers) and the post as it must be written."""
    full = {}
    for k in KEYS:
        if k in FLOATS:
            full[k] = flt()
        elif k in LISTS:
            full[k] = [text() for _ in range(rng.randint(0, 3))]
        elif k in ENUMS:
            full[k] = rng.choice(ENUMS[k])
        elif k == "decimals":
            full[k] = rng.randint(0, 255)
        elif k in ("line_numbers", "s_max"):
            full[k] = rng.choice([0, 10, 999, 1000, 1000, 30000, 2**32 - 1])
        elif k == "feed_on_every_cut_line":
            full[k] = rng.random() < 0.5
        elif k == "probe":
            full[k] = {p: flt() for p in PROBE}
        elif k == "bevel":
            if rng.random() < 0.5:
                full[k] = None
            else:
                b = {}
                for bk in BEVEL:
                    if bk in FLOATS:
                        b[bk] = flt()
                    elif bk in LISTS:
                        b[bk] = [text() for _ in range(rng.randint(0, 2))]
                    elif bk == "positive_tilt":
                        b[bk] = rng.choice([None, "Left", "Right"])
                    else:
                        b[bk] = rng.choice(ENUMS[bk])
                full[k] = b
        else:
            full[k] = text()
    given = {}
    for k in KEYS:
        v = full[k]
        if k in OPTIONAL and v == OPTIONAL[k] and rng.random() < 0.5:
            continue  # absent reads as the default
        if k == "bevel" and isinstance(v, dict):
            b = {}
            for bk in BEVEL:
                bv = v[bk]
                if bk in BEVEL_OPTIONAL and bv == BEVEL_OPTIONAL[bk] and rng.random() < 0.5:
                    continue
                b[bk] = enum_in(bk, bv) if bk in ENUMS and bv is not None else bv
            v = b
        elif k in ENUMS:
            v = enum_in(k, v)
        elif k in FLOATS and v.is_integer() and v != 0 and rng.random() < 0.5:
            v = int(v)  # a whole number reads into a float field
        given[k] = v
    items = list(given.items())
    rng.shuffle(items)  # any key order reads
    written = {k: full[k] for k in KEYS if not (k in OMITTED and full[k] == OMITTED[k])}
    if "bevel" in written:
        written["bevel"] = {bk: bv for bk, bv in written["bevel"].items() if not (bk == "positive_tilt" and bv is None)}
    as_text = json.dumps(dict(items), ensure_ascii=True)
    return as_text, written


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


fixtures = sorted(glob.glob(os.path.join(root, "core", "tests", "data", "posts", "*.json")))
if not fixtures:
    print("no fixture posts found")
    sys.exit(1)
for path in fixtures:
    with open(path, encoding="utf-8") as f:
        data = f.read()
    check(os.path.basename(path), data, json.loads(data))

for i in range(60):
    given, want = random_post()
    check(f"random post {i}", given, want)

session.close()
if failures:
    print(f"{failures} written posts differ from Python's json module")
    sys.exit(1)
print(f"{len(fixtures)} fixture posts and 60 random posts written as json.dumps writes them, keys in order")

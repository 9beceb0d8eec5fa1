#!/usr/bin/python3
"""The recorded machine profiles (machine_profile*.json) and the post
settings of the recorded post file answer (post_file.json) under
app/tests/data/forms/answers/ against the tables of their stored forms:
Python's json module reads each with no key given twice, every object's keys
come in declaration order, the members that are always written are there,
and a member that the writer may leave out is there only when it differs
from the value it reads back as."""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, unique_pairs  # noqa: E402

root = os.path.abspath(sys.argv[2])
answers = os.path.join(root, "app", "tests", "data", "forms", "answers")

# (key, how it may be left out: None = always written, else a test that says
# the written value is allowed, i.e. differs from its absent value).
PROFILE = [
    ("schema", None), ("id", None), ("name", None), ("process", lambda v: v != "Plasma"),
    ("controller", None), ("about", None), ("bed_mm", None), ("display_units", None), ("cut_direction", None),
    ("rapid_mm_min", None), ("ihs_overhead_s", None), ("hot_folder", None), ("stock_sizes", None),
    ("ignore_layers", None), ("mark_layers", None), ("post", None), ("setup_notes", None),
    ("recut_clearance_mm", None), ("offcut_sizes", lambda v: v != []),
    ("offcut_smallest", lambda v: abs(v - 0.9) > 1e-9), ("corner_slowdown", lambda v: v is not None),
    ("milled_layers", lambda v: v != []),
]
POST = [
    ("units", None), ("decimals", None), ("arc_center", None), ("torch_on", None), ("torch_off", None),
    ("header", None), ("footer", None), ("before_pierce", None), ("after_pierce", None),
    ("before_torch_off", None), ("after_cut", None), ("heights", None), ("safe_height_mm", None),
    ("probe", None), ("comment_style", None), ("line_numbers", None), ("line_ending", None),
    ("file_extension", None), ("feed_on_every_cut_line", None), ("marker_on", None), ("marker_off", None),
    ("before_mark", None), ("after_mark", None), ("mark_feed_mm_min", None),
    ("z_zero", lambda v: v != "StockTop"), ("s_max", lambda v: v != 1000), ("bevel", lambda v: v is not None),
]
BEVEL_HEAD = [
    ("max_tilt_deg", None), ("positive_tilt", lambda v: v is not None), ("pivot_height_mm", None),
    ("tilt_speed_deg_s", None), ("corner_loop", None), ("loop_extra_mm", None), ("start", None),
    ("before_cut", None), ("end", None),
]
PROBE = [("feed_mm_min", None), ("depth_mm", None), ("switch_offset_mm", None)]
BED = [("x", None), ("y", None)]
STOCK_SIZE = [("name", None), ("w_mm", None), ("l_mm", None)]
MILLED_LAYER = [("layer", None), ("kind", None), ("depth_mm", lambda v: v is not None)]
CORNER_SLOWDOWN = [("angle_deg", None), ("feed_share", None), ("distance_mm", None)]
POST_FILE = [("name", None), ("file_name", None), ("config", None), ("notes", None), ("problems", None)]

ENUMS = {
    "process": ["Plasma", "Laser", "Mill", "Waterjet"],
    "display_units": ["in", "mm"], "units": ["in", "mm"],
    "cut_direction": ["Climb", "Conventional"], "arc_center": ["Incremental", "Absolute"],
    "heights": ["Controller", "Program"], "comment_style": ["Paren", "Semicolon", "None"],
    "line_ending": ["Crlf", "Lf"], "z_zero": ["StockTop", "Table"], "positive_tilt": ["Left", "Right"],
    "corner_loop": ["Line", "Arc"], "kind": ["Pocket", "Drill", "Engrave"],
}

problems = []


def record(where, value, table):
    if not isinstance(value, dict):
        problems.append(f"{where}: not an object")
        return False
    names = [k for k, _ in table]
    keys = list(value)
    if any(k not in names for k in keys) or keys != [k for k in names if k in value]:
        problems.append(f"{where}: keys {keys} are not in the order {names}")
        return False
    for key, allowed in table:
        if key not in value:
            if allowed is None:
                problems.append(f"{where}: `{key}` is always written")
        elif allowed is not None and not allowed(value[key]):
            problems.append(f"{where}: `{key}` {value[key]!r} reads back the same when left out")
        if key in value and key in ENUMS and value[key] is not None and value[key] not in ENUMS[key]:
            problems.append(f"{where}: `{key}` {value[key]!r} is no name of {ENUMS[key]}")
    return True


def post(where, value):
    if record(where, value, POST):
        record(f"{where}.probe", value["probe"], PROBE)
        if value.get("bevel") is not None:
            record(f"{where}.bevel", value["bevel"], BEVEL_HEAD)


def profile(where, value):
    if not record(where, value, PROFILE):
        return
    record(f"{where}.bed_mm", value["bed_mm"], BED)
    for i, s in enumerate(value["stock_sizes"] + value.get("offcut_sizes", [])):
        record(f"{where}.sizes[{i}]", s, STOCK_SIZE)
    for i, layer in enumerate(value.get("milled_layers", [])):
        record(f"{where}.milled_layers[{i}]", layer, MILLED_LAYER)
    if "corner_slowdown" in value:
        record(f"{where}.corner_slowdown", value["corner_slowdown"], CORNER_SLOWDOWN)
    post(f"{where}.post", value["post"])


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"), object_pairs_hook=unique_pairs)


profiles = sorted(glob.glob(os.path.join(answers, "machine_profile*.json")))
post_file = os.path.join(answers, "post_file.json")
if not profiles or not os.path.exists(post_file):
    print("no recorded machine profiles or post file answer found")
    sys.exit(1)
for path in profiles + [post_file]:
    name = os.path.basename(path)
    try:
        value = load(path)
    except (ValueError, RepeatedKey) as e:
        problems.append(f"{name}: does not read: {e!r}")
        continue
    if path == post_file:
        if record(name, value, POST_FILE):
            post(f"{name}.config", value["config"])
    else:
        profile(name, value)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(profiles)} recorded profiles and the post file answer follow their tables")

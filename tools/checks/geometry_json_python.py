#!/usr/bin/python3
"""The geometry JSON forms against Python's json module: `torvane-dev
geometry-json` reads the part-members fixture (as stored, with its keys
shuffled, and compacted) and prints it indented. Python must find every
object's keys unique and in the records' declaration order, with the keys
that are always written present, and json.dumps(obj, indent=2,
ensure_ascii=False) plus one LF must give our text byte for byte. The
fixture's numbers stay where Python's float text and ours agree (zero, or
1e-4 <= |x| < 1e16)."""
import json
import os
import random
import subprocess
import sys
import tempfile

dev, root = sys.argv[1], sys.argv[2]
fixture_path = os.path.join(root, "geometry", "tests", "data", "json_part_members.json")
rng = random.Random(5)

# Declaration order of every record, and the keys written whatever the value.
RECORDS = {
    "P": (["x", "y"], ["x", "y"]),
    "Rect": (["min", "max"], ["min", "max"]),
    "Repr": (["closed", "vertices"], ["closed", "vertices"]),
    "PartSource": (["file_name", "sha256", "units_detected"], ["file_name", "sha256", "units_detected"]),
    "Contour": (["id", "pline", "role"], ["id", "pline", "role"]),
    "Mark": (["pline"], ["pline"]),
    "OpenLine": (["pline", "at"], ["pline", "at"]),
    "EdgeBevel": (["contour", "segment", "bevel"], ["contour", "bevel"]),
    "Issue": (["severity", "code", "message", "part_id", "instance_id", "at"],
              ["severity", "code", "message", "part_id", "instance_id", "at"]),
    "Feature": (["kind", "layer", "depth_mm", "outline", "islands"], ["kind", "layer", "outline"]),
    "V": (["angle_deg"], ["angle_deg"]),
    "A": (["angle_deg"], ["angle_deg"]),
    "YTop": (["angle_deg", "land_mm"], ["angle_deg", "land_mm"]),
    "YBottom": (["angle_deg", "land_mm"], ["angle_deg", "land_mm"]),
    "X": (["top_deg", "bottom_deg", "top_depth_mm", "bottom_depth_mm"], ["top_deg", "bottom_deg"]),
    "K": (["top_deg", "bottom_deg", "land_mm", "top_depth_mm", "bottom_depth_mm"],
          ["top_deg", "bottom_deg", "land_mm"]),
}
LISTS = {"points": "P", "rects": "Rect", "plines": "Repr", "sources": "PartSource", "contours": "Contour",
         "marks": "Mark", "open_lines": "OpenLine", "bevels": "Bevel", "edge_bevels": "EdgeBevel",
         "issues": "Issue", "features": "Feature"}
# The record held under a key of a record.
NESTED = {("Rect", "min"): "P", ("Rect", "max"): "P", ("Contour", "pline"): "Repr", ("Mark", "pline"): "Repr",
          ("OpenLine", "pline"): "Repr", ("OpenLine", "at"): "P", ("EdgeBevel", "bevel"): "Bevel",
          ("Issue", "at"): "P", ("Feature", "outline"): "Repr"}

problems = []


class Pairs(list):
    """An object as Python met it: its (key, value) pairs in text order."""


def pairs_hook(pairs):
    keys = [k for k, _ in pairs]
    if len(set(keys)) != len(keys):
        problems.append(f"duplicate keys {keys}")
    return Pairs(pairs)


def check_record(kind, obj, where):
    if kind == "Bevel":
        if not isinstance(obj, Pairs) or len(obj) != 1 or obj[0][0] not in ("V", "A", "YTop", "YBottom", "X", "K"):
            problems.append(f"{where}: not a one-key bevel object")
            return
        check_record(obj[0][0], obj[0][1], f"{where}.{obj[0][0]}")
        return
    if not isinstance(obj, Pairs):
        if obj is None and kind == "P" and where.endswith(".at"):
            return
        problems.append(f"{where}: {kind} is not an object")
        return
    order, always = RECORDS[kind]
    keys = [k for k, _ in obj]
    if [k for k in order if k in keys] != keys:
        problems.append(f"{where}: keys {keys} are not in the order {order}")
    for k in always:
        if k not in keys:
            problems.append(f"{where}: {kind} lacks `{k}`")
    for k, v in obj:
        sub = NESTED.get((kind, k))
        if sub and not (v is None and kind == "Issue"):
            check_record(sub, v, f"{where}.{k}")
        if kind == "Feature" and k == "islands":
            for i, c in enumerate(v):
                check_record("Contour", c, f"{where}.islands[{i}]")


def plain(obj):
    if isinstance(obj, Pairs):
        return {k: plain(v) for k, v in obj}
    if isinstance(obj, list):
        return [plain(v) for v in obj]
    return obj


def shuffled(obj):
    """The same document with every object's keys in a random order."""
    if isinstance(obj, dict):
        items = list(obj.items())
        rng.shuffle(items)
        return {k: shuffled(v) for k, v in items}
    if isinstance(obj, list):
        return [shuffled(v) for v in obj]
    return obj


def run(text):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        f.write(text)
        path = f.name
    try:
        p = subprocess.run([dev, "geometry-json", path], capture_output=True)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


with open(fixture_path, encoding="utf-8") as f:
    stored = f.read()
original = json.loads(stored)
inputs = {"the fixture as stored": stored,
          "the fixture compacted": json.dumps(original, separators=(",", ":"), ensure_ascii=True)}
for i in range(5):
    inputs[f"the fixture with shuffled keys {i}"] = json.dumps(shuffled(original), indent=1, ensure_ascii=False)

for what, text in inputs.items():
    rc, out, err = run(text)
    if rc != 0:
        problems.append(f"{what}: refused: {err.strip()}")
        continue
    doc = json.loads(out, object_pairs_hook=pairs_hook)
    for key, kind in LISTS.items():
        for i, obj in enumerate(dict(doc)[key]):
            check_record(kind, obj, f"{key}[{i}]")
    want = json.dumps(plain(doc), indent=2, ensure_ascii=False) + "\n"
    if out != want:
        problems.append(f"{what}: our indented text differs from json.dumps")
    if plain(doc) != original:
        problems.append(f"{what}: read back, the document differs from the fixture")
    if out != stored:
        problems.append(f"{what}: the written text differs from the stored fixture")

if problems:
    for p in problems[:20]:
        print(p)
    print(f"{len(problems)} problems")
    sys.exit(1)
print(f"geometry JSON forms: key order, omissions and json.dumps text agree on {len(inputs)} inputs")

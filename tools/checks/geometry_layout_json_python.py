#!/usr/bin/python3
"""Stored parts, copies and a sheet against Python's json module: a seeded
job-like document of 500 parts with every piece (holes, issues, marks, open
lines, features with islands, all six bevel shapes) and their copies is given
to `torvane-dev geometry-layout-json` with its keys shuffled, unknown keys
added, UUIDs in all four text forms and some records in the positional form.
What it prints must have unique keys (object_pairs_hook), be byte for byte
json.dumps(indent=2, ensure_ascii=False) plus one LF of itself, and equal the
document as our writers should write it: keys in declaration order, the
optional lists and keys left out when empty, UUIDs grouped lower case. The
numbers stay where Python's float text and ours agree (zero, or
1e-4 <= |x| < 1e16)."""
import json
import os
import random
import subprocess
import sys
import tempfile
import uuid

dev = sys.argv[1]
rng = random.Random(20261215)
PARTS = 500

UNITS = ["in", "ft", "yd", "mil", "uin", "mm", "cm", "dm", "m", "um"]
CODES = ["OpenContour", "UnsupportedEntity", "UnitsMissing", "Overlap", "OutsideSheet", "SpacingTooSmall",
         "Unplaced", "LeadInConflict", "HoleTooSmall", "OffsetFailed", "OutsideBed", "InvalidGcode",
         "MarksLeftOut", "EarlierCut", "TabsLeftOut", "FeaturesLeftOut", "Bevel", "EarlyDrop"]


def num(lo=-4, hi=15):
    """A float whose Python text and ours agree."""
    if rng.random() < 0.08:
        return rng.choice([0.0, -0.0])
    while True:
        x = float(f"{10 ** rng.uniform(lo, hi):.{rng.randint(1, 17)}g}") * rng.choice([1, -1])
        if 1e-4 <= abs(x) < 1e16:
            return x


def bulge():
    if rng.random() < 0.5:
        return 0.0
    while True:
        b = round(rng.uniform(-1, 1), rng.randint(1, 6))
        if b == 0 or 1e-4 <= abs(b) <= 1:
            return b


def text():
    pieces = ["Bracket", "ä", "Ω", "\"q\"", "back\\slash", "tab\t", "line\n", "\x01", "日本", "🙂", " ", "", "\x7f"]
    return "".join(rng.choice(pieces) for _ in range(rng.randint(0, 5)))


def new_uuid():
    return uuid.UUID(int=rng.getrandbits(128))


def uuid_in(u):
    """One of the four accepted text forms, digits of either case."""
    form = rng.randrange(4)
    s = {0: u.hex, 1: str(u), 2: "{" + str(u) + "}", 3: rng.choice(["urn:uuid:", "URN:UUID:", "Urn:Uuid:"]) + str(u)}[form]
    return s.upper() if rng.random() < 0.3 else s


def p():
    return {"x": num(), "y": num()}


def repr_(closed=None, n=None):
    closed = rng.random() < 0.5 if closed is None else closed
    n = rng.randint(0, 4) if n is None else n
    return {"closed": closed, "vertices": [[num(), num(), bulge()] for _ in range(n)]}


def contour(cid, role):
    return {"id": cid, "pline": repr_(True, rng.randint(2, 5)), "role": role}


def bevel(kind):
    if kind in ("V", "A"):
        return {kind: {"angle_deg": num(-2, 2)}}
    if kind in ("YTop", "YBottom"):
        return {kind: {"angle_deg": num(-2, 2), "land_mm": num(-2, 2)}}
    b = {"top_deg": num(-2, 2), "bottom_deg": num(-2, 2)}
    if kind == "K":
        b["land_mm"] = num(-2, 2)
    for k in ("top_depth_mm", "bottom_depth_mm"):
        if rng.random() < 0.5:
            b[k] = num(-2, 2)
    return {kind: b}


def issue(part_uuid):
    return {"severity": rng.choice(["Error", "Warning"]), "code": rng.choice(CODES), "message": text(),
            "part_id": rng.choice([None, str(part_uuid), str(new_uuid())]),
            "instance_id": rng.choice([None, str(new_uuid())]),
            "at": rng.choice([None, p()])}


def feature():
    f = {"kind": rng.choice(["Pocket", "Drill", "Engrave"]), "layer": text()}
    if rng.random() < 0.6:
        f["depth_mm"] = num(-3, 3)
    f["outline"] = repr_()
    islands = [contour(rng.randint(0, 2 ** 32 - 1), rng.choice(["Outer", "Hole"])) for _ in range(rng.randint(0, 2))]
    if islands:
        f["islands"] = islands
    return f


def part(i):
    u = new_uuid()
    holes = [contour(h + 1, "Hole") for h in range(rng.randint(0, 3))]
    out = {"id": str(u), "name": text(),
           "source": {"file_name": text() + ".dxf", "sha256": "%064x" % rng.getrandbits(256),
                      "units_detected": rng.choice([None] + UNITS)},
           "outer": contour(0, "Outer"), "holes": holes,
           "bbox": {"min": p(), "max": p()}, "area_mm2": num(), "issues": [issue(u) for _ in range(rng.randint(0, 2))]}
    lists = {
        "marks": [{"pline": repr_()} for _ in range(rng.randint(0, 2))],
        "open_lines": [{"pline": repr_(False), "at": p()} for _ in range(rng.randint(0, 2))],
        "features": [feature() for _ in range(rng.randint(0, 2))],
        "bevels": [],
    }
    # Every shape appears among the first parts; later ones get a random few.
    kinds = ["V", "A", "YTop", "YBottom", "X", "K"] if i < 3 else [rng.choice("V A YTop YBottom X K".split())
                                                                  for _ in range(rng.randint(0, 3))]
    for k in kinds:
        e = {"contour": rng.randint(0, len(holes))}
        if rng.random() < 0.5:
            e["segment"] = rng.randint(0, 2 ** 32 - 1)
        e["bevel"] = bevel(k)
        lists["bevels"].append(e)
    for k, v in lists.items():
        if v:
            out[k] = v
    return out


def placement():
    return {"x_mm": num(), "y_mm": num(), "rotation_deg": num(-2, 3), "mirrored": rng.random() < 0.5,
            "sheet": rng.choice([0, 1, 7, 2 ** 32 - 1])}


def instance(part_id):
    return {"id": str(new_uuid()), "part_id": part_id, "placed": placement() if rng.random() < 0.7 else None,
            "locked": rng.random() < 0.3, "mirrored": rng.random() < 0.3}


# The document as our writers must write it (keys in declaration order).
parts = [part(i) for i in range(PARTS)]
instances = [instance(rng.choice(parts)["id"]) for _ in range(2 * PARTS)]
sheet = {"w_mm": num(), "l_mm": num(), "label": text()}
sheet["cut"] = [[num() for _ in range(rng.randint(0, 9))] for _ in range(5)]
expected = {"parts": parts, "instances": instances, "sheet": sheet}

# ---- The same document as a reader may meet it.
ORDER = {"Part": ["id", "name", "source", "outer", "holes", "bbox", "area_mm2", "issues", "marks", "open_lines",
                  "features", "bevels"],
         "Instance": ["id", "part_id", "placed", "locked", "mirrored"],
         "Placement": ["x_mm", "y_mm", "rotation_deg", "mirrored", "sheet"],
         "Sheet": ["w_mm", "l_mm", "label", "cut"]}


def whole(x):
    """A whole float may come as a JSON integer."""
    return int(x) if isinstance(x, float) and x != 0 and x == int(x) and abs(x) < 1e15 and rng.random() < 0.5 else x


def stored_obj(d, extra_ok=True):
    items = list(d.items())
    rng.shuffle(items)
    if extra_ok and rng.random() < 0.2:
        items.insert(rng.randint(0, len(items)), (rng.choice(["Name", "notes", "Locked", "x"]),
                                                  rng.choice([None, 1, "v", [1, {"a": None}]])))
    return dict(items)


def stored_placement(pl):
    v = {k: whole(x) for k, x in pl.items()}
    if v["sheet"] == 0 and rng.random() < 0.5:
        del v["sheet"]
    if rng.random() < 0.3:
        return [v[k] for k in ORDER["Placement"] if k in v]
    return stored_obj(v)


def stored_instance(ins):
    v = dict(ins, id=uuid_in(uuid.UUID(ins["id"])), part_id=uuid_in(uuid.UUID(ins["part_id"])))
    if v["placed"] is not None:
        v["placed"] = stored_placement(v["placed"])
    if rng.random() < 0.3:
        row = [v[k] for k in ORDER["Instance"]]
        while len(row) > 3 and row[-1] is False and rng.random() < 0.5:
            row.pop()
        return row
    for k in ("placed", "locked", "mirrored"):
        if v[k] in (None, False) and rng.random() < 0.5:
            del v[k]
    return stored_obj(v)


def stored_part(pt):
    v = dict(pt, id=uuid_in(uuid.UUID(pt["id"])), area_mm2=whole(pt["area_mm2"]))
    if rng.random() < 0.25:
        row = [v.get(k, []) for k in ORDER["Part"]]
        while len(row) > 8 and row[-1] == [] and rng.random() < 0.7:
            row.pop()
        return row
    for k in ("marks", "open_lines", "features", "bevels"):
        if k not in v and rng.random() < 0.3:
            v[k] = []
    return stored_obj(v)


def stored_sheet(sh):
    v = dict(sh, cut=sh["cut"] + [[]], w_mm=whole(sh["w_mm"]))
    return stored_obj(v)


stored = {"sheet": stored_sheet(sheet), "instances": [stored_instance(i) for i in instances],
          "parts": [stored_part(pt) for pt in parts]}
# The last element of `cut` is an empty outline, which is kept.
expected["sheet"]["cut"] = sheet["cut"] + [[]]

problems = []


def pairs_hook(pairs):
    keys = [k for k, _ in pairs]
    if len(set(keys)) != len(keys):
        problems.append(f"duplicate keys {keys}")
    return dict(pairs)


def run(doc_text):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        f.write(doc_text)
        path = f.name
    try:
        r = subprocess.run([dev, "geometry-layout-json", path], capture_output=True)
    finally:
        os.unlink(path)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8", "replace")


want = json.dumps(expected, indent=2, ensure_ascii=False) + "\n"
inputs = {"the stored document": json.dumps(stored, indent=1, ensure_ascii=False),
          "the stored document compact": json.dumps(stored, separators=(",", ":"), ensure_ascii=True)}
for what, doc_text in inputs.items():
    rc, out, err = run(doc_text)
    if rc != 0:
        problems.append(f"{what}: refused: {err.strip()}")
        continue
    doc = json.loads(out, object_pairs_hook=pairs_hook)
    if json.dumps(doc, indent=2, ensure_ascii=False) + "\n" != out:
        problems.append(f"{what}: our indented text differs from json.dumps of itself")
    if out != want:
        got = out.splitlines()
        exp = want.splitlines()
        line = next((i for i, (a, b) in enumerate(zip(got, exp)) if a != b), min(len(got), len(exp)))
        problems.append(f"{what}: written text differs from the expected at line {line + 1}: "
                        f"{got[line] if line < len(got) else '<end>'!r} vs {exp[line] if line < len(exp) else '<end>'!r}")

if problems:
    for msg in problems[:20]:
        print(msg)
    print(f"{len(problems)} problems")
    sys.exit(1)
print(f"stored parts, copies and sheet: {PARTS} parts and {len(instances)} copies agree with json.dumps "
      f"on {len(inputs)} inputs")

#!/usr/bin/python3
"""Job documents against Python: random jobs (arcs, holes, marks, open lines,
features, every bevel shape, placements, start points, the options) are
given to torvane-dev job-file with their keys shuffled, wrong boxes and areas
and issues naming other parts. The written job must list its keys in field
order without repeats (judged through object_pairs_hook), equal
json.dumps(obj, indent=2, ensure_ascii=False) + "\\n" byte for byte, carry
each part's box and area as Python computes them from the contours (arcs
included) and every issue naming its own part; datetime.fromisoformat must
read `created` and `modified` as the same UTC instants and uuid.UUID every
id. Floats stay where Python's repr and the writer agree (zero, or
1e-4 <= |x| < 1e16)."""
import copy
import json
import math
import os
import random
import sys
import tempfile
import uuid
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import run_batch  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(2106)
failures = []

JOB_KEYS = ["schema", "app_version", "id", "name", "machine_id", "preset", "sheet", "parts", "instances", "starts",
            "stock", "offcuts", "rest", "thickness_mm", "created", "modified"]

with open(os.path.join(root, "core", "tests", "data", "presets", "plasma-6mm.json"), encoding="utf-8") as f:
    PRESET = json.load(f)


def new_id():
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


def coord():
    # Quarter millimetres: the shoelace sums stay exact in both languages.
    return rng.randint(0, 16000) / 4.0


def polygon(cx, cy, r, n, arcs):
    verts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        x = round((cx + r * math.cos(a)) * 4) / 4.0
        y = round((cy + r * math.sin(a)) * 4) / 4.0
        b = rng.choice([0.5, -0.25, 0.41421356237309503, 0.125]) if arcs and rng.random() < 0.3 else 0.0
        verts.append([x, y, b])
    return verts


def pline(verts, closed=True):
    return {"closed": closed, "vertices": verts}


def contour(cid, verts, role):
    return {"id": cid, "pline": pline(verts), "role": role}


def arc_geometry(p0, p1, b):
    """Centre, radius, start and sweep angle (signed) of a bulged segment."""
    theta = 4 * math.atan(b)
    dx, dy = p1[0] - p0[0], p1[1] - p0[1]
    c = math.hypot(dx, dy)
    r = c / (2 * math.sin(abs(theta) / 2))
    mx, my = (p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2
    d = c * (1 - b * b) / (4 * b)  # signed offset of the centre along the chord's left normal
    nx, ny = -dy / c, dx / c
    cx, cy = mx + nx * d, my + ny * d
    a0 = math.atan2(p0[1] - cy, p0[0] - cx)
    return cx, cy, r, a0, theta


def bbox_and_signed_area(verts):
    xs = [v[0] for v in verts]
    ys = [v[1] for v in verts]
    area = 0.0
    n = len(verts)
    for i in range(n):
        p0, p1 = verts[i], verts[(i + 1) % n]
        area += (p0[0] * p1[1] - p1[0] * p0[1]) / 2
        b = p0[2]
        if abs(b) < 1e-8:
            continue
        cx, cy, r, a0, theta = arc_geometry(p0, p1, b)
        area += math.copysign(r * r / 2 * (abs(theta) - math.sin(abs(theta))), b)
        for k in range(-8, 9):
            a = k * math.pi / 2
            t = (a - a0) / theta
            if 0 < t < 1:
                xs.append(cx + r * math.cos(a))
                ys.append(cy + r * math.sin(a))
    return (min(xs), min(ys), max(xs), max(ys)), area


def random_bevel():
    kind = rng.choice(["V", "A", "YTop", "YBottom", "X", "K"])
    ang = lambda: rng.choice([15.0, 22.5, 30.0, 37.5, 45.0])
    if kind in ("V", "A"):
        return {kind: {"angle_deg": ang()}}
    if kind in ("YTop", "YBottom"):
        return {kind: {"angle_deg": ang(), "land_mm": rng.choice([0.5, 1.5, 2.0])}}
    body = {"top_deg": ang(), "bottom_deg": ang()}
    if kind == "K":
        body["land_mm"] = 1.25
    if rng.random() < 0.5:
        body["top_depth_mm"] = 2.5
    if rng.random() < 0.5:
        body["bottom_depth_mm"] = 1.75
    return {kind: body}


def random_part(name):
    pid = new_id()
    cx, cy = 500 + coord() / 8, 500 + coord() / 8
    outer = polygon(cx, cy, rng.choice([100, 180, 250]), rng.randint(4, 24), arcs=True)
    holes = [contour(k + 1, polygon(cx + rng.choice([-30, 0, 30]), cy + rng.choice([-30, 0, 30]), 10 + 5 * k,
                                    rng.randint(3, 12), arcs=rng.random() < 0.5), "Hole")
             for k in range(rng.randint(0, 3))]
    part = {
        "id": pid,
        "name": name,
        "source": {"file_name": f"{name}.dxf", "sha256": "%064x" % rng.getrandbits(256),
                   "units_detected": rng.choice([None, "mm", "in"])},
        "outer": contour(0, outer, "Outer"),
        "holes": holes,
        "bbox": {"min": {"x": 0.0, "y": 0.0}, "max": {"x": 1.0, "y": 1.0}},
        "area_mm2": 1.0,
        "issues": [{"severity": rng.choice(["Error", "Warning"]), "code": "UnsupportedEntity",
                    "message": "Ein Spline wurde ausgelassen – “weg”.", "part_id": pid, "instance_id": None,
                    "at": rng.choice([None, {"x": coord(), "y": coord()}])} for _ in range(rng.randint(0, 2))],
    }
    if rng.random() < 0.5:
        part["marks"] = [{"pline": pline([[coord(), coord(), 0.0], [coord(), coord(), 0.5]], False)}]
    if rng.random() < 0.5:
        part["open_lines"] = [{"pline": pline([[coord(), coord(), 0.0], [coord(), coord(), 0.0]], False),
                               "at": {"x": coord(), "y": coord()}}]
    if rng.random() < 0.6:
        feature = {"kind": rng.choice(["Pocket", "Drill", "Engrave"]), "layer": "POCKET-3"}
        if rng.random() < 0.5:
            feature["depth_mm"] = 3.0
        feature["outline"] = pline(polygon(cx, cy, 20, 6, arcs=False))
        if rng.random() < 0.5:
            feature["islands"] = [contour(9, polygon(cx, cy, 5, 4, arcs=False), "Hole")]
        part["features"] = [feature]
    if rng.random() < 0.7:
        bevels = []
        for _ in range(rng.randint(1, 4)):
            b = {"contour": 0}
            if rng.random() < 0.6:
                b["segment"] = rng.randint(0, 3)
            b["bevel"] = random_bevel()
            bevels.append(b)
        part["bevels"] = bevels
    return part


def timestamp():
    seconds = rng.randint(946684800, 4102444800)
    nanos = rng.choice([0, 0, 250000000, 123456789, 5, 100])
    dt = datetime(1970, 1, 1, tzinfo=timezone.utc) + timedelta(seconds=seconds)
    text = dt.strftime("%Y-%m-%dT%H:%M:%S")
    if nanos:
        text += ("." + "%09d" % nanos).rstrip("0")
    return text + "Z", dt, nanos


def random_job(trial):
    parts = [random_part(f"part {trial}-{i}") for i in range(rng.randint(0, 4))]
    instances = []
    for _ in range(rng.randint(0, 6) if parts else 0):
        placed = None
        if rng.random() < 0.8:
            placed = {"x_mm": coord(), "y_mm": coord(), "rotation_deg": rng.choice([0.0, 90.0, 180.0, 22.5]),
                      "mirrored": rng.random() < 0.3, "sheet": 0}
        mirrored = rng.random() < 0.3 or bool(placed and placed["mirrored"])
        instances.append({"id": new_id(), "part_id": rng.choice(parts)["id"], "placed": placed,
                          "locked": rng.random() < 0.2, "mirrored": mirrored})
    sheet = {"w_mm": 1500.0, "l_mm": 3000.0, "label": rng.choice([None, "Blech 4 – Rest"])}
    if rng.random() < 0.4:
        sheet["cut"] = [[coord() for _ in range(6)]]
    created, created_dt, created_ns = timestamp()
    modified, modified_dt, modified_ns = timestamp()
    job = {"schema": 3, "app_version": "1.4.0", "id": new_id(), "name": f"Auftrag {trial} – “Halter”",
           "machine_id": "table-1", "preset": copy.deepcopy(PRESET), "sheet": sheet, "parts": parts,
           "instances": instances,
           "starts": [{"part_id": p["id"], "contour_id": 0, "at": {"x": coord(), "y": coord()}} for p in parts[:2]],
           "stock": rng.choice([None, new_id()])}
    if rng.random() < 0.6:
        job["offcuts"] = rng.random() < 0.5
    if rng.random() < 0.5:
        job["rest"] = True
    if rng.random() < 0.5:
        job["thickness_mm"] = 6.0
    job["created"] = created
    job["modified"] = modified
    return job, (created_dt, created_ns), (modified_dt, modified_ns)


def shuffled(value, depth=0):
    if isinstance(value, dict):
        keys = list(value.keys())
        rng.shuffle(keys)
        return {k: shuffled(value[k], depth + 1) for k in keys}
    if isinstance(value, list):
        return [shuffled(v, depth + 1) for v in value]
    if isinstance(value, float) and value.is_integer() and rng.random() < 0.2:
        return int(value)
    return value


def input_form(job):
    """What is handed to the loader: shuffled keys, the optional keys that
    read as their defaults left out, issues naming other parts."""
    given = copy.deepcopy(job)
    for part in given["parts"]:
        for issue in part["issues"]:
            issue["part_id"] = new_id()
    if given["starts"] == [] and rng.random() < 0.5:
        del given["starts"]
    if given["stock"] is None and rng.random() < 0.5:
        del given["stock"]
    if "rest" not in given and rng.random() < 0.3:
        given["rest"] = False
    return shuffled(given)


def ids_of(job):
    yield job["id"]
    if job["stock"]:
        yield job["stock"]
    for part in job["parts"]:
        yield part["id"]
        for issue in part["issues"]:
            yield issue["part_id"]
    for inst in job["instances"]:
        yield inst["id"]
        yield inst["part_id"]
    for start in job["starts"]:
        yield start["part_id"]


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


with tempfile.TemporaryDirectory() as tmp:
    trials = []
    for trial in range(120):
        job, created, modified = random_job(trial)
        path = os.path.join(tmp, f"job{trial}.torvane")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(input_form(job), f, ensure_ascii=rng.random() < 0.5, indent=rng.choice([None, 2]))
        trials.append((job, created, modified, path))
    # Every load in one torvane-dev process.
    answers = run_batch(dev, [(["job-file", path], None) for _, _, _, path in trials])
    for trial, ((job, created, modified, path), (code, stdout, stderr)) in enumerate(zip(trials, answers)):
        if code != 0:
            failures.append(f"trial {trial}: load failed: {stderr.strip()}")
            continue
        orders = []

        def hook(pairs):
            keys = [k for k, _ in pairs]
            if len(set(keys)) != len(keys):
                failures.append(f"trial {trial}: repeated key in {keys}")
            orders.append(keys)
            return dict(pairs)

        written = json.loads(stdout, object_pairs_hook=hook)
        top = orders[-1]
        if top != [k for k in JOB_KEYS if k in job]:
            failures.append(f"trial {trial}: top-level keys {top}")

        # Boxes and areas as Python computes them, arcs included.
        want = copy.deepcopy(job)
        for part, got in zip(want["parts"], written.get("parts", [])):
            (x0, y0, x1, y1), outer_area = bbox_and_signed_area(part["outer"]["pline"]["vertices"])
            area = abs(outer_area) - sum(abs(bbox_and_signed_area(h["pline"]["vertices"])[1]) for h in part["holes"])
            gb = got["bbox"]
            for name, a, b in (("min.x", x0, gb["min"]["x"]), ("min.y", y0, gb["min"]["y"]),
                               ("max.x", x1, gb["max"]["x"]), ("max.y", y1, gb["max"]["y"]),
                               ("area", area, got["area_mm2"])):
                if not close(a, b):
                    failures.append(f"trial {trial}: {part['name']} {name} is {b}, Python computes {a}")
            part["bbox"] = gb
            part["area_mm2"] = got["area_mm2"]
        text = json.dumps(want, indent=2, ensure_ascii=False) + "\n"
        if stdout != text:
            failures.append(f"trial {trial}: written text differs:\n{stdout[:3000]}\nwanted:\n{text[:3000]}")

        for key, (dt, nanos) in (("created", created), ("modified", modified)):
            read = datetime.fromisoformat(written[key])
            if read.utcoffset() != timedelta(0) or read.replace(microsecond=0) != dt \
                    or read.microsecond != nanos // 1000:
                failures.append(f"trial {trial}: {key} {written[key]} reads as {read}")
        for text_id in ids_of(written):
            if str(uuid.UUID(text_id)) != text_id:
                failures.append(f"trial {trial}: id {text_id} is not in the lower-case hyphenated form")

for f in failures[:10]:
    print(f)
if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("job files: keys in order, text equals json.dumps, boxes and areas agree, times and ids read back")

#!/usr/bin/python3
"""The recorded generate and files answers (generate_result*.json and
sent_files.json under app/tests/data/forms/answers/) against the tables of
their forms: Python's json module reads each with no key given twice and
every object's keys in the table's order, steps tagged by kind, a sheet's
op_seconds one per step and its pierce count the number of Pierce steps, a
blocked sheet empty and the job then without a quote. Node's JSON.parse must
read them too, and tsc must accept them as the page's GenerateResult and
SentFiles types (ui/app/forms.ts). Exits 77 when node or the page's tsc is
missing."""
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, unique_pairs  # noqa: E402

root = os.path.abspath(sys.argv[2])
answers = os.path.join(root, "app", "tests", "data", "forms", "answers")

GENERATE_RESULT = ["sheets", "file_name", "hot_folder", "cost"]
SHEET_RESULT = ["blocked", "issues", "toolpath", "op_seconds", "gcode_ready", "file_name", "line_count",
                "utilization", "placed", "offcuts", "offcuts_cut", "rest", "rest_looked", "bevel_traces"]
TOOLPATH = ["ops", "stats"]
STATS = ["pierces", "cut_len_mm", "rapid_len_mm", "est_time_s"]
ISSUE = ["severity", "code", "message", "part_id", "instance_id", "at"]
OFFCUT = ["name", "rect"]
RECT = ["min", "max"]
POINT = ["x", "y"]
COST = ["currency", "area_mm2", "weight_kg", "material", "time_s", "machine", "setup", "cost", "markup_percent",
        "price"]
SENT_FILES = ["path", "files", "drive"]
DRIVE = ["root", "label"]
PIERCE_SOURCE = ["instance_id", "contour_id"]
# The step kinds in declaration order with their fields; None: a bare string.
STEPS = {
    "Comment": "text",
    "Rapid": ["to"],
    "Pierce": ["at", "source"],
    "Cut": ["seg", "feed_mm_min", "kind"],
    "TorchOff": None,
    "MarkOn": ["at"],
    "MarkOff": None,
    "RapidZ": ["to_z"],
    "ZMove": ["to_z", "feed_mm_min"],
    "Ramp": ["seg", "to_z", "feed_mm_min", "kind"],
    "TiltCut": ["seg", "to_deg", "feed_mm_min", "kind"],
    "Tilt": ["to_deg", "secs"],
}
SEGS = {"Line": ["to"], "Arc": ["to", "center", "ccw"]}
CUT_KINDS = ["LeadIn", "Profile", "Overcut", "LeadOut", "Mark", "Link", "Loop", "Pocket", "Drill", "Engrave"]
POINT_FIELDS = {"to", "at", "center"}
NUMBER_FIELDS = {"feed_mm_min", "to_z", "to_deg", "secs"}

problems = []


def fault(where, text):
    problems.append(f"{where}: {text}")


def keys(where, value, table):
    if not isinstance(value, dict):
        fault(where, f"not an object: {value!r}")
        return False
    if list(value) != table:
        fault(where, f"keys {list(value)}, want {table}")
        return False
    return True


def number(where, value, nullable=True):
    if value is None and nullable:
        return
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        fault(where, f"not a number: {value!r}")


def count(where, value, limit=2**64 - 1):
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= limit:
        fault(where, f"not a whole number 0..{limit}: {value!r}")


def point(where, value):
    if keys(where, value, POINT):
        for k in POINT:
            number(f"{where}.{k}", value[k])


def rect(where, value):
    if keys(where, value, RECT):
        point(f"{where}.min", value["min"])
        point(f"{where}.max", value["max"])


def issue(where, value):
    if keys(where, value, ISSUE):
        if value["severity"] not in ("Error", "Warning"):
            fault(where, f"severity {value['severity']!r}")
        if value["at"] is not None:
            point(f"{where}.at", value["at"])


def seg(where, value):
    if not isinstance(value, dict) or len(value) != 1 or next(iter(value)) not in SEGS:
        fault(where, f"not a one-key segment: {value!r}")
        return
    kind, body = next(iter(value.items()))
    if keys(f"{where}.{kind}", body, SEGS[kind]):
        point(f"{where}.{kind}.to", body["to"])
        if kind == "Arc":
            point(f"{where}.Arc.center", body["center"])
            if not isinstance(body["ccw"], bool):
                fault(where, "ccw is not true or false")


def step(where, value):
    """The step's kind, or None when it is malformed."""
    if isinstance(value, str):
        if value in STEPS and STEPS[value] is None:
            return value
        fault(where, f"a bare string that is no unit step: {value!r}")
        return None
    if not isinstance(value, dict) or len(value) != 1 or next(iter(value)) not in STEPS:
        fault(where, f"not a one-key step: {value!r}")
        return None
    kind, body = next(iter(value.items()))
    table = STEPS[kind]
    if table is None:
        fault(where, f"{kind} written as an object")
        return None
    if table == "text":
        if not isinstance(body, str):
            fault(where, "a Comment whose value is no string")
        return kind
    if not keys(f"{where}.{kind}", body, table):
        return None
    for field in table:
        at = f"{where}.{kind}.{field}"
        if field in POINT_FIELDS:
            point(at, body[field])
        elif field in NUMBER_FIELDS:
            number(at, body[field])
        elif field == "seg":
            seg(at, body[field])
        elif field == "kind" and body[field] not in CUT_KINDS:
            fault(at, f"cut kind {body[field]!r}")
        elif field == "source" and keys(at, body[field], PIERCE_SOURCE):
            count(f"{at}.contour_id", body[field]["contour_id"], 2**32 - 1)
    return kind


def sheet(where, value):
    if not keys(where, value, SHEET_RESULT):
        return False
    for i, x in enumerate(value["issues"]):
        issue(f"{where}.issues[{i}]", x)
    toolpath = value["toolpath"]
    kinds = []
    if keys(f"{where}.toolpath", toolpath, TOOLPATH):
        kinds = [step(f"{where}.toolpath.ops[{i}]", op) for i, op in enumerate(toolpath["ops"])]
        stats = toolpath["stats"]
        if keys(f"{where}.toolpath.stats", stats, STATS):
            count(f"{where}.toolpath.stats.pierces", stats["pierces"], 2**32 - 1)
            if stats["pierces"] != kinds.count("Pierce"):
                fault(where, f"pierces {stats['pierces']} but {kinds.count('Pierce')} Pierce steps")
    if len(value["op_seconds"]) != len(kinds):
        fault(where, f"{len(value['op_seconds'])} op_seconds for {len(kinds)} steps")
    for x in value["op_seconds"]:
        number(f"{where}.op_seconds", x)
    count(f"{where}.line_count", value["line_count"])
    count(f"{where}.placed", value["placed"])
    number(f"{where}.utilization", value["utilization"], nullable=False)
    for i, piece in enumerate(value["offcuts"]):
        if keys(f"{where}.offcuts[{i}]", piece, OFFCUT):
            rect(f"{where}.offcuts[{i}].rect", piece["rect"])
    if value["rest"] is not None:
        if keys(f"{where}.rest", value["rest"], OFFCUT):
            rect(f"{where}.rest.rect", value["rest"]["rect"])
            if value["rest"]["name"] != "Rest of Sheet":
                fault(where, f"rest named {value['rest']['name']!r}")
        if not value["rest_looked"]:
            fault(where, "a rest piece that was not looked for")
    for trace in value["bevel_traces"]:
        if len(trace) % 2:
            fault(where, "a bevel trace of an odd number of values")
    if value["blocked"]:
        zero_stats = {"pierces": 0, "cut_len_mm": 0.0, "rapid_len_mm": 0.0, "est_time_s": 0.0}
        if toolpath != {"ops": [], "stats": zero_stats} or value["op_seconds"] or value["gcode_ready"] \
                or value["line_count"]:
            fault(where, "a blocked sheet with steps or a program")
    return value["blocked"]


def generate_result(name, value):
    if not keys(name, value, GENERATE_RESULT):
        return
    blocked = [sheet(f"{name}.sheets[{i}]", s) for i, s in enumerate(value["sheets"])]
    names = [s.get("file_name") for s in value["sheets"] if isinstance(s, dict)]
    if len(set(names)) != len(names):
        fault(name, f"sheets share a file name: {names}")
    cost = value["cost"]
    if cost is not None:
        if any(blocked):
            fault(name, "a quote for a job with a blocked sheet")
        if keys(f"{name}.cost", cost, COST):
            for k in COST[1:]:
                number(f"{name}.cost.{k}", cost[k], nullable=k in ("weight_kg", "material"))
            if not math.isclose(cost["cost"], (cost["material"] or 0) + cost["machine"] + cost["setup"]):
                fault(name, "cost is not material + machine + setup")


def sent_files(name, value):
    if keys(name, value, SENT_FILES):
        count(f"{name}.files", value["files"])
        if value["drive"] is not None and keys(f"{name}.drive", value["drive"], DRIVE):
            if not value["path"].startswith(value["drive"]["root"] + "/"):
                fault(name, "the drive does not hold the path")


files = sorted(glob.glob(os.path.join(answers, "generate_result*.json"))) + \
    sorted(glob.glob(os.path.join(answers, "sent_files*.json")))
if len(files) < 2:
    print("no recorded generate answers found")
    sys.exit(1)
texts = {}
for path in files:
    name = os.path.basename(path)
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    try:
        value = json.loads(text, object_pairs_hook=unique_pairs)
    except (ValueError, RepeatedKey) as e:
        fault(name, f"does not read: {e!r}")
        continue
    texts[name] = text
    (sent_files if name.startswith("sent_files") else generate_result)(name, value)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(texts)} recorded generate answers follow their tables")

node = shutil.which("node")
tsc = os.path.join(root, "ui", "node_modules", "typescript", "bin", "tsc")
if not node or not os.path.exists(tsc):
    print("skipped: node or the page's tsc (ui/node_modules) is missing")
    sys.exit(77)

for name, text in texts.items():
    p = subprocess.run([node, "-e", "JSON.parse(require('fs').readFileSync(0, 'utf8'))"], input=text.encode(),
                       capture_output=True)
    if p.returncode != 0:
        fault(name, f"JSON.parse refuses it: {p.stderr.decode(errors='replace')}")

forms_ts = os.path.join(root, "ui", "app", "forms.ts")
with tempfile.TemporaryDirectory() as tmp:
    source = os.path.join(tmp, "recorded_answers.ts")
    lines = [f"import type {{ GenerateResult, SentFiles }} from {json.dumps(forms_ts)};"]
    for i, (name, text) in enumerate(texts.items()):
        kind = "SentFiles" if name.startswith("sent_files") else "GenerateResult"
        lines.append(f"// {name}\nexport const answer{i}: {kind} = {text};")
    with open(source, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.run([node, tsc, "--noEmit", "--strict", "--target", "ES2022", "--module", "ESNext",
                        "--moduleResolution", "bundler", "--allowImportingTsExtensions", "--skipLibCheck",
                        source], capture_output=True, cwd=tmp)
    if p.returncode != 0:
        fault("tsc", (p.stdout + p.stderr).decode(errors="replace"))

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("node reads them and tsc types them as the page's GenerateResult and SentFiles")

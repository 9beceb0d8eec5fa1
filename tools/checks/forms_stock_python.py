#!/usr/bin/python3
"""The recorded stock answers (inventory.json and cuts_recorded.json under
app/tests/data/forms/answers/) against the stored order of the stock's
records: Python's json module reads each with no key given twice, every
object's keys come in declaration order, `reserved` is the only key left
out (when an item has none) and `parent` is written even when null."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, unique_pairs  # noqa: E402

root = os.path.abspath(sys.argv[2])
answers = os.path.join(root, "app", "tests", "data", "forms", "answers")

INVENTORY = ["schema", "next_sheet", "next_remnant", "items", "history"]
STOCK_ITEM = ["id", "label", "kind", "material", "thickness_mm", "w_mm", "l_mm", "location", "status", "parent",
              "notes", "reserved", "created", "updated", "rev", "deleted"]
RESERVATION = ["job_id", "job_name", "by", "at"]
CUT_RECORD = ["id", "job_id", "job_name", "sheet_index", "sheet_count", "stock", "stock_label", "preset_name",
              "material", "thickness_mm", "parts", "partial", "remnants", "layout", "batch", "created", "updated",
              "rev", "deleted"]
CUT_COUNT = ["name", "count"]
SHEET_LAYOUT = ["shapes", "copies"]
CUT_SHAPE = ["name", "outline"]
CUT_COPY = ["shape", "x_mm", "y_mm", "rotation_deg"]
CUTS_RECORDED = ["inventory", "recorded"]
RECORDED_CUTS = ["records", "replaced"]

problems = []


def keys(where, value, table, may_miss=()):
    want = [k for k in table if k in value or k not in may_miss]
    if not isinstance(value, dict) or list(value) != want:
        problems.append(f"{where}: keys {list(value) if isinstance(value, dict) else value!r}, want {want}")
        return False
    return True


def cut_record(where, value):
    if keys(where, value, CUT_RECORD):
        for i, p in enumerate(value["parts"]):
            keys(f"{where}.parts[{i}]", p, CUT_COUNT)
        if keys(f"{where}.layout", value["layout"], SHEET_LAYOUT):
            for i, s in enumerate(value["layout"]["shapes"]):
                keys(f"{where}.layout.shapes[{i}]", s, CUT_SHAPE)
            for i, c in enumerate(value["layout"]["copies"]):
                keys(f"{where}.layout.copies[{i}]", c, CUT_COPY)


def inventory(where, value):
    if not keys(where, value, INVENTORY):
        return
    for i, item in enumerate(value["items"]):
        at = f"{where}.items[{i}]"
        if keys(at, item, STOCK_ITEM, may_miss=("reserved",)):
            if "reserved" in item:
                if item["reserved"] is None:
                    problems.append(f"{at}: `reserved` written as null")
                else:
                    keys(f"{at}.reserved", item["reserved"], RESERVATION)
            for stamp in ("created", "updated"):
                if not item[stamp].endswith("Z"):
                    problems.append(f"{at}: `{stamp}` {item[stamp]!r} is not in UTC")
    for i, record in enumerate(value["history"]):
        cut_record(f"{where}.history[{i}]", record)


def load(name):
    with open(os.path.join(answers, name), "rb") as f:
        return json.loads(f.read().decode("utf-8"), object_pairs_hook=unique_pairs)


try:
    inventory("inventory.json", load("inventory.json"))
    cuts = load("cuts_recorded.json")
except (OSError, ValueError, RepeatedKey) as e:
    print(f"the recorded stock answers do not read: {e!r}")
    sys.exit(1)
if keys("cuts_recorded.json", cuts, CUTS_RECORDED):
    inventory("cuts_recorded.json.inventory", cuts["inventory"])
    if keys("cuts_recorded.json.recorded", cuts["recorded"], RECORDED_CUTS):
        for i, record in enumerate(cuts["recorded"]["records"]):
            cut_record(f"cuts_recorded.json.recorded.records[{i}]", record)
        if not isinstance(cuts["recorded"]["replaced"], bool):
            problems.append("cuts_recorded.json: `replaced` is not true or false")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("the recorded inventory and cuts follow the stock's stored order")

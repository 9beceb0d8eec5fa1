#!/usr/bin/python3
"""The job document answers among the recorded answers of the command forms,
judged by Python's own readers: datetime.fromisoformat must read every
written instant (created, modified, opened) as a UTC time equal to the one
its digits spell, to the microsecond (Python's resolution, which cuts digits
past the sixth); uuid.UUID must read every id and give back the same
36-character text; the recorded OpenedJob must hold its keys in the order of
the form, its document's twelve keys included."""
import datetime
import glob
import json
import os
import re
import sys
import uuid

root = sys.argv[2]
answers = os.path.join(root, "app", "tests", "data", "forms", "answers")
files = sorted(glob.glob(os.path.join(answers, "*.json")))

INSTANT_KEYS = {"created", "modified", "opened"}
ID_KEYS = {"id", "part_id", "part_ids", "instance_id", "other_id", "pending_id", "stock"}
# Presets and machine profiles have ids made from their names, not UUIDs:
# a preset anywhere, a machine profile inside an answer or as the whole of
# one; sync records and shared machines carry free-text record ids.
TEXT_IDS = re.compile(r"\.preset\.|\.machine\.|^machine_profile[^.]*\.json\.|^sync_[^.]*\.json")
INSTANT = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z$")
failures = []
instants = ids = 0


def check_instant(where, text):
    global instants
    m = INSTANT.match(text)
    if not m:
        failures.append(f"{where}: {text!r} is not UTC timestamp text")
        return
    if m.group(7) is not None and m.group(7).endswith("0"):
        failures.append(f"{where}: {text!r} has trailing zeros in its fraction")
    y, mo, d, h, mi, s = (int(g) for g in m.groups()[:6])
    micro = int((m.group(7) or "0").ljust(9, "0")[:6])
    want = datetime.datetime(y, mo, d, h, mi, s, micro, tzinfo=datetime.timezone.utc)
    got = datetime.datetime.fromisoformat(text)
    if got != want or got.utcoffset() != datetime.timedelta(0):
        failures.append(f"{where}: fromisoformat({text!r}) gives {got!r}")
    instants += 1


def check_id(where, text):
    global ids
    try:
        if str(uuid.UUID(text)) != text:
            failures.append(f"{where}: {text!r} is not the 36-character lower-case form")
    except ValueError as e:
        failures.append(f"{where}: {text!r}: {e}")
    ids += 1


def walk(where, v, key=None):
    if isinstance(v, dict):
        for k, e in v.items():
            walk(f"{where}.{k}", e, k)
    elif isinstance(v, list):
        for i, e in enumerate(v):
            walk(f"{where}[{i}]", e, key)
    elif isinstance(v, str):
        if key in INSTANT_KEYS:
            check_instant(where, v)
        elif key in ID_KEYS and not TEXT_IDS.search(where):
            check_id(where, v)


for path in files:
    name = os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        walk(name, json.load(f))

opened_path = os.path.join(answers, "opened_job.json")
if not os.path.exists(opened_path):
    failures.append("no recorded opened_job.json")
else:
    orders = []
    with open(opened_path, encoding="utf-8") as f:
        json.load(f, object_pairs_hook=lambda pairs: orders.append([k for k, _ in pairs]) or dict(pairs))
    want_doc = ["id", "name", "preset", "sheet", "part_ids", "instances", "starts", "stock", "offcuts", "rest",
                "thickness_mm", "created"]
    if orders[-1] != ["doc", "parts", "path", "warnings"]:
        failures.append(f"opened_job.json keys {orders[-1]}")
    if want_doc not in orders:
        failures.append("opened_job.json: the doc's keys are not in the form's order")

if failures:
    print("\n".join(failures[:20]))
    sys.exit(1)
print(f"{instants} instants and {ids} ids of {len(files)} recorded answers read back by datetime and uuid")

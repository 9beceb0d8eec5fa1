#!/usr/bin/python3
"""The sync times against Python's datetime: for every sync case of
app/tests/data/forms/argument_cases.json whose read records are shown whole,
datetime.fromisoformat must read each written `updated` as a UTC time equal
to the instant of the offset form the case sent, to the microsecond
(Python's resolution); every `updated` of the recorded outbox answers must be
UTC text that fromisoformat reads."""
import datetime
import glob
import json
import os
import sys

root = os.path.abspath(sys.argv[2])
data = os.path.join(root, "app", "tests", "data", "forms")
problems = []
compared = 0


def utc(where, text):
    got = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    if not text.endswith("Z") or got.utcoffset() != datetime.timedelta(0):
        problems.append(f"{where}: {text!r} is not written in UTC")
    return got


with open(os.path.join(data, "argument_cases.json"), encoding="utf-8") as f:
    cases = json.load(f)
for i, case in enumerate(cases):
    if case["command"] not in ("sync_apply", "sync_pushed") or "contains" not in case:
        continue
    try:
        written = json.loads(case["contains"])
    except ValueError:
        continue
    sent = json.loads(case["args"])[case["key"]]
    for k, (given, back) in enumerate(zip(sent, written)):
        given_text = given.get("updated") if isinstance(given, dict) else (given[3] if len(given) > 3 else None)
        if not isinstance(given_text, str) or not isinstance(back, dict) or back.get("updated") is None:
            continue
        want = datetime.datetime.fromisoformat(given_text.replace("Z", "+00:00"))
        got = utc(f"case {i} record {k}", back["updated"])
        if got != want:
            problems.append(f"case {i} record {k}: {given_text!r} was written {back['updated']!r}")
        compared += 1

for path in sorted(glob.glob(os.path.join(data, "answers", "sync_outbox*.json"))):
    with open(path, encoding="utf-8") as f:
        for k, record in enumerate(json.load(f)):
            utc(f"{os.path.basename(path)}[{k}]", record["updated"])
            compared += 1

if problems or not compared:
    print("\n".join(problems) or "no sync times found")
    sys.exit(1)
print(f"{compared} sync times read back as the instants sent")

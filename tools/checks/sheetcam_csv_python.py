#!/usr/bin/python3
"""The tool-export splitter against Python's csv module: RFC 4180 texts
(quoted commas, doubled quotes, CR LF endings, quoted line feeds), the
fixtures under setup/tests/data/sheetcam_csv and seeded random ones, must
split into the same records with csv.reader as with `torvane-dev
sheetcam-records`. Records of only empty fields are left out on both sides
(the reader removes them next; csv gives [] for a blank line, we give [""]).
A quote in the middle of an unquoted field is left out of the comparison:
there the splitter turns quoting on, as the exporting program does.
Usage: sheetcam_csv_python.py TORVANE_DEV SOURCE_ROOT"""
import csv
import glob
import io
import json
import os
import random
import subprocess
import sys
import tempfile

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(4180)
failures = []


def python_records(data):
    text = data.decode("utf-8", errors="replace")
    if text.startswith("\ufeff"):
        text = text[1:]
    return [r for r in csv.reader(io.StringIO(text, newline=""), strict=True) if any(f != "" for f in r)]


def our_records(paths):
    out = subprocess.run([dev, "sheetcam-records", *paths], capture_output=True, text=True, encoding="utf-8")
    if out.returncode != 0:
        failures.append(f"torvane-dev failed: {out.stderr}")
        return [None] * len(paths)
    lines = out.stdout.split("\n")[:-1]
    return [[r for r in json.loads(line) if any(f != "" for f in r)] for line in lines]


def field():
    pieces = ["a", "Kerf width", "1.5 mm", ",", '"', "\n", "\r\n", " ", "é", "100 IPM", ""]
    text = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 4)))
    if any(c in text for c in ',"\r\n') or rng.random() < 0.3:
        return '"' + text.replace('"', '""') + '"'
    return text


def random_text():
    ending = rng.choice(["\r\n", "\n"])
    rows = []
    for _ in range(rng.randint(1, 6)):
        rows.append(",".join(field() for _ in range(rng.randint(1, 5))))
    text = ending.join(rows)
    if rng.random() < 0.5:
        text += ending
    return text.encode("utf-8")


with tempfile.TemporaryDirectory() as tmp:
    cases = []
    for path in sorted(glob.glob(os.path.join(root, "setup/tests/data/sheetcam_csv/*.csv"))):
        with open(path, "rb") as f:
            cases.append((path, f.read()))
    if not cases:
        failures.append("no fixtures in setup/tests/data/sheetcam_csv")
    for i in range(300):
        data = random_text()
        path = os.path.join(tmp, f"random_{i}.csv")
        with open(path, "wb") as f:
            f.write(data)
        cases.append((path, data))
    ours = our_records([p for p, _ in cases])
    for (path, data), got in zip(cases, ours):
        want = python_records(data)
        if got is not None and got != want:
            failures.append(f"{os.path.basename(path)} {data!r}:\n  csv:  {want}\n  ours: {got}")

for f in failures[:20]:
    print(f)
if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print(f"{len(cases)} texts split alike")

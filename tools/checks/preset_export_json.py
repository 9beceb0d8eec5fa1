#!/usr/bin/python3
"""The preset export file as the program's export_presets command writes it
(`torvane-dev preset-files export`), against Python's own JSON tool: the
fixture presets of core/tests/data/presets, exported all together, by one id
and by an id that names none, must each pass `/usr/bin/python3 -m json.tool`
and be laid out as it lays them out with two-space indentation, with one
final LF; the full export holds every preset, the chosen one only that one,
and the empty selection is "[]" and an LF.
Usage: preset_export_json.py TORVANE_DEV SOURCE_ROOT"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import report  # noqa: E402

PYTHON = "/usr/bin/python3"


def main():
    dev, root = sys.argv[1], sys.argv[2]
    if not os.access(PYTHON, os.X_OK):
        print(f"{PYTHON} missing: skipped")
        return 77
    fixtures = sorted(glob.glob(os.path.join(root, "core", "tests", "data", "presets", "*.json")))
    failures = []
    with tempfile.TemporaryDirectory(prefix="preset_export_json_") as work:
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "presets"))
        ids = []
        for f in fixtures:
            shutil.copy(f, os.path.join(data, "presets"))
            with open(f, encoding="utf-8") as fh:
                ids.append(json.load(fh)["id"])
        runs = {"all": [], "one": [ids[-1]], "none": ["no-such-preset"]}
        for name, chosen in runs.items():
            target = os.path.join(work, name + ".json")
            r = subprocess.run([dev, "preset-files", "export", data, target, *chosen], capture_output=True,
                               text=True, timeout=60)
            if r.returncode != 0:
                failures.append(f"{name}: export exit {r.returncode}: {r.stderr.strip()}")
                continue
            with open(target, "rb") as fh:
                raw = fh.read()
            tool = subprocess.run([PYTHON, "-m", "json.tool", "--indent", "2", "--no-ensure-ascii", target],
                                  capture_output=True, timeout=60)
            if tool.returncode != 0:
                failures.append(f"{name}: json.tool refused it: {tool.stderr.decode('utf-8', 'replace').strip()}")
                continue
            if tool.stdout != raw:
                failures.append(f"{name}: not laid out as json.tool lays it out")
            if b"\r" in raw or raw.startswith(b"\xef\xbb\xbf") or not raw.endswith(b"]\n") or raw.endswith(b"\n\n"):
                failures.append(f"{name}: a CR, a BOM or not one final LF")
            got = [p["id"] for p in json.loads(raw)]
            if name == "all" and sorted(got) != sorted(ids):
                failures.append(f"all: holds {got}")
            if name == "one" and got != chosen:
                failures.append(f"one: holds {got}")
            if name == "none" and raw != b"[]\n":
                failures.append(f"none: {raw!r}")
    if not fixtures:
        failures.append("no preset fixtures found")
    return report(failures, f"{len(runs)} exports of {len(fixtures)} presets, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

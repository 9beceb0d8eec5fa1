#!/usr/bin/python3
"""Runs the programs of the generate command through LinuxCNC's rs274. A
3-sheet plasma job (the plate, frame and disc parts of the generate check)
on the LinuxCNC-style corpus plasma machine goes through `torvane-dev
generate-command`, which keeps one program per sheet; every program must be
there, be named with its sheet number, end with its program end and run in
rs274 to exit 0 with no error line. The same job with a frame pushed off
its sheet must exit 1 and name that blocked sheet with its error, so that
no caller reads it as done. Each rs274 run gets its own HOME.
Skipped (77) when rs274 is not installed."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_support import find_rs274, report, run_rs274  # noqa: E402
from generate_rs274 import circle_verts, copy, load, part, rect_verts  # noqa: E402


def job(root):
    machine = load(root, "post", "tests", "data", "gcode_corpus", "torch-program-large.json")
    preset = load(root, "core", "tests", "data", "presets", "plasma-6mm.json")
    preset["bevel"] = []
    plate = part(3, "plate", rect_verts(0, 0, 150, 100), holes=[circle_verts(30, 50, 8, True)])
    frame = part(1, "frame", rect_verts(0, 0, 300, 200), holes=[rect_verts(50, 40, 250, 160, clockwise=True)])
    disc = part(2, "disc", circle_verts(40, 40, 40, False))
    instances = [copy(1, plate, (20, 20), 0), copy(2, frame, (200, 20), 0), copy(3, disc, (20, 20), 1),
                 copy(4, plate, (150, 20), 1), copy(5, frame, (20, 20), 2)]
    req = {"name": "Brackets", "preset": preset, "sheet": {"w_mm": 1200.0, "l_mm": 600.0, "label": None},
           "instances": instances}
    return {"machine": machine, "parts": [plate, frame, disc], "req": req}


def main():
    dev, root = sys.argv[1], sys.argv[2]
    rs274 = find_rs274()
    if rs274 is None:
        return 77
    r = subprocess.run([dev, "generate-command", "run", "-"], input=json.dumps(job(root)), capture_output=True,
                       text=True, timeout=120)
    if r.returncode != 0:
        print(f"generate-command exit {r.returncode}: {r.stderr.strip()}")
        return 1
    out = json.loads(r.stdout)
    if "error" in out:
        print(out["error"])
        return 1
    failures = []
    if out.get("blocked") != []:
        failures.append(f"the job blocked sheets {out.get('blocked')}")
    blocked_job = job(root)
    blocked_job["req"]["instances"][4]["placed"]["x_mm"] = 5000.0
    b = subprocess.run([dev, "generate-command", "run", "-"], input=json.dumps(blocked_job), capture_output=True,
                       text=True, timeout=120)
    blocked = json.loads(b.stdout).get("blocked", []) if b.stdout.strip() else []
    if b.returncode != 1 or [x["sheet"] for x in blocked] != [2] or \
            not any(i["severity"] == "Error" and i["message"] for i in blocked[0]["issues"]):
        failures.append(f"a sheet with a part off it: exit {b.returncode}, blocked {blocked}")
    if out["sheets"] != 3 or len(out["programs"]) != 3:
        failures.append(f"{out['sheets']} sheets, {len(out['programs'])} programs: expected 3")
    work = tempfile.mkdtemp(prefix="generate_command_rs274_")
    try:
        for n, program in enumerate(out["programs"], start=1):
            if program is None:
                failures.append(f"sheet {n}: no program kept")
                continue
            if not program["file_name"].endswith(f"__sheet-{n}-of-3.ngc"):
                failures.append(f"sheet {n}: named {program['file_name']}")
            if program["gcode"].rstrip().splitlines()[-1].strip() not in ("M2", "M02", "M30"):
                failures.append(f"sheet {n}: does not end with its program end")
            path = os.path.join(work, program["file_name"])
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(program["gcode"])
            run = run_rs274(rs274, root, path, tempfile.mkdtemp(dir=work))
            errors = [line for line in run.stderr.splitlines() if "error" in line.lower()]
            if run.returncode != 0 or errors:
                failures.append(f"sheet {n}: rs274 exit {run.returncode}: {run.stderr.strip()[-300:]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f"{len(out['programs'])} programs run by rs274, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

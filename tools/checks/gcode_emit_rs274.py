#!/usr/bin/python3
"""Runs the G-code writer's programs through LinuxCNC's rs274 interpreter.
Every toolpath of the writer's corpus (post/tests/data/emit_corpus) made
with a LinuxCNC-dialect machine of the checker corpus is written with
`torvane-dev emit-gcode` and run by rs274, which must end with exit 0. From
the canonical calls (in program units) every traverse, feed and arc end, and
every arc's centre and direction (1 for G03, -1 for G02), must equal the
toolpath's within half an output step; no traverse may come while the
spindle (the torch or marker) is on. Each rs274 run gets its own HOME: it
keeps its tool table in $HOME/.tool.mmap. Skipped (77) when rs274 is not
installed."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import find_rs274, report, run_rs274  # noqa: E402

MM_PER_IN = 25.4
CALL = re.compile(r"^\s*\d+\s+N\S*\s+([A-Z_]+)\((.*)\)\s*$")


def canon_calls(path):
    calls = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = CALL.match(line)
            if m:
                calls.append((m.group(1), m.group(2)))
    return calls


def numbers(args):
    return [float(x) for x in args.split(",")]


def expected_moves(toolpath, post, job, scale):
    """The moves the toolpath asks for, in program units: (kind, x, y, z, a, arc)
    with arc = (cx, cy, turn) for arcs. z is None where the toolpath says
    nothing about the height."""
    z_offset = job["thickness_mm"] if job.get("process") == "Mill" and post.get("z_zero") == "Table" else 0.0
    a_sign = 1.0
    if post.get("bevel") and post["bevel"].get("positive_tilt") == "Right":
        a_sign = -1.0
    moves = []
    x = y = None
    z = None
    a = 0.0

    def move(kind, nx, ny, nz, na, arc=None):
        moves.append((kind, nx * scale, ny * scale, None if nz is None else nz * scale, na, arc))

    for op in toolpath["ops"]:
        if isinstance(op, str):
            continue
        (name, body), = op.items()
        if name in ("Rapid", "Pierce", "MarkOn"):
            p = body.get("to") or body.get("at")
            x, y = p["x"], p["y"]
            move("traverse", x, y, z, a)
        elif name in ("Cut", "Ramp", "TiltCut"):
            (seg_kind, seg), = body["seg"].items()
            x, y = seg["to"]["x"], seg["to"]["y"]
            if name == "Ramp":
                z = body["to_z"] + z_offset
            if name == "TiltCut":
                a = body["to_deg"] * a_sign
            arc = None
            if seg_kind == "Arc":
                arc = (seg["center"]["x"] * scale, seg["center"]["y"] * scale, 1 if seg["ccw"] else -1)
            move("arc" if arc else "feed", x, y, z, a, arc)
        elif name in ("RapidZ", "ZMove"):
            z = body["to_z"] + z_offset
            move("traverse" if name == "RapidZ" else "feed", x, y, z, a)
        elif name == "Tilt":
            a = body["to_deg"] * a_sign
            move("traverse", x, y, z, a)
    return moves


def canon_moves(calls):
    moves = []
    spindle_on = False
    traverse_while_on = False
    for name, args in calls:
        if name == "START_SPINDLE_CLOCKWISE":
            spindle_on = True
        elif name == "STOP_SPINDLE_TURNING":
            spindle_on = False
        elif name == "STRAIGHT_TRAVERSE" or name == "STRAIGHT_FEED":
            v = numbers(args)
            if name == "STRAIGHT_TRAVERSE" and spindle_on:
                traverse_while_on = True
            moves.append(("traverse" if name == "STRAIGHT_TRAVERSE" else "feed", v[0], v[1], v[2], v[3], None))
        elif name == "ARC_FEED":
            v = numbers(args)
            moves.append(("arc", v[0], v[1], v[5], v[6], (v[2], v[3], int(v[4]))))
    return moves, traverse_while_on


def changes(moves, track_z, tol, start=None):
    """The moves that go somewhere: equal ends (within tol) are dropped.
    `start` is where the machine stands before the first move, when known."""
    out = []
    here = start
    for m in moves:
        kind, x, y, z, a, arc = m
        point = (x, y, z if track_z else None, a)
        if here is not None and arc is None and all(
                (p is None and q is None) or (p is not None and q is not None and abs(p - q) <= tol)
                for p, q in zip(point, here)):
            continue
        if here is None and x is None:
            continue
        out.append(m)
        here = point
    return out


def compare(name, expected, got, track_z, step):
    tol = step / 2 + 1e-9
    problems = []
    if track_z:
        # The header's own height move comes before the toolpath's first move.
        while got and expected and got[0][0] == "traverse" and abs(got[0][1]) < tol and abs(got[0][2]) < tol \
                and not (abs(expected[0][1]) < tol and abs(expected[0][2]) < tol):
            got = got[1:]
    if len(expected) != len(got):
        return [f"{name}: {len(expected)} moves in the toolpath, {len(got)} in rs274's calls:\n  "
                + "\n  ".join(f"{e} | {g}" for e, g in zip(expected + [None] * len(got), got + [None] * len(expected)))]
    for i, (e, g) in enumerate(zip(expected, got)):
        ekind, ex, ey, ez, ea, earc = e
        gkind, gx, gy, gz, ga, garc = g
        ok = ekind == gkind and abs(ex - gx) <= tol and abs(ey - gy) <= tol and abs(ea - ga) <= 0.0005 + 1e-9
        if track_z and ez is not None:
            ok = ok and abs(ez - gz) <= tol
        if earc:
            ok = ok and abs(earc[0] - garc[0]) <= tol and abs(earc[1] - garc[1]) <= tol and earc[2] == garc[2]
        if not ok:
            problems.append(f"{name}: move {i}: toolpath {e}, rs274 {g}")
    return problems


def main():
    dev, root = sys.argv[1], sys.argv[2]
    rs274 = find_rs274()
    if rs274 is None:
        return 77
    data = os.path.join(root, "post", "tests", "data")
    with open(os.path.join(data, "emit_corpus", "cases.json"), encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    failures = []
    ran = 0
    work = tempfile.mkdtemp(prefix="gcode_emit_rs274_")
    try:
        for n, case in enumerate(cases):
            if case["machine"] == "default":
                continue  # the built-in post speaks another controller's dialect
            with open(os.path.join(data, "gcode_corpus", case["machine"]), encoding="utf-8") as f:
                machine = json.load(f)
            machine["post"].update(case.get("post", {}))
            files = {}
            for key, value in (("machine", machine), ("toolpath", case["toolpath"]), ("job", case["job"])):
                files[key] = os.path.join(work, f"case{n}.{key}.json")
                with open(files[key], "w", encoding="utf-8") as f:
                    json.dump(value, f)
            r = subprocess.run([dev, "emit-gcode", files["toolpath"], "--machine", files["machine"],
                                "--job", files["job"]], capture_output=True, text=True, timeout=60)
            if r.returncode != 0:
                failures.append(f"{case['name']}: emit-gcode exit {r.returncode}: {r.stderr.strip()}")
                continue
            prog = os.path.join(work, f"case{n}.ngc")
            with open(prog, "w", encoding="utf-8", newline="") as f:
                f.write(r.stdout)
            home = tempfile.mkdtemp(dir=work)
            canon = os.path.join(home, "canon.txt")
            run = run_rs274(rs274, root, prog, home)
            ran += 1
            if run.returncode != 0:
                failures.append(f"{case['name']}: rs274 exit {run.returncode}: {run.stderr.strip()[-300:]}")
                continue
            post = machine["post"]
            scale = 1 / MM_PER_IN if post["units"] == "in" else 1.0
            step = 10.0 ** -post["decimals"]
            track_z = case["job"].get("process") == "Mill"
            got, traverse_while_on = canon_moves(canon_calls(canon))
            # A router's spindle runs through its rapids; a torch or marker must not.
            if traverse_while_on and not track_z:
                failures.append(f"{case['name']}: a traverse while the spindle is on")
            tol = step / 2 + 1e-9
            failures += compare(case["name"], changes(expected_moves(case["toolpath"], post, case["job"], scale),
                                                      track_z, tol),
                                changes(got, track_z, tol, (0.0, 0.0, 0.0 if track_z else None, 0.0)),
                                track_z, step)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f"{ran} programs run by rs274, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

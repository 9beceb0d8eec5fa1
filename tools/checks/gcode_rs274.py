#!/usr/bin/python3
"""Judges the G-code checker's mutation corpus with LinuxCNC's rs274
interpreter. The base programs pass both the checker and rs274. Every
mutation fails the checker with its expected message; those marked
rs274_refuses (an arc radius off, a nested or unclosed comment, ...) are
refused by rs274 too, and the rest still run in rs274, so the corpus stays in
the interpreter's dialect. A mutation with preset_feed_mm_min or
pierce_delay_s is checked with a preset of that feed and pierce delay, and
a base with a job file is checked with that job's values. Each rs274 run gets its own HOME: it keeps its
tool table in $HOME/.tool.mmap, and runs sharing one corrupt each other.
Skipped (77) when rs274 is not installed."""
import concurrent.futures
import glob
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession, find_rs274, report, run_rs274  # noqa: E402


def main():
    dev, root = sys.argv[1], sys.argv[2]
    rs274 = find_rs274()
    if rs274 is None:
        return 77
    corpus = os.path.join(root, "post", "tests", "data", "gcode_corpus")
    with open(os.path.join(corpus, "mutations.json"), encoding="utf-8") as f:
        doc = json.load(f)
    # A preset for the mutations that are judged against the preset's feed.
    found = glob.glob(os.path.join(root, "core", "**", "presets", "plasma-6mm.json"), recursive=True)
    with open(found[0], encoding="utf-8") as f:
        plasma_preset = json.load(f)
    failures = []
    work = tempfile.mkdtemp(prefix="gcode_rs274_")
    session = DevSession(dev)  # the checker's calls in one torvane-dev process; rs274 runs apart
    try:
        def interpret(program_text, name):
            prog = os.path.join(work, name + ".ngc")
            with open(prog, "w", encoding="utf-8") as f:
                f.write(program_text)
            r = run_rs274(rs274, root, prog, tempfile.mkdtemp(dir=work))
            return r.returncode, r.stderr.strip().splitlines()[-1:] if r.stderr.strip() else []

        def run_checker(program_text, machine, base, name, preset_values=None):
            prog = os.path.join(work, name + ".prog")
            mach = os.path.join(work, name + ".machine.json")
            with open(prog, "w", encoding="utf-8") as f:
                f.write(program_text)
            with open(mach, "w", encoding="utf-8") as f:
                json.dump(machine, f)
            cmd = [dev, "check-gcode", prog, "--machine", mach]
            if "mill" in base:
                cmd += ["--thickness", repr(base["mill"]["thickness_mm"]),
                        "--cut-past", repr(base["mill"]["cut_past_mm"]),
                        "--clearance", repr(base["mill"]["clearance_mm"])]
            if "job" in base:
                cmd += ["--job", os.path.join(corpus, base["job"])]
            if preset_values:
                preset = dict(plasma_preset, **preset_values)
                path = os.path.join(work, name + ".preset.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(preset, f)
                cmd += ["--preset", path]
            r = session.run(cmd[1:])
            return r.returncode, [json.loads(line) for line in r.stdout.splitlines() if line.strip()], r.stderr

        bases = {}
        for name, base in doc["bases"].items():
            with open(os.path.join(corpus, base["program"]), encoding="utf-8") as f:
                program = f.read()
            with open(os.path.join(corpus, base["machine"]), encoding="utf-8") as f:
                machine = json.load(f)
            bases[name] = (base, program, machine)
            rc, tail = interpret(program, name)
            if rc != 0:
                failures.append(f"base {name}: rs274 exit {rc} {tail}")
            rc, issues, err = run_checker(program, machine, base, name)
            if rc != 0 or issues:
                failures.append(f"base {name}: checker exit {rc}, issues {issues} {err}")

        def judge(n, m):
            out = []
            base, program, machine = bases[m["base"]]
            lines = program.splitlines()
            i = m["line"] - 1
            if m["op"] == "delete":
                del lines[i]
            elif m["op"] == "replace":
                lines[i] = m["text"]
            else:
                lines.insert(i, m["text"])
            mutated = "\n".join(lines) + "\n"
            if "header" in m:
                machine = json.loads(json.dumps(machine))
                machine["post"]["header"].append(m["header"])
            tag = f"mutation{n}"
            preset_values = {k: m[k] for k in ("preset_feed_mm_min", "pierce_delay_s") if k in m}
            if "preset_feed_mm_min" in preset_values:
                preset_values["feed_mm_min"] = preset_values.pop("preset_feed_mm_min")
            rc, issues, err = run_checker(mutated, machine, base, tag, preset_values)
            found = [x for x in issues if x["message"] == m["expect"]]
            if rc != 1 or not found or found[0]["code"] != m["code"]:
                out.append(f"{m['name']}: checker exit {rc}, wanted {m['expect']!r} ({m['code']}), "
                           f"got {[x['message'] for x in issues]} {err}")
            rc, tail = interpret(mutated, tag)
            if m["rs274_refuses"] and rc == 0:
                out.append(f"{m['name']}: rs274 accepted a program the checker refuses")
            if not m["rs274_refuses"] and rc != 0:
                out.append(f"{m['name']}: rs274 refused it ({tail}); the corpus must stay in its dialect")
            return out

        # Separate homes keep parallel rs274 runs apart.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for out in pool.map(lambda nm: judge(*nm), enumerate(doc["mutations"])):
                failures.extend(out)
        session.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures,
                  f"{len(doc['mutations'])} mutations, {len(doc['bases'])} bases, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Differential test of the G-code safety checker against LinuxCNC's rs274.
Makes a fixed-seed set of random one-edit mutations of the checker corpus's
base programs (delete a word, duplicate a word, change a number, change a G
code, move a word to another line, delete a line), runs each through rs274
and through `torvane-dev check-gcode`, and fails when rs274 refuses a program
that the checker passes, unless the case is one of the accepted differences
below. A program the checker refuses and rs274 runs is fine (the checker is
stricter on purpose) and only counted. Usage: gcode_rs274_diff.py TORVANE_DEV
SOURCE_DIR [COUNT] (at least 1,000 mutations). Each rs274 run gets its own
HOME (its tool table lives in $HOME/.tool.mmap). Skipped (77) without rs274."""
import concurrent.futures
import json
import os
import random
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import find_rs274, report, run_batch, run_rs274  # noqa: E402

SEED = 20261216
G_CODES = ["G0", "G1", "G2", "G3", "G00", "G01", "G02", "G03", "G4", "G17", "G18", "G20", "G21", "G28", "G40",
           "G41", "G43", "G53", "G54", "G61", "G64", "G80", "G90", "G91", "G92", "G93", "G94", "G90.1", "G91.1"]

# rs274 refuses these, the checker lets them through, and none of them can move
# the machine anywhere the checker did not look. Each entry: a test on the
# mutated line and rs274's message, and the reason.
ACCEPTED = [
    (lambda line, msg: "Two g codes used from same modal group" in msg
     and len(set(w.upper() for w in line.split() if w[0] in "Gg")) < len([w for w in line.split() if w[0] in "Gg"]),
     "the same G code given twice sets one mode once; nothing moves differently"),
    (lambda line, msg: "Cannot do g1 with zero feed rate" in msg
     and not any(w[0] in "XYZAIJxyzaij" for w in line.split()),
     "a G1 code without axis words moves nothing; the checker reports the first cut without a feed"),
]


def words_of(line):
    return line.split()


def mutate(lines, rng):
    """One random edit; None when the chosen edit finds nothing to change."""
    lines = list(lines)
    code = [i for i, l in enumerate(lines) if l.strip() and not l.lstrip().startswith("(")]
    kind = rng.choice(["delete word", "duplicate word", "change number", "change G code", "move word",
                       "delete line"])
    i = rng.choice(code)
    ws = words_of(lines[i])
    if kind == "delete line":
        del lines[i]
        return kind, i + 1, lines
    if kind == "delete word":
        if len(ws) < 2:
            return None
        del ws[rng.randrange(len(ws))]
    elif kind == "duplicate word":
        w = rng.choice(ws)
        ws.insert(rng.randrange(len(ws) + 1), w)
    elif kind == "change number":
        k = rng.randrange(len(ws))
        w = ws[k]
        if not re.fullmatch(r"[A-Za-z][-+]?[0-9.]+", w):
            return None
        v = float(w[1:])
        new = rng.choice([0.0, -v, v * 10, v + rng.uniform(-50, 50), v + rng.choice([-0.5, 0.5]), 1e6, -1e6,
                          round(rng.uniform(-10, 10), 1)])
        ws[k] = f"{w[0]}{new:.3f}"
    elif kind == "change G code":
        gs = [k for k, w in enumerate(ws) if w[0] in "Gg"]
        if not gs:
            return None
        ws[rng.choice(gs)] = rng.choice(G_CODES)
    elif kind == "move word":
        if len(ws) < 2:
            return None
        w = ws.pop(rng.randrange(len(ws)))
        j = rng.choice([c for c in code if c != i])
        other = words_of(lines[j])
        other.insert(rng.randrange(len(other) + 1), w)
        lines[j] = " ".join(other)
    lines[i] = " ".join(ws)
    return kind, i + 1, lines


def accepted(line_text, rs274_message):
    for test, reason in ACCEPTED:
        if test(line_text, rs274_message):
            return reason
    return None


def main():
    dev, root = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    count = max(count, 1000)
    rs274 = find_rs274()
    if rs274 is None:
        return 77
    corpus = os.path.join(root, "post", "tests", "data", "gcode_corpus")
    with open(os.path.join(corpus, "mutations.json"), encoding="utf-8") as f:
        bases = json.load(f)["bases"]
    work = tempfile.mkdtemp(prefix="gcode_rs274_diff_")
    try:
        loaded = []
        for name, base in sorted(bases.items()):
            with open(os.path.join(corpus, base["program"]), encoding="utf-8") as f:
                program = f.read().splitlines()
            machine = os.path.join(corpus, base["machine"])
            flags = []
            if "mill" in base:
                flags = ["--thickness", repr(base["mill"]["thickness_mm"]), "--cut-past",
                         repr(base["mill"]["cut_past_mm"]), "--clearance", repr(base["mill"]["clearance_mm"])]
            if "job" in base:
                flags = flags + ["--job", os.path.join(corpus, base["job"])]
            loaded.append((name, program, machine, flags))

        rng = random.Random(SEED)
        cases = []
        seen = set()
        while len(cases) < count:
            name, program, machine, flags = loaded[len(cases) % len(loaded)]
            m = mutate(program, rng)
            if m is None:
                continue
            kind, line, lines = m
            text = "\n".join(lines) + "\n"
            if (name, text) in seen or lines == program:
                continue
            seen.add((name, text))
            cases.append((len(cases), name, kind, line, text, machine, flags))

        progs = []
        for n, name, kind, line, text, machine, flags in cases:
            prog = os.path.join(work, f"m{n}.ngc")
            with open(prog, "w", encoding="utf-8") as f:
                f.write(text)
            progs.append(prog)
        # The checker's calls all go through one torvane-dev process.
        checked = run_batch(dev, [(["check-gcode", prog, "--machine", case[5]] + case[6], None)
                                  for prog, case in zip(progs, cases)])

        def judge(n):
            name, kind, line, text = cases[n][1:5]
            home = tempfile.mkdtemp(dir=work)
            r = run_rs274(rs274, root, progs[n], home)
            message = r.stderr.strip().splitlines()
            rs_refuses = r.returncode != 0
            code, _, err = checked[n]
            if code not in (0, 1):
                return n, name, kind, line, text, "error", err
            checker_refuses = code == 1
            shutil.rmtree(home, ignore_errors=True)
            return n, name, kind, line, text, (rs_refuses, checker_refuses), message

        both = only_checker = only_rs274 = passed = accepted_count = 0
        failures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for n, name, kind, line, text, outcome, message in pool.map(judge, range(len(cases))):
                if outcome == "error":
                    failures.append(f"mutation {n} ({name}, {kind}): check-gcode failed: {message}")
                    continue
                rs_refuses, checker_refuses = outcome
                if rs_refuses and checker_refuses:
                    both += 1
                elif checker_refuses:
                    only_checker += 1
                elif not rs_refuses:
                    passed += 1
                else:
                    # rs274 ends its report with the block it refused.
                    line_text = message[-1] if len(message) >= 2 else ""
                    why = accepted(line_text, " ".join(message))
                    if why:
                        accepted_count += 1
                    else:
                        only_rs274 += 1
                        failures.append(f"mutation {n} ({name}, {kind} at line {line}: {line_text!r}): rs274 "
                                        f"refuses ({' '.join(message[-2:])}) but the checker passes it")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f"{len(cases)} mutations (seed {SEED}): {both} refused by both, {only_checker} only by "
                  f"the checker, {passed} passed by both, {accepted_count} accepted differences, {only_rs274} only "
                  "by rs274")


if __name__ == "__main__":
    sys.exit(main())

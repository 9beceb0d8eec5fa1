#!/usr/bin/python3
"""The SheetCAM post tokenizer against pygments' Lua lexer: on every .scpost
fixture under setup/tests/data that uses none of the places where our
tokenizer departs from Lua (numbers with exponents, escapes other than \\n,
\\r, \\t and a backslash before a quote or a backslash, non-ASCII names),
the sequence of names (pygments' Name, Keyword and Operator.Word tokens) and
string contents (quotes and brackets removed, escapes resolved) must equal
the Name and String tokens of `torvane-dev scpost-eval`.
Usage: scpost_pygments.py TORVANE_DEV SOURCE_ROOT"""
import glob
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import end_fixture_check  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
try:
    from pygments.lexers import LuaLexer
    from pygments.token import Keyword, Name, Operator, String
except ImportError:
    print("pygments missing: skipped")
    sys.exit(77)

ESCAPES = {"n": "\n", "r": "\r", "t": "\t"}
LONG = re.compile(r"^\[(=*)\[(.*)\]\1\]$", re.S)


def string_contents(raw):
    m = LONG.match(raw)
    if m:
        body = m.group(2)
        return body[1:] if body.startswith("\n") else body
    body, out, i = raw[1:-1], [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(ESCAPES.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def pygments_sequence(text):
    seq, raw = [], None
    for ttype, value in LuaLexer().get_tokens(text):
        if ttype in String:
            raw = (raw or "") + value
            continue
        if raw is not None:
            seq.append(("S", string_contents(raw)))
            raw = None
        if ttype in Name or ttype in Keyword or ttype in Operator.Word:
            seq.extend(("N", part) for part in re.split(r"[.:]", value) if part)
    if raw is not None:
        seq.append(("S", string_contents(raw)))
    return seq


def departs(text, tokens):
    if re.search(r"\\[^nrt\"'\\]", text):
        return "an escape Lua reads otherwise"
    for kind, t in tokens:
        if kind == "Number" and re.match(r"^[0-9.]+[eE]", t):
            return "a number with an exponent"
        if kind == "Name" and not t.isascii():
            return "a non-ASCII name"
    return None


failures, compared = [], 0
for path in sorted(glob.glob(os.path.join(root, "setup/tests/data/**/*.scpost"), recursive=True)):
    name = os.path.relpath(path, root)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    out = subprocess.run([dev, "scpost-eval", path], capture_output=True, text=True, encoding="utf-8")
    if out.returncode != 0:
        failures.append(f"{name}: torvane-dev scpost-eval failed: {out.stderr}")
        continue
    tokens = json.loads(out.stdout)["tokens"]
    why = departs(text, tokens)
    if why:
        print(f"{name}: left out ({why})")
        continue
    ours = [("N" if k == "Name" else "S", t) for k, t in tokens if k in ("Name", "String")]
    theirs = pygments_sequence(text)
    compared += 1
    if ours != theirs:
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                break
        else:
            i = min(len(ours), len(theirs))
        failures.append(f"{name}: first difference at {i}: ours {ours[i:i + 3]}, pygments {theirs[i:i + 3]}")

sys.exit(end_fixture_check(failures, compared, "fixture", f"{compared} fixtures give pygments' names and strings"))

#!/usr/bin/python3
"""The indented JSON writer against Python's json module: for random plain
documents and for the sample record, `torvane-dev json` must print exactly
json.dumps(obj, indent=2, ensure_ascii=False) plus one LF. Floats stay where
Python's repr and the writer agree (zero, or 1e-4 <= |x| < 1e16). Beyond
that range the texts differ in form only: for 100,000 random doubles of every
magnitude, each written text must read back to the same double and carry as
many significant digits as repr gives."""
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import run_batch, run_on_text  # noqa: E402

dev = sys.argv[1]
rng = random.Random(31)


def text():
    pool = ["a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\r", "\b", "\f", "\x00", "\x01", "\x1f", "\x7f",
            "é", "ß", "€", "漢", "😀", "\u2028", "\ufeff"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 8)))


def number():
    kind = rng.randint(0, 4)
    if kind == 0:
        return rng.randint(-2**63, 2**64 - 1)
    if kind == 1:
        return 0.0 if rng.random() < 0.3 else -0.0
    x = rng.uniform(-1, 1) * 10 ** rng.uniform(-4, 16)
    if abs(x) < 1e-4 or abs(x) >= 1e16:
        x = 1.5
    if kind == 2:
        x = float(round(x))
    return x


def flt():
    x = number()
    return x if isinstance(x, float) else 2.5


def value(depth):
    kind = rng.randint(0, 9 if depth < 6 else 5)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind in (2, 3):
        return number()
    if kind in (4, 5):
        return text()
    if kind in (6, 7):
        return [value(depth + 1) for _ in range(rng.randint(0, 4))]
    return {text() + str(i): value(depth + 1) for i in range(rng.randint(0, 4))}


def run(args, data):
    return run_on_text([dev, "json", *args], data)


failures = 0
documents = []  # (what, args, compact input, wanted text), run in one batch below


def check(what, args, obj):
    compact = json.dumps(obj, separators=(",", ":"), ensure_ascii=True)
    want = json.dumps(obj, indent=2, ensure_ascii=False) + "\n"
    documents.append((what, args, compact, want))


for i in range(150):
    check(f"document {i}", [], value(0))

uuid = "0f8fad5b-d9cb-469f-a165-70867728950e"
for i in range(40):
    full = rng.random() < 0.5
    sample = {
        "schema": rng.randint(0, 2**32 - 1),
        "id": uuid,
        "name": text(),
        "units": rng.choice(["in", "mm"]),
        "comments": rng.choice(["Paren", "Semicolon", "None", None]),
        "decimals": rng.randint(0, 255),
        "amps": rng.randint(0, 65535),
        "cursor": rng.randint(-2**63, 2**63 - 1),
        "thickness_mm": abs(flt()) if full else 6.0,
        "kerf_mm": rng.choice([None, 0.15, 2.0]),
    }
    if full:
        sample["depth_mm"] = 0.5
    sample["chain_blocks"] = rng.random() < 0.5
    sample["points"] = [{"x": flt(), "y": flt()} for _ in range(rng.randint(0, 3))]
    sample["named"] = {k: {"x": 1.0, "y": -2.25} for k in sorted({text() for _ in range(rng.randint(0, 3))})}
    bevels = []
    for _ in range(rng.randint(0, 3)):
        b = rng.randint(0, 2)
        if b == 0:
            bevels.append({"V": {"angle_deg": 30.0}})
        elif b == 1:
            bevels.append({"YTop": {"angle_deg": 22.5, "land_mm": 1.0}})
        else:
            x = {"top_deg": 30.0, "bottom_deg": 45.0}
            if rng.random() < 0.5:
                x["top_depth_mm"] = 3.0
            if rng.random() < 0.5:
                x["bottom_depth_mm"] = 0.001
            bevels.append({"X": x})
    sample["bevels"] = bevels
    sample["created"] = rng.choice(["2024-03-01T12:30:05.25Z", "1999-12-31T23:59:59Z", "2030-01-01T00:00:00.000000001Z"])
    sample["file"] = "/tmp/" + text().replace("\x00", "")
    sample["note"] = text()
    if full:
        sample["s_max"] = 1200
    sample["lines"] = [text() for _ in range(rng.randint(0, 2))]
    check(f"sample {i}", ["--sample"], sample)

for (what, args, compact, want), (rc, out, err) in zip(
        documents, run_batch(dev, [(["json", *args, "-"], compact) for _, args, compact, _ in documents])):
    if rc != 0 or out != want:
        failures += 1
        if failures <= 5:
            print(f"{what}: rc={rc} {err.strip()}\ninput: {compact}\nwant: {want!r}\ngot:  {out!r}")


def significant_digits(t):
    mantissa = t.lstrip("-").lower().split("e")[0].replace(".", "")
    return mantissa.lstrip("0").rstrip("0") or "0"


doubles = []
while len(doubles) < 100_000:
    x = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
    if x == x and abs(x) != float("inf"):
        doubles.append(x)
rc, out, err = run([], json.dumps(doubles))
written = [line.strip().rstrip(",") for line in out.splitlines()[1:-1]]
if rc != 0 or len(written) != len(doubles):
    failures += 1
    print(f"random doubles: rc={rc} {err.strip()} ({len(written)} numbers written)")
else:
    bad = [(x, t) for x, t in zip(doubles, written)
           if float(t) != x or len(significant_digits(t)) != len(significant_digits(repr(x)))]
    for x, t in bad[:5]:
        print(f"random double {x!r} written {t}")
    failures += len(bad)

if failures:
    print(f"{failures} outputs differ from Python's json.dumps")
    sys.exit(1)
print("indented writer matches json.dumps(indent=2, ensure_ascii=False) on 190 documents; "
      "100,000 random doubles read back with repr's digit count")

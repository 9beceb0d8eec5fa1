#!/usr/bin/python3
"""format_trimmed against Python's fixed formatting. format(x, ".nf") rounds
the exact binary value of x correctly (ties to even), so after the same
trimming (trailing zeros, then a trailing point, and "-0" as "0") the two
must agree on every value: random magnitudes, exact ties, values a hair
either side of a tie, tiny and huge values, digit counts 0 to 6."""
import random
import struct
import subprocess
import sys
import tempfile

dev = sys.argv[1]
rng = random.Random(1304)


def trimmed(x, n):
    text = format(x, f".{n}f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def random_value():
    kind = rng.randrange(7)
    if kind == 0:
        return rng.uniform(-1e6, 1e6)
    if kind == 1:  # exact binary ties: k/2^m
        return rng.randrange(-100000, 100000) / 2.0 ** rng.randrange(1, 8)
    if kind == 2:  # decimal halves, which are rarely exact in binary
        n = rng.randrange(0, 7)
        return (rng.randrange(-10**6, 10**6) + 0.5) / 10**n
    if kind == 3:
        return rng.uniform(-1, 1) * 10.0 ** rng.randrange(-12, 0)
    if kind == 4:
        return rng.uniform(-1, 1) * 10.0 ** rng.randrange(6, 22)
    if kind == 5:  # any finite double with a modest exponent
        while True:
            bits = rng.getrandbits(64)
            x = struct.unpack("<d", struct.pack("<Q", bits))[0]
            if x == x and abs(x) < 1e30 and x not in (float("inf"), float("-inf")):
                return x
    return float(rng.randrange(-5000, 5000))


cases = [(random_value(), rng.randrange(0, 7)) for _ in range(100000)]
cases += [(v, n) for v in (0.0, -0.0, 2.5, 3.5, -2.5, 0.125, -0.125, 2.675, 1e21, -0.04) for n in range(7)]

with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
    for x, n in cases:
        f.write(f"{x!r} {n}\n")
    path = f.name

run = subprocess.run([dev, "post-format", path], capture_output=True, text=True)
if run.returncode != 0:
    print(run.stderr, file=sys.stderr)
    sys.exit(1)
got = run.stdout.split("\n")[:-1]
if len(got) != len(cases):
    print(f"expected {len(cases)} lines, got {len(got)}", file=sys.stderr)
    sys.exit(1)
bad = [(x, n, g, trimmed(x, n)) for (x, n), g in zip(cases, got) if g != trimmed(x, n)]
for x, n, g, want in bad[:20]:
    print(f"{x!r} @{n}: torvane {g!r}, python {want!r}", file=sys.stderr)
print(f"{len(cases) - len(bad)} of {len(cases)} agree")
sys.exit(1 if bad else 0)

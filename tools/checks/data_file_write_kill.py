#!/usr/bin/python3
"""The data files' atomic writer killed at random moments: 200 rounds of
`timeout -s KILL <random delay> torvane-dev write-data-file` over a 1 MB
costs.json, alternating two versions. After every round the target must hold
either its content from before the round or the new version, whole, never be
missing or cut; a round that finished must have left the new version."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

dev = sys.argv[1]
if shutil.which("timeout") is None:
    print("timeout is not installed")
    sys.exit(77)

rng = random.Random(35)
size = 1 << 20
versions = [bytes([ord("A") + i]) * (size - 1) + b"\n" for i in range(2)]

failures = []
work = tempfile.mkdtemp(dir=os.getcwd())
try:
    target = os.path.join(work, "data", "costs.json")
    sources = []
    for i, v in enumerate(versions):
        path = os.path.join(work, f"v{i}")
        with open(path, "wb") as f:
            f.write(v)
        sources.append(path)
    subprocess.run([dev, "write-data-file", target, sources[0]], check=True)

    # Spread the kills over the length of one whole write.
    start = time.monotonic()
    for i in range(3):
        subprocess.run([dev, "write-data-file", target, sources[i % 2]], check=True)
    whole = (time.monotonic() - start) / 3
    with open(target, "rb") as f:
        before = f.read()

    killed = 0
    for round in range(200):
        new = round % 2
        delay = rng.uniform(0.0, whole * 1.2)
        run = subprocess.run(["timeout", "-s", "KILL", f"{delay:.6f}", dev, "write-data-file", target,
                              sources[new]], capture_output=True)
        # timeout signals its whole process group, itself included, so a
        # killed round ends by SIGKILL (or 124/137 where it survives).
        was_killed = run.returncode in (-9, 124, 137)
        if run.returncode != 0 and not was_killed:
            failures.append(f"round {round}: the writer failed: {run.stderr.decode(errors='replace')}")
            break
        killed += was_killed
        try:
            with open(target, "rb") as f:
                now = f.read()
        except FileNotFoundError:
            failures.append(f"round {round}: costs.json is missing")
            break
        if run.returncode == 0 and now != versions[new]:
            failures.append(f"round {round}: a finished write left other content")
        elif now != before and now != versions[new]:
            failures.append(f"round {round}: costs.json is partial ({len(now)} bytes)")
        before = now
    print(f"{killed} of 200 rounds killed; one write takes {whole * 1000:.1f} ms")
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""The recorded answers of the command forms against Python's json module:
each file under app/tests/data/forms/answers/ must read with no key given
twice, and json.dumps of what was read (compact, keys in the order read,
ensure_ascii off) must give the file's text byte for byte. The recorded
floats lie where Python's repr and the writer agree (zero, or
1e-4 <= |x| < 1e16)."""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, expected_forms, unique_pairs  # noqa: E402

root = sys.argv[2]
files = sorted(glob.glob(os.path.join(root, "app", "tests", "data", "forms", "answers", "*.json")))
if not files:
    print("no recorded answers found")
    sys.exit(1)


failures = 0
for path in files:
    name = os.path.basename(path)
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
        value = json.loads(text, object_pairs_hook=unique_pairs)
    except (UnicodeDecodeError, ValueError, RepeatedKey) as e:
        failures += 1
        print(f"{name}: does not read: {e!r}")
        continue
    want = expected_forms(value)["compact"]
    if want != text:
        failures += 1
        print(f"{name}: written differently\n  file:   {text!r}\n  python: {want!r}")

if failures:
    sys.exit(1)
print(f"{len(files)} recorded answers read and write back byte for byte")

#!/usr/bin/python3
"""The admin PIN's stored hashes against another Argon2 implementation.

`torvane-dev admin-pin set` stores PINs of 4 to 8 digits; argon2-cffi's
PasswordHasher().verify must accept each stored string with its PIN and
refuse it with another PIN, and the string must carry the parameters of new
hashes. The other way round, strings that argon2-cffi makes with its own
default parameters (within the cost bounds) must verify through
`torvane-dev admin-pin verify`."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession  # noqa: E402

try:
    import argon2
    from argon2.exceptions import VerifyMismatchError
except ImportError:
    print("python3-argon2 is not installed")
    sys.exit(77)

dev = sys.argv[1]
session = DevSession(dev)  # every admin-pin call in one torvane-dev process
failures = 0


def fail(msg):
    global failures
    failures += 1
    print("FAIL:", msg)


def run(*args):
    return session.run(["admin-pin", *args])


hasher = argon2.PasswordHasher()
shape = re.compile(r"^\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}$")
pins = ["0000", "1234", "98765432", "5550123", "90210"]
with tempfile.TemporaryDirectory() as tmp:
    for i, pin in enumerate(pins):
        folder = os.path.join(tmp, f"set{i}")
        r = run("set", folder, pin)
        if r.returncode != 0:
            fail(f"set {pin}: {r.stderr.strip()}")
            continue
        with open(os.path.join(folder, "admin.json"), encoding="utf-8") as f:
            stored = json.load(f)["pin_hash"]
        if not shape.match(stored):
            fail(f"unexpected shape {stored}")
        try:
            hasher.verify(stored, pin)
        except Exception as e:  # noqa: BLE001
            fail(f"argon2-cffi refused the hash of {pin}: {e}")
        try:
            hasher.verify(stored, pin[::-1] + "1")
            fail(f"argon2-cffi accepted a wrong PIN for {stored}")
        except VerifyMismatchError:
            pass

    for i, pin in enumerate(["4321", "12345678"]):
        folder = os.path.join(tmp, f"py{i}")
        os.makedirs(folder)
        made = hasher.hash(pin)
        with open(os.path.join(folder, "admin.json"), "w", encoding="utf-8") as f:
            json.dump({"schema": 3, "pin_hash": made}, f)
        for given, want in ((pin, "true"), ("0000", "false")):
            r = run("verify", folder, given)
            if r.returncode != 0 or r.stdout.strip() != want:
                fail(f"verify {made} with {given}: {r.stdout.strip()} {r.stderr.strip()}")

    # The program's own `unlock` on hashes made by the argon2 command line:
    # our parameters unlock; a cost over the stored-hash bounds is refused as
    # damaged before the library runs it.
    cli_cases = 0
    if shutil.which("argon2") is None:
        print("argon2 command line not installed: the unlock cases are skipped")
        skipped_cli = True
    else:
        skipped_cli = False
        for name, cost, pin, tries in (
            ("ours", ["-t", "2", "-k", "19456", "-p", "1"], "2468", (("2468", "true"), ("1357", "false"))),
            ("costly", ["-t", "17", "-k", "19456", "-p", "1"], "2468", (("2468", None),)),
        ):
            cli_cases += 1
            made = subprocess.run(["argon2", "saltsaltsaltsalt", "-id", *cost, "-l", "32", "-e"],
                                  input=pin, capture_output=True, text=True)
            if made.returncode != 0:
                fail(f"argon2 {name}: {made.stderr.strip()}")
                continue
            folder = os.path.join(tmp, f"cli-{name}")
            os.makedirs(folder)
            with open(os.path.join(folder, "admin.json"), "w", encoding="utf-8") as f:
                json.dump({"schema": 3, "pin_hash": made.stdout.strip()}, f)
            for given, want in tries:
                r = run("unlock", folder, given)
                if want is not None:
                    if r.returncode != 0 or r.stdout.strip() != want:
                        fail(f"unlock {name} with {given}: {r.stdout.strip()} {r.stderr.strip()}")
                    continue
                answer = json.loads(r.stderr) if r.returncode == 1 and r.stderr.strip().startswith("{") else {}
                if answer.get("kind") != "invalid" or not answer.get("message", "").startswith(
                        "The saved admin PIN is damaged ("):
                    fail(f"unlock {name}: not refused as damaged: {r.returncode} {r.stdout.strip()} {r.stderr.strip()}")

session.close()
if skipped_cli and os.environ.get("CI") == "true":
    fail("the argon2 command line is missing, so the unlock cases did not run")
total = len(pins) + 2 + cli_cases
print(f"{total - min(failures, total)} passed, {min(failures, total)} failed")
sys.exit(1 if failures else 0)

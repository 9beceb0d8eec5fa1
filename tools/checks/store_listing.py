#!/usr/bin/python3
# The machine and preset stores' listings on a real folder, made with the
# shell's own tools (ln -s for links): which entries count as JSON files, and
# the listing order judged by Python's str.lower() and ICU's `uconv -x lower`
# (full lower-case mapping: İ, the final sigma, ß kept).
import json
import os
import shutil
import subprocess
import sys
import tempfile

dev, src = sys.argv[1], sys.argv[2]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def run(*args):
    out = subprocess.run([dev, *args], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def write(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)


with open(os.path.join(src, "core/machine/machine_library/generic-plasma.json"), encoding="utf-8") as f:
    machine_base = json.load(f)
machine_base["bed_mm"] = {"x": 1500.0, "y": 3000.0}
with open(os.path.join(src, "core/tests/data/preset_store/plasma.json"), encoding="utf-8") as f:
    preset_base = json.load(f)


def machine(mid, name):
    return dict(machine_base, id=mid, name=name)


def preset(pid, material, name="Cut"):
    return dict(preset_base, id=pid, material=material, name=name)


def python_order(entries, key):
    # entries in path order; a stable sort on the UTF-8 bytes of the key
    return sorted(entries, key=lambda e: key(e).encode("utf-8"))


def uconv_lower(text):
    if shutil.which("uconv") is None:
        return None
    return subprocess.run(["uconv", "-x", "lower"], input=text, check=True, capture_output=True,
                          text=True).stdout


NAMES = ["İzmir", "Izmir", "Straße", "STRASSE", "οδοσ", "ΟΔΟΣ", "beta", "Alpha", "alpha"]

with tempfile.TemporaryDirectory() as tmp:
    # --- which files count ---
    for kind, folder in (("machine", "machines"), ("preset", "presets")):
        data = os.path.join(tmp, kind + "-rules")
        d = os.path.join(data, folder)
        make = machine if kind == "machine" else (lambda i, n: preset(i, n))
        write(os.path.join(d, "x.JSON"), make("upper", "Upper"))
        write(os.path.join(d, ".json"), make("dot", "Dot"))
        write(os.path.join(d, "y.json", "inner.json"), make("inner", "Inner"))
        write(os.path.join(d, "k.json.bak"), make("bak", "Bak"))
        write(os.path.join(d, "k.json5"), make("five", "Five"))
        write(os.path.join(tmp, kind + "-outside.json"), make("linked", "Linked"))
        subprocess.run(["ln", "-s", os.path.join(tmp, kind + "-outside.json"), os.path.join(d, "link.json")],
                       check=True)
        subprocess.run(["ln", "-s", os.path.join(d, "y.json"), os.path.join(d, "folder-link.json")], check=True)
        subprocess.run(["ln", "-s", os.path.join(d, "missing"), os.path.join(d, "dangling.json")], check=True)
        if kind == "machine":
            got = run("machine-list", data)
            check("machine files", sorted(m["id"] for m in got["machines"]), ["linked", "upper"])
        else:
            got = run("preset-list", data)
            check("preset files", sorted(p["id"] for p in got["presets"]), ["linked", "upper"])
        check(kind + " skipped", got["skipped"], [])

    # --- machine order ---
    data = os.path.join(tmp, "machine-order")
    files = []
    for i, name in enumerate(NAMES):
        mid = f"m{i}"
        write(os.path.join(data, "machines", mid + ".json"), machine(mid, name))
        files.append((mid + ".json", name))
    files.sort(key=lambda f: f[0].encode())
    got = [m["name"] for m in run("machine-list", data)["machines"]]
    check("machine order (str.lower)", got, [n for _, n in python_order(files, lambda f: f[1].lower())])
    if uconv_lower("x") is not None:
        lowered = {n: uconv_lower(n) for _, n in files}
        check("machine order (uconv -x lower)", got, [n for _, n in python_order(files, lambda f: lowered[f[1]])])

    # --- preset order: material, then name, equal keys in path order ---
    data = os.path.join(tmp, "preset-order")
    files = []
    for i, material in enumerate(NAMES + ["mild steel", "Mild Steel"]):
        pid = f"p{i:02d}"
        write(os.path.join(data, "presets", pid + ".json"), preset(pid, material))
        files.append((pid + ".json", material, pid))
    files.sort(key=lambda f: f[0].encode())
    got = [p["id"] for p in run("preset-list", data)["presets"]]
    check("preset order (str.lower)", got, [f[2] for f in python_order(files, lambda f: f[1].lower())])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("store listings agree")

#!/usr/bin/python3
"""The cost rates against Python: the duplicate test of material names must
agree with str.lower() (full mappings, final sigma) on names in Greek,
German, Turkish and Latin letters, and a written costs.json must list its
keys in field order (judged through object_pairs_hook) and equal
json.dumps(obj, indent=2, ensure_ascii=False) + "\\n" byte for byte. Floats
stay where Python's repr and the writer agree (zero, or 1e-4 <= |x| < 1e16)."""
import json
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(27)

RATES = ["schema", "currency", "machine_per_hour", "setup_fee", "markup_percent", "materials"]
MATERIAL = ["material", "price_per_kg", "density_g_cm3"]

NAMES = ["ΑΣ", "ας", "ασ", "ΟΔΟΣ ΠΑΣ", "οδος πας", "Σ", "σ", "ς", "STRASSE", "straße", "Straße", "STRAẞE",
         "İnox", "i̇nox", "inox", "INOX", "ıNOX", "Çelik", "çelik", "ŞİŞ", "şiş", "Mild Steel", "mild steel",
         "MILD STEEL", "Ǆ", "ǆ", "ǅ", "Ωmega", "ωMEGA", "ΣΑΣ", "σας"]

failures = []


session = DevSession(dev)  # every call in one torvane-dev process


def run(*args, stdin_file):
    return session.run([*args, stdin_file])


with tempfile.TemporaryDirectory() as tmp:
    pairs = [(a, b) for a in NAMES for b in NAMES if a != b]
    path = os.path.join(tmp, "pairs.txt")
    with open(path, "w", encoding="utf-8") as f:
        for a, b in pairs:
            f.write(f"{a}\t{b}\n")
    out = run("costs-duplicates", stdin_file=path)
    if out.returncode != 0:
        failures.append(f"costs-duplicates failed: {out.stderr}")
    else:
        got = out.stdout.split("\n")[:-1]
        if len(got) != len(pairs):
            failures.append(f"costs-duplicates gave {len(got)} answers for {len(pairs)} pairs")
        for (a, b), g in zip(pairs, got):
            want = "1" if a.lower() == b.lower() else "0"
            if g != want:
                failures.append(f"{a!r} / {b!r}: duplicate {g}, Python's lower() says {want}")

    def number():
        kind = rng.random()
        if kind < 0.15:
            return 0.0
        if kind < 0.3:
            return float(rng.randint(1, 10**6))
        return rng.choice([1.0, -1.0]) * 10 ** rng.uniform(-4, 15) if kind < 0.35 else 10 ** rng.uniform(-4, 6)

    for trial in range(200):
        materials = []
        for i in range(rng.randint(0, 5)):
            priced = rng.random() < 0.7
            materials.append({"material": f"{rng.choice(NAMES)} {i}",
                              "price_per_kg": 10 ** rng.uniform(-4, 4) if priced else 0.0,
                              "density_g_cm3": 10 ** rng.uniform(-4, 2) if priced or rng.random() < 0.5 else 0.0})
        rates = {"schema": 3, "currency": rng.choice(["USD", "EUR", "GBP", "JPY"]),
                 "machine_per_hour": abs(number()), "setup_fee": abs(number()), "markup_percent": abs(number()),
                 "materials": materials}
        # The reader takes keys in any order and whole numbers for floats.
        shuffled = {k: rates[k] for k in rng.sample(RATES, len(RATES))}
        shuffled["materials"] = [{k: (int(v) if isinstance(v, float) and v.is_integer() and rng.random() < 0.5
                                      else v) for k, v in rng.sample(list(m.items()), 3)} for m in materials]
        path = os.path.join(tmp, f"costs{trial}.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(shuffled, f, ensure_ascii=rng.random() < 0.5)
        out = run("costs", stdin_file=path)
        if out.returncode != 0:
            failures.append(f"trial {trial}: load failed: {out.stderr.strip()}")
            continue
        orders = []

        def hook(pairs):
            orders.append([k for k, _ in pairs])
            return dict(pairs)

        json.loads(out.stdout, object_pairs_hook=hook)
        for keys in orders:
            if keys != RATES and keys != MATERIAL:
                failures.append(f"trial {trial}: keys in order {keys}")
        want = json.dumps(rates, indent=2, ensure_ascii=False) + "\n"
        if out.stdout != want:
            failures.append(f"trial {trial}: written text differs:\n{out.stdout}\nwanted:\n{want}")

session.close()
for f in failures[:20]:
    print(f)
if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("costs: duplicates agree with str.lower(); written files match json.dumps")

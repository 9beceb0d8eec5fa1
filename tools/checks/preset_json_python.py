#!/usr/bin/python3
"""The preset writers judged by Python's json module. For the fixture presets
and random presets given in every accepted form (shuffled keys, "vmd_note",
enums as one-key objects, whole numbers in float fields, defaulted keys left
out), `torvane-dev preset` must write the keys in declaration order with
exactly the allowed omissions (object_pairs_hook), end the file form with one
LF, write no CR and no whitespace in the compact form, write every float so
that float(text) gives back the value with the same significant digits as
Python's repr (plain notation for 1e-5 <= |x| < 1e16, exponent notation
otherwise), whole numbers as plain digits, and, once each float is put in
repr's notation, be byte for byte what json.dumps writes."""
import glob
import json
import math
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(37)

PRESET = ["schema", "id", "machine_id", "name", "process", "material", "thickness_mm", "amps", "kerf_mm",
          "feed_mm_min", "pierce_delay_s", "pierce_height_mm", "cut_height_mm", "plunge_mm_min", "thc_volts",
          "lead_in", "lead_out", "small_holes", "overcut_mm", "chain_blocks", "part_spacing_mm", "edge_margin_mm",
          "note", "laser", "mill", "waterjet", "bevel"]
MILL = ["tool_diameter_mm", "spindle_rpm", "plunge_mm_min", "step_down_mm", "breakthrough_mm", "ramp_angle_deg",
        "tabs", "engrave_depth_mm", "stepover_pct", "onion_skin", "dogbones"]
RECORDS = {
    "preset": PRESET, "mill": MILL,
    "lead": ["kind", "length_mm", "radius_mm"],
    "small_holes": ["max_size_mm", "feed_percent", "lead_in", "lead_out"],
    "tabs": ["width_mm", "height_mm", "spacing_mm", "on_holes"],
    "onion_skin": ["thickness_mm", "final_pass"],
    "laser": ["power_percent", "passes"],
    "waterjet": ["quality"],
    "bevel_row": ["angle_deg", "tilt_deg", "kerf_mm", "feed_mm_min", "offset_mm"],
}
# Keys the writers leave out when absent or empty; every other key is always written.
LEFT_OUT = {"preset": {"laser", "mill", "waterjet", "bevel"}, "mill": {"stepover_pct", "onion_skin", "dogbones"}}
WHOLE = {"schema", "amps", "passes", "quality"}


def flt():
    k = rng.randint(0, 9)
    if k == 0:
        return 0.0
    if k == 1:
        return -0.0
    if k == 2:
        return float(rng.randint(0, 5000))
    if k == 3:
        return rng.choice([1e-5, 1e16, 2.5e-7, 9.999999999999999e15, 0.1 + 0.2, 1e-4, 123456789.125, 5e-324,
                           1.7976931348623157e308, -1e-5, 0.3])
    return rng.choice([1, -1]) * rng.uniform(1, 10) * 10 ** rng.randint(-9, 18)


def text():
    pool = ["a", "Z", "0", " ", "-", "\"", "\\", "/", "\t", "\n", "\r", "\b", "\f", "\x01", "\x1f", "\x7f", "é", "€",
            "漢", "😀", "\u2028"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 6)))


def opt(make, p=0.5):
    return make() if rng.random() < p else None


def lead():
    return {"kind": rng.choice(["Line", "Arc"]), "length_mm": flt(), "radius_mm": flt()}


def random_preset():
    """The preset as it must be written: every always-written key, left-out keys only when set."""
    process = rng.choice(["Plasma", "Laser", "Mill", "Waterjet"])
    p = {"schema": rng.choice([3, 0, 2**32 - 1]), "id": text(), "machine_id": text(), "name": text(),
         "process": process, "material": text(), "thickness_mm": flt(), "amps": rng.choice([0, 1, 45, 65535]),
         "kerf_mm": flt(), "feed_mm_min": flt(), "pierce_delay_s": flt(), "pierce_height_mm": opt(flt),
         "cut_height_mm": opt(flt), "plunge_mm_min": opt(flt), "thc_volts": opt(flt), "lead_in": lead(),
         "lead_out": opt(lead),
         "small_holes": opt(lambda: {"max_size_mm": flt(), "feed_percent": flt(), "lead_in": lead(),
                                     "lead_out": opt(lead)}),
         "overcut_mm": flt(), "chain_blocks": rng.random() < 0.5, "part_spacing_mm": flt(),
         "edge_margin_mm": flt(), "note": text()}
    if rng.random() < 0.4:
        p["laser"] = {"power_percent": flt(), "passes": rng.choice([0, 1, 50, 2**32 - 1])}
    if rng.random() < 0.4:
        m = {"tool_diameter_mm": flt(), "spindle_rpm": flt(), "plunge_mm_min": flt(), "step_down_mm": flt(),
             "breakthrough_mm": flt(), "ramp_angle_deg": opt(flt),
             "tabs": opt(lambda: {"width_mm": flt(), "height_mm": flt(), "spacing_mm": flt(),
                                  "on_holes": rng.random() < 0.5}),
             "engrave_depth_mm": opt(flt)}
        if rng.random() < 0.5:
            m["stepover_pct"] = flt()
        if rng.random() < 0.5:
            m["onion_skin"] = {"thickness_mm": flt(), "final_pass": rng.random() < 0.5}
        if rng.random() < 0.5:
            m["dogbones"] = rng.choice(["dogbone", "t_bone"])
        p["mill"] = m
    if rng.random() < 0.4:
        p["waterjet"] = {"quality": rng.randint(0, 255)}
    if rng.random() < 0.5:
        p["bevel"] = [{k: flt() for k in RECORDS["bevel_row"]} for _ in range(rng.randint(1, 3))]
    return p


DEFAULTED = {"preset": {"machine_id": "", "amps": 0, "kerf_mm": 0.0, "overcut_mm": 0.0, "chain_blocks": True},
             "mill": {"breakthrough_mm": 0.3}, "tabs": {"on_holes": False}, "onion_skin": {"final_pass": True},
             "laser": {"passes": 1}}
SUB = {"lead_in": "lead", "lead_out": "lead", "small_holes": "small_holes", "tabs": "tabs",
       "onion_skin": "onion_skin", "laser": "laser", "mill": "mill", "waterjet": "waterjet", "bevel": "bevel_row"}
ENUMS = {"process", "kind", "dogbones"}


def positive_zero_or_other(v):
    return not isinstance(v, float) or math.copysign(1, v) > 0


def given_form(value, key=None, record="preset"):
    """The same record as a reader may receive it."""
    if isinstance(value, dict):
        items = []
        defaults = DEFAULTED.get(record, {})
        for k, v in value.items():
            if v is None and rng.random() < 0.5:
                continue  # absent optional
            if k in defaults and v == defaults[k] and positive_zero_or_other(v) and rng.random() < 0.5:
                continue  # absent defaulted key
            name = "vmd_note" if k == "note" and rng.random() < 0.3 else k
            items.append((name, given_form(v, k, SUB.get(k))))
        rng.shuffle(items)
        return dict(items)
    if isinstance(value, list):
        return [given_form(v, None, record) for v in value]
    if key in ENUMS and rng.random() < 0.3:
        return {value: None}
    if isinstance(value, float) and value.is_integer() and abs(value) < 1e15 and math.copysign(1, value) > 0 \
            and rng.random() < 0.5:
        return int(value)
    return value


session = DevSession(dev)  # every call in one torvane-dev process


def run(args, data):
    return session.run_on_text([dev, "preset", *args], data)


NUMBER = re.compile(r"-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?")


def number_tokens(text):
    """(start, end, token) of every number outside strings."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            i += 1
            while text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            i += 1
        elif c == "-" or c.isdigit():
            m = NUMBER.match(text, i)
            out.append((i, m.end(), m.group()))
            i = m.end()
        else:
            i += 1
    return out


def digits(token):
    """Significant digits and the decimal exponent of the first one."""
    mant, _, exp = token.lstrip("-").lower().partition("e")
    whole, _, frac = mant.partition(".")
    ds = (whole + frac).lstrip("0")
    lead = len(whole + frac) - len(ds)
    e = (int(exp) if exp else 0) + len(whole) - lead - 1
    return ds.rstrip("0") or "0", e if ds else 0


def number_problem(token):
    if "." not in token and "e" not in token:
        return None  # a whole number; where it may stand is the key check's business
    x = float(token)
    if math.isinf(x):
        return f"{token} overflows"
    if digits(token) != digits(repr(x)) and not (x == 0 and token in ("0.0", "-0.0")):
        return f"{token} is not the shortest text of {x!r}"
    if (token.startswith("-")) != (math.copysign(1, x) < 0):
        return f"{token} lost its sign"
    plain = x == 0 or 1e-5 <= abs(x) < 1e16
    # Plain: digits, a point and at least one digit, no padding zeros. Exponent:
    # one digit before the point (no point for one digit), a signed exponent
    # without leading zeros.
    if plain and not re.fullmatch(r"-?(0|[1-9][0-9]*)\.([0-9]*[1-9]|0)", token):
        return f"{token} should be in plain notation with a point"
    if not plain and not re.fullmatch(r"-?[1-9](\.[0-9]*[1-9])?e[+-][1-9][0-9]*", token):
        return f"{token} should be in exponent notation with a signed exponent"
    return None


def with_repr_floats(text):
    out, last = [], 0
    for s, e, t in number_tokens(text):
        out.append(text[last:s])
        out.append(repr(float(t)) if ("." in t or "e" in t) else t)
        last = e
    out.append(text[last:])
    return "".join(out)


def key_problem(record, obj):
    keys = list(obj.keys())
    decl = RECORDS[record]
    if keys != [k for k in decl if k in obj]:
        return f"{record} keys out of order: {keys}"
    absent = [k for k in decl if k not in obj]
    if any(k not in LEFT_OUT.get(record, set()) for k in absent):
        return f"{record} left out always-written keys: {absent}"
    if any(k in WHOLE and not isinstance(obj[k], int) for k in obj):
        return f"{record} whole number written as float"
    for k, v in obj.items():
        sub = SUB.get(k)
        if sub and k != "bevel" and isinstance(v, dict):
            p = key_problem(sub, v)
            if p:
                return p
        if k == "bevel":
            for row in v:
                p = key_problem("bevel_row", row)
                if p:
                    return p
    return None


def ordered(text):
    return json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))


failures = 0


def check(what, given, want):
    global failures
    expect = {
        "file": json.dumps(want, indent=2, ensure_ascii=False) + "\n",
        "compact": json.dumps(want, separators=(",", ":"), ensure_ascii=False),
        "value": json.dumps(want, indent=2, ensure_ascii=False, sort_keys=True) + "\n",
    }
    for mode, args in (("file", []), ("compact", ["--compact"]), ("value", ["--value"])):
        rc, out, err = run(args, given)
        problem = None
        if rc != 0:
            problem = f"refused: {err.strip()}"
        elif "\r" in out:
            problem = "CR in the output"
        elif mode == "file" and (not out.endswith("}\n") or out.endswith("\n\n")):
            problem = "the file form does not end with one LF after the brace"
        elif mode == "compact" and re.search(r"\s", re.sub(r'"(?:[^"\\]|\\.)*"', '""', out)):
            problem = "whitespace in the compact form"
        if not problem and mode != "value":
            problem = key_problem("preset", ordered(out))
        if not problem:
            for _, _, token in number_tokens(out):
                problem = number_problem(token)
                if problem:
                    break
        if not problem and with_repr_floats(out) != expect[mode]:
            problem = f"differs from json.dumps\nwant: {expect[mode]!r}\ngot:  {with_repr_floats(out)!r}"
        if problem:
            failures += 1
            if failures <= 5:
                print(f"{what} ({mode}): {problem}\ninput: {given[:600]}")


fixtures = sorted(glob.glob(os.path.join(root, "core", "tests", "data", "presets", "*.json")))
if not fixtures:
    print("no fixture presets found")
    sys.exit(1)
for path in fixtures:
    with open(path, encoding="utf-8") as f:
        data = f.read()
    check(os.path.basename(path), data, json.loads(data))

ROUNDS = 40
for i in range(ROUNDS):
    want = random_preset()
    check(f"random preset {i}", json.dumps(given_form(want), ensure_ascii=rng.random() < 0.5), want)

if failures:
    print(f"{failures} written presets fail Python's judgement")
    sys.exit(1)
print(f"{len(fixtures)} fixture presets and {ROUNDS} random presets written in order, with shortest floats")

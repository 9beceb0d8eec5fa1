#!/usr/bin/python3
"""The stock file's writer against Python's json module, and the UUID reader
against Python's uuid module.

Random inventories are given to `torvane-dev stock` in the forms a reader
accepts (keys shuffled, defaulted keys left out, enumerations as objects,
whole floats as integers, UUIDs in four forms and either case, timestamps
with any offset and trailing zeros in the fraction). The written file must
list its keys in field order (judged through object_pairs_hook, `reserved`
only where there is one) and equal json.dumps(expected, indent=2,
ensure_ascii=False) + "\\n" byte for byte; the value rendering must equal the
same dump with sorted keys. Floats stay where Python's repr and the writer
agree (zero, or 1e-4 <= |x| < 1e16). Then Python's uuid.UUID must read the
same 128-bit value as `torvane-dev stock-uuid` for random UUIDs in each form
and letter case."""
import datetime
import json
import os
import random
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import DevSession  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
rng = random.Random(40)

INVENTORY = ["schema", "next_sheet", "next_remnant", "items", "history"]
ITEM = ["id", "label", "kind", "material", "thickness_mm", "w_mm", "l_mm", "location", "status", "parent", "notes",
        "reserved", "created", "updated", "rev", "deleted"]
RESERVATION = ["job_id", "job_name", "by", "at"]
CUT = ["id", "job_id", "job_name", "sheet_index", "sheet_count", "stock", "stock_label", "preset_name", "material",
       "thickness_mm", "parts", "partial", "remnants", "layout", "batch", "created", "updated", "rev", "deleted"]
COUNT = ["name", "count"]
SHAPE = ["name", "outline"]
COPY = ["shape", "x_mm", "y_mm", "rotation_deg"]
LAYOUT = ["shapes", "copies"]
# Keys that may be left out on reading, with the value they then take.
ITEM_DEFAULTS = {"location": "", "parent": None, "notes": "", "reserved": None, "deleted": False}
RESERVATION_DEFAULTS = {"by": ""}
CUT_DEFAULTS = {"stock": None, "stock_label": "", "partial": False, "remnants": [],
                "layout": {"shapes": [], "copies": []}, "batch": None, "deleted": False}
ENUMS = {"kind", "status"}
TIMES = {"created", "updated", "at"}
UUIDS = {"id", "job_id", "parent", "stock", "batch"}
U32 = {"schema", "next_sheet", "next_remnant", "rev", "sheet_index", "sheet_count", "count", "shape"}


def text():
    pool = ["a", "Z", "0", " ", "-", "\"", "\\", "/", "\t", "\n", "\r", "\b", "\f", "é", "€", "漢", "😀", "\x01",
            "\x1f", "\x7f", "\u2028"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 6)))


def label():
    return rng.choice(["S", "R"]) + "-" + str(rng.randint(1, 20000)).zfill(4)


def flt(positive=False):
    if not positive and rng.random() < 0.2:
        return 0.0
    x = 10 ** rng.uniform(-4, 6)
    if rng.random() < 0.3:
        x = float(max(1, round(x)))
    if not positive and rng.random() < 0.4:
        x = -x
    return x


def u32():
    return rng.choice([0, 1, 7, 4096, 2**31, 2**32 - 1])


def canonical_uuid():
    return str(uuid.UUID(int=rng.getrandbits(128)))


def uuid_form(canon):
    """The same UUID in one of the four accepted forms, in either case."""
    u = uuid.UUID(canon)
    body = u.hex if rng.random() < 0.25 else str(u)
    if rng.random() < 0.5:
        body = body.upper()
    if len(body) == 36:
        body = rng.choice(["{}", "{{{}}}", "urn:uuid:{}"]).format(body)
    return body


EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def timestamp():
    """An instant as written (UTC, trimmed fraction) and as given (any offset,
    the fraction possibly with trailing zeros)."""
    seconds = rng.randint(0, 4102444800)
    digits = rng.randint(0, 9)
    fraction = "".join(rng.choice("0123456789") for _ in range(digits))
    if digits and rng.random() < 0.3:
        fraction = fraction[:-1] + "0"
    utc = EPOCH + datetime.timedelta(seconds=seconds)
    trimmed = fraction.rstrip("0")
    written = utc.strftime("%Y-%m-%dT%H:%M:%S") + ("." + trimmed if trimmed else "") + "Z"
    offset = rng.choice([0, 0, 60, -300, 330, 765, -(23 * 60 + 59), 23 * 60 + 59])
    local = utc + datetime.timedelta(minutes=offset)
    given = local.strftime("%Y-%m-%dT%H:%M:%S") + ("." + fraction if fraction else "")
    if offset == 0 and rng.random() < 0.7:
        given += "Z"
    else:
        sign = "+" if offset >= 0 else "-"
        given += f"{sign}{abs(offset) // 60:02d}:{abs(offset) % 60:02d}"
    return written, given


class Given:
    """Marks a value whose given form differs from its written form."""

    def __init__(self, written, given):
        self.written, self.given = written, given


def uid():
    c = canonical_uuid()
    return Given(c, uuid_form(c))


def tstamp():
    w, g = timestamp()
    return Given(w, g)


def reservation():
    return {"job_id": uid(), "job_name": text(), "by": text(), "at": tstamp()}


def item():
    t = tstamp()
    return {"id": uid(), "label": label(), "kind": rng.choice(["sheet", "remnant"]), "material": text(),
            "thickness_mm": flt(True), "w_mm": flt(True), "l_mm": flt(True), "location": text(),
            "status": rng.choice(["in_stock", "used", "scrapped"]),
            "parent": uid() if rng.random() < 0.5 else None, "notes": text(),
            "reserved": reservation() if rng.random() < 0.4 else None, "created": t, "updated": tstamp(),
            "rev": u32(), "deleted": rng.random() < 0.3}


def cut():
    shapes = [{"name": text(), "outline": [flt() for _ in range(rng.randint(0, 9))]} for _ in range(rng.randint(0, 3))]
    copies = [{"shape": rng.randint(0, 4), "x_mm": flt(), "y_mm": flt(), "rotation_deg": flt()}
              for _ in range(rng.randint(0, 4))]
    has_stock = rng.random() < 0.6
    return {"id": uid(), "job_id": uid() if rng.random() < 0.8 else Given(str(uuid.UUID(int=0)), str(uuid.UUID(int=0))),
            "job_name": text(), "sheet_index": u32(), "sheet_count": u32(), "stock": uid() if has_stock else None,
            "stock_label": label() if has_stock else "", "preset_name": text(), "material": text(),
            "thickness_mm": flt(), "parts": [{"name": text(), "count": u32()} for _ in range(rng.randint(0, 3))],
            "partial": rng.random() < 0.2, "remnants": [uid() for _ in range(rng.randint(0, 2))],
            "layout": {"shapes": shapes, "copies": copies}, "batch": uid() if rng.random() < 0.5 else None,
            "created": tstamp(), "updated": tstamp(), "rev": u32(), "deleted": rng.random() < 0.3}


def written(v):
    if isinstance(v, Given):
        return v.written
    if isinstance(v, dict):
        return {k: written(x) for k, x in v.items() if not (k == "reserved" and x is None)}
    if isinstance(v, list):
        return [written(x) for x in v]
    return v


def given(v, key=None):
    """The value as a reader may be handed it."""
    if isinstance(v, Given):
        return v.given
    if isinstance(v, dict):
        defaults = ITEM_DEFAULTS if "label" in v else CUT_DEFAULTS if "sheet_index" in v else \
            RESERVATION_DEFAULTS if "at" in v else {}
        out = []
        for k, x in v.items():
            if k in defaults and written(x) == defaults[k] and rng.random() < 0.5:
                continue
            out.append((k, given(x, k)))
        rng.shuffle(out)
        return dict(out)
    if isinstance(v, list):
        return [given(x) for x in v]
    if key in ENUMS and rng.random() < 0.3:
        return {v: None}
    if isinstance(v, float) and v.is_integer() and rng.random() < 0.5:
        return int(v)
    return v


def inventory():
    inv = {"schema": 3, "next_sheet": u32(), "next_remnant": u32(), "items": [item() for _ in range(rng.randint(0, 6))],
           "history": [cut() for _ in range(rng.randint(0, 4))]}
    return written(inv), given(inv)


session = DevSession(dev)  # every call in one torvane-dev process


def run(args, data):
    return session.run_on_text([dev, *args], data)


def order_problem(out):
    """The key order of every object of a written file."""
    problems = []

    def hook(pairs):
        keys = [k for k, _ in pairs]
        for want in (INVENTORY, ITEM, RESERVATION, CUT, COUNT, SHAPE, COPY, LAYOUT):
            if set(keys) <= set(want) and keys[:1] == want[:1] and len(keys) >= 2:
                expect = [k for k in want if k in keys]
                if keys != expect or (want is not ITEM and len(keys) != len(want)) or \
                        (want is ITEM and [k for k in want if k not in keys] not in ([], ["reserved"])):
                    problems.append(f"keys {keys}")
                break
        else:
            problems.append(f"object of unknown shape: {keys}")
        return dict(pairs)

    json.loads(out, object_pairs_hook=hook)
    return problems[0] if problems else None


failures = 0


def fail(what, problem, data):
    global failures
    failures += 1
    if failures <= 5:
        print(f"{what}: {problem}\ninput: {data[:600]}")


for i in range(30):
    want, give = inventory()
    data = json.dumps(give, ensure_ascii=rng.random() < 0.5, indent=rng.choice([None, 1]))
    rc, out, err = run(["stock"], data)
    if rc != 0:
        fail(f"inventory {i}", f"refused: {err.strip()}", data)
        continue
    problem = order_problem(out)
    if problem:
        fail(f"inventory {i}", problem, data)
    expect = json.dumps(want, indent=2, ensure_ascii=False) + "\n"
    if out != expect:
        fail(f"inventory {i}", f"differs from json.dumps\nwant: {expect[:800]!r}\ngot:  {out[:800]!r}", data)
    rc, out, err = run(["stock", "--value"], data)
    expect = json.dumps(want, indent=2, ensure_ascii=False, sort_keys=True) + "\n"
    if rc != 0 or out != expect:
        fail(f"inventory {i} (value)", f"rc {rc} {err.strip()}\nwant: {expect[:400]!r}\ngot:  {out[:400]!r}", data)

# UUIDs: the same 128-bit value as Python's reader, in every form and case.
texts = []
for _ in range(200):
    u = uuid.UUID(int=rng.getrandbits(128))
    for form in (str(u), u.hex, "{" + str(u) + "}", "urn:uuid:" + str(u)):
        texts.append(form)
        texts.append(form.upper() if not form.startswith("urn:") else "urn:uuid:" + str(u).upper())
rc, out, err = run(["stock-uuid"], "\n".join(texts) + "\n")
lines = out.split("\n")[:-1]
if rc != 0 or len(lines) != len(texts):
    fail("uuid", f"rc {rc}, {len(lines)} lines for {len(texts)} texts: {err.strip()}", "")
else:
    for t, line in zip(texts, lines):
        if line != f"{uuid.UUID(t).int:032x}":
            fail("uuid", f"{t!r} read as {line!r}, Python reads {uuid.UUID(t).int:032x}", t)

if failures:
    print(f"{failures} problems")
    sys.exit(1)
print(f"30 random inventories written as json.dumps writes them, keys in order; {len(texts)} UUID texts read as "
      "Python's uuid module reads them")

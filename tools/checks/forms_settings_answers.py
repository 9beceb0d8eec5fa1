#!/usr/bin/python3
"""The recorded answers of the settings, setup-assistant, tool-table and
calibration forms (app/tests/data/forms/answers/settings_*.json) against the
tables of their forms: Python's json module reads each with no key given
twice, and every object's keys are exactly its form's, in the form's order.

Usage: forms_settings_answers.py <torvane-dev> <source-root>."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, unique_pairs  # noqa: E402

root = os.path.abspath(sys.argv[2])
answers = os.path.join(root, "app", "tests", "data", "forms", "answers")

AI_ANSWER = ["answer", "problems", "fix_request", "other_machine"]
SETUP_ANSWER = ["machine", "presets", "left_out", "check", "sources"]
PRESET_ENTRY = ["preset", "current"]
OTHER_MACHINE = ["process", "base"]
TOOL_LIBRARY = ["file_name", "rows"]
TOOL_ROW = ["tool_name", "tool_number", "preset", "replaces", "kept_lead_in", "needs", "problem"]
FILL_NEEDS = ["LeadIn", "PierceDelay", "PartSpacing", "EdgeMargin"]
CUT_WIDTH = ["kerf_mm", "each", "worst", "worst_mm", "fit_mm", "off"]
FEATURES = ["Width", "Height", "Hole", "SlotWidth", "SlotLength"]
BEVEL_ROW = ["row", "cut_tilt_deg", "cut_offset_mm", "measured_deg", "top_mm", "bottom_mm", "pivot_height_mm",
             "off", "recut", "fit_mm"]
STORED_BEVEL_ROW = ["angle_deg", "tilt_deg", "kerf_mm", "feed_mm_min", "offset_mm"]

failures = []


def keys(where, obj, want):
    if not isinstance(obj, dict) or list(obj.keys()) != want:
        failures.append("%s: keys %s, want %s" % (where, list(obj.keys()) if isinstance(obj, dict) else obj, want))


def ai_answer(v):
    keys("AiAnswer", v, AI_ANSWER)
    if v["answer"] is not None:
        keys("SetupAnswer", v["answer"], SETUP_ANSWER)
        for e in v["answer"]["presets"]:
            keys("SetupPresetEntry", e, PRESET_ENTRY)
    if v["other_machine"] is not None:
        keys("OtherMachine", v["other_machine"], OTHER_MACHINE)
    if (v["answer"] is None) == (v["other_machine"] is None) and not v["problems"]:
        failures.append("AiAnswer: neither an answer, problems nor another machine")


def tool_library(v):
    keys("ToolLibrary", v, TOOL_LIBRARY)
    for r in v["rows"]:
        keys("ToolLibraryRow", r, TOOL_ROW)
        for n in r["needs"]:
            if n not in FILL_NEEDS:
                failures.append("ToolLibraryRow: need %r" % n)


def cut_width(v):
    keys("CutWidthResult", v, CUT_WIDTH)
    order = [FEATURES.index(name) for name, _ in v["each"]]
    if order != sorted(order) or any(len(p) != 2 for p in v["each"]):
        failures.append("CutWidthResult: each %s" % v["each"])
    if v["worst"] not in FEATURES or v["fit_mm"] != 0.254:
        failures.append("CutWidthResult: worst or fit_mm")


def bevel_row(v):
    keys("BevelCouponRow", v, BEVEL_ROW)
    keys("BevelCouponRow.row", v["row"], STORED_BEVEL_ROW)
    if v["fit_mm"] != 0.254:
        failures.append("BevelCouponRow: fit_mm")


FORMS = {
    "settings_ai_answer.json": ai_answer,
    "settings_ai_answer_other_machine.json": ai_answer,
    "settings_tool_library.json": tool_library,
    "settings_cut_width.json": cut_width,
    "settings_bevel_coupon_row.json": bevel_row,
}


def main():
    for name, check in FORMS.items():
        path = os.path.join(answers, name)
        try:
            with open(path, encoding="utf-8") as f:
                value = json.loads(f.read(), object_pairs_hook=unique_pairs)
        except (OSError, RepeatedKey, ValueError) as e:
            failures.append("%s: %s" % (name, e))
            continue
        check(value)
    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print("settings answers: %d recorded answers in their forms' order" % len(FORMS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

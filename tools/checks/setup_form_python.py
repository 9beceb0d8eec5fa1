#!/usr/bin/python3
"""The setup-file form texts that `torvane-dev setup-form` writes, judged by
Python's json module: each loads with no key given twice, every object's keys
come in the writing order of the setup form (a key that the form leaves out
by process or by value is there exactly when it should be), no text holds a
key the setup file may not set, and json.dumps(value, indent=2,
ensure_ascii=False) of the loaded value is the text byte for byte.

Usage: setup_form_python.py <torvane-dev> <source-root>."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, unique_pairs  # noqa: E402

MACHINE = ["name", "controller", "process", "bed_mm", "display_units", "cut_direction", "rapid_mm_min",
           "ihs_overhead_s", "stock_sizes", "corner_slowdown", "mark_layers", "ignore_layers", "milled_layers",
           "post"]
POST = ["units", "decimals", "arc_center", "torch_on", "torch_off", "header", "footer", "before_pierce",
        "after_pierce", "before_torch_off", "after_cut", "heights", "safe_height_mm", "probe", "comment_style",
        "line_numbers", "line_ending", "file_extension", "feed_on_every_cut_line", "marker_on", "marker_off",
        "before_mark", "after_mark", "mark_feed_mm_min", "z_zero", "s_max", "bevel"]
BEVEL = ["max_tilt_deg", "pivot_height_mm", "tilt_speed_deg_s", "corner_loop", "loop_extra_mm", "start",
         "before_cut", "end"]
PRESET = ["name", "process", "material", "thickness_mm", "amps", "kerf_mm", "feed_mm_min", "pierce_delay_s",
          "pierce_height_mm", "cut_height_mm", "plunge_mm_min", "thc_volts", "lead_in", "lead_out", "small_holes",
          "overcut_mm", "chain_blocks", "part_spacing_mm", "edge_margin_mm", "note", "laser", "mill", "waterjet"]
MILL = ["tool_diameter_mm", "spindle_rpm", "plunge_mm_min", "step_down_mm", "breakthrough_mm", "ramp_angle_deg",
        "tabs", "engrave_depth_mm", "stepover_pct"]
LEAD = ["kind", "length_mm", "radius_mm"]
FILE = ["torvane_setup", "machine", "presets", "check", "sources"]
FORBIDDEN = ["schema", "id", "machine_id", "about", "hot_folder", "setup_notes", "recut_clearance_mm",
             "offcut_sizes", "offcut_smallest", "positive_tilt", "onion_skin", "dogbones"]

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)


def keys_of(obj):
    return list(obj.keys())


def check_order(where, obj, order, present):
    """The keys of obj are exactly the keys of `order` for which present(key)
    is true, in that order."""
    want = [k for k in order if present(k)]
    expect(keys_of(obj) == want, "%s: keys %s, want %s" % (where, keys_of(obj), want))


def forbidden_keys(value, where):
    if isinstance(value, dict):
        for k, v in value.items():
            expect(k not in FORBIDDEN, "%s: holds %s" % (where, k))
            forbidden_keys(v, where + "." + k)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            forbidden_keys(v, "%s[%d]" % (where, i))


def check_lead(where, lead):
    if lead is not None:
        check_order(where, lead, LEAD, lambda k: True)


def check_machine(where, m):
    process = m.get("process")
    check_order(where, m, MACHINE, lambda k: k != "milled_layers" or process == "Mill")
    post = m["post"]
    check_order(where + ".post", post, POST, lambda k: (
        (k not in ("z_zero", "s_max", "bevel"))
        or (k == "z_zero" and (process == "Mill" or post.get("z_zero") == "Table"))
        or (k == "s_max" and (process == "Laser" or post.get("s_max", 1000) != 1000))
        or (k == "bevel" and process in ("Plasma", "Waterjet"))))
    if post.get("bevel") is not None:
        check_order(where + ".post.bevel", post["bevel"], BEVEL, lambda k: True)
    check_order(where + ".post.probe", post["probe"], ["feed_mm_min", "depth_mm", "switch_offset_mm"],
                lambda k: True)
    check_order(where + ".bed_mm", m["bed_mm"], ["x", "y"], lambda k: True)
    for i, s in enumerate(m["stock_sizes"]):
        check_order("%s.stock_sizes[%d]" % (where, i), s, ["name", "w_mm", "l_mm"], lambda k: True)
    if m["corner_slowdown"] is not None:
        check_order(where + ".corner_slowdown", m["corner_slowdown"], ["angle_deg", "feed_share", "distance_mm"],
                    lambda k: True)
    for i, layer in enumerate(m.get("milled_layers", [])):
        check_order("%s.milled_layers[%d]" % (where, i), layer, ["layer", "kind", "depth_mm"],
                    lambda k: k != "depth_mm" or "depth_mm" in layer)


def check_preset(where, p):
    process = p["process"]
    own = {"Laser": "laser", "Mill": "mill", "Waterjet": "waterjet"}.get(process)
    check_order(where, p, PRESET, lambda k: k not in ("laser", "mill", "waterjet") or k == own)
    check_lead(where + ".lead_in", p["lead_in"])
    check_lead(where + ".lead_out", p["lead_out"])
    if p["small_holes"] is not None:
        sh = p["small_holes"]
        check_order(where + ".small_holes", sh, ["max_size_mm", "feed_percent", "lead_in", "lead_out"],
                    lambda k: True)
        check_lead(where + ".small_holes.lead_in", sh["lead_in"])
        check_lead(where + ".small_holes.lead_out", sh["lead_out"])
    if "mill" in p:
        check_order(where + ".mill", p["mill"], MILL, lambda k: k != "stepover_pct" or "stepover_pct" in p["mill"])
        if p["mill"]["tabs"] is not None:
            check_order(where + ".mill.tabs", p["mill"]["tabs"], ["width_mm", "height_mm", "spacing_mm", "on_holes"],
                        lambda k: True)
    if "laser" in p:
        check_order(where + ".laser", p["laser"], ["power_percent", "passes"], lambda k: True)
    if "waterjet" in p:
        check_order(where + ".waterjet", p["waterjet"], ["quality"], lambda k: True)


def check_file(where, f):
    check_order(where, f, FILE, lambda k: k != "machine" or "machine" in f)
    expect(f["torvane_setup"] == 1 and type(f["torvane_setup"]) is int, where + ": torvane_setup is not 1")
    expect(f["check"] == ["What to confirm on the machine, and how"], where + ": check")
    expect(f["sources"] == ["Document title, and the page or web address"], where + ": sources")
    if "machine" in f:
        check_machine(where + ".machine", f["machine"])
    for i, p in enumerate(f["presets"]):
        check_preset("%s.presets[%d]" % (where, i), p)


def main():
    out = subprocess.run([sys.argv[1], "setup-form"], capture_output=True, check=True).stdout.decode("utf-8")
    texts = json.loads(out)["texts"]
    expect(len(texts) > 0, "no texts")
    for t in texts:
        name, text = t["name"], t["text"]
        try:
            value = json.loads(text, object_pairs_hook=unique_pairs)
        except RepeatedKey as e:
            failures.append("%s: key %s given twice" % (name, e))
            continue
        expect(json.dumps(value, indent=2, ensure_ascii=False) == text,
               "%s: the text is not json.dumps(indent=2) of its value" % name)
        forbidden_keys(value, name)
        {"machine": check_machine, "preset": check_preset, "file": check_file}[t["kind"]](name, value)
    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print("setup form: %d texts in order and laid out as Python writes them" % len(texts))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

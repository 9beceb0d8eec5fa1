#!/usr/bin/python3
"""Checks the built-in machine library's files, which the build embeds in the
program in the order of core/machine/machine_library/library_order.txt: the
order names each of the 26 *.json files once, jq accepts each text, and their
keys (and the post's) stand in the stored order.
Usage: machine_library_files.py TORVANE_DEV SOURCE_ROOT"""
import json
import os
import shutil
import subprocess
import sys

TOP = ["schema", "id", "name", "process", "controller", "about", "bed_mm",
       "display_units", "cut_direction", "rapid_mm_min", "ihs_overhead_s",
       "hot_folder", "stock_sizes", "ignore_layers", "post", "setup_notes"]
POST = ["units", "decimals", "arc_center", "torch_on", "torch_off", "header",
        "footer", "before_pierce", "after_pierce", "before_torch_off",
        "after_cut", "heights", "safe_height_mm", "probe", "comment_style",
        "line_numbers", "line_ending", "file_extension",
        "feed_on_every_cut_line"]
MARKER = ["marker_on", "marker_off", "before_mark", "after_mark"]
FOLDER = ("core", "machine", "machine_library")


def library_order(root):
    """The profile ids in library order, as the build embeds them."""
    with open(os.path.join(root, *FOLDER, "library_order.txt"),
              encoding="utf-8") as f:
        return [line.strip() for line in f
                if line.strip() and not line.startswith("#")]


def read_file(root, pid):
    with open(os.path.join(root, *FOLDER, pid + ".json"), "rb") as f:
        return f.read().decode("utf-8")


def pairs_in_order(pairs):
    return pairs  # keep the keys as written


def main():
    root = sys.argv[2]
    order = library_order(root)
    problems = []
    if len(order) != 26 or len(set(order)) != len(order):
        problems.append(f"the library order names {len(order)} profiles, "
                        f"{len(set(order))} distinct, not 26")
    folder = os.path.join(root, *FOLDER)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".json"))
    if names != sorted(p + ".json" for p in order):
        problems.append(f"library files differ from the table: {names}")
    jq = shutil.which("jq")
    for pid in order:
        path = os.path.join(folder, pid + ".json")
        if jq is not None:
            r = subprocess.run([jq, "-e", "."], stdin=open(path, "rb"),
                               stdout=subprocess.DEVNULL)
            if r.returncode != 0:
                problems.append(f"jq refuses {pid}.json")
        doc = json.loads(read_file(root, pid), object_pairs_hook=pairs_in_order)
        keys = [k for k, _ in doc]
        want = [k for k in TOP if k != "process" or
                any(pid.endswith(s) for s in ("-mill", "-laser", "-waterjet",
                                              "-waterjet-bevel"))]
        # A controller that times the pierce from its own chart says so last.
        if "controller_pierce_delay" in dict(doc):
            want.append("controller_pierce_delay")
        if keys != want:
            problems.append(f"{pid}: keys {keys}")
        values = dict(doc)
        if values["id"] != pid or values["schema"] != 2:
            problems.append(f"{pid}: id or schema")
        post_keys = [k for k, _ in values["post"]]
        want_post = list(POST)
        if pid == "torchmate-x":
            want_post += MARKER
        if pid.endswith("-bevel"):
            want_post += ["bevel"]
        if post_keys != want_post:
            problems.append(f"{pid}: post keys {post_keys}")
    for p in problems:
        print(p)
    print(f"{len(order)} library files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

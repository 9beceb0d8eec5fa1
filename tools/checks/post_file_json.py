#!/usr/bin/python3
"""The post settings file as exported, against Python's json module. Every
fixture post of core/tests/data/posts is exported with `torvane-dev
post-file export` (a post that fails the settings check must be refused as
invalid and leave no file); each exported file must hold its keys in declaration
order (judged through object_pairs_hook), must equal json.dumps(obj,
indent=2, ensure_ascii=False) + "\\n" byte for byte (no CR, no BOM, one final
LF), and `post-file read` must give the same settings back with no notes and
no problems and the file's name without ".json"."""
import glob
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import expected_forms, report  # noqa: E402

KEYS = ["units", "decimals", "arc_center", "torch_on", "torch_off", "header", "footer", "before_pierce",
        "after_pierce", "before_torch_off", "after_cut", "heights", "safe_height_mm", "probe", "comment_style",
        "line_numbers", "line_ending", "file_extension", "feed_on_every_cut_line", "marker_on", "marker_off",
        "before_mark", "after_mark", "mark_feed_mm_min", "z_zero", "s_max", "bevel"]
SOMETIMES = {"z_zero", "s_max", "bevel"}


def key_order_problem(text):
    seen = []
    json.loads(text, object_pairs_hook=lambda pairs: seen.append([k for k, _ in pairs]) or dict(pairs))
    top = seen[-1]
    if [k for k in KEYS if k in top] != top:
        return f"keys out of order: {top}"
    if [k for k in KEYS if k not in top and k not in SOMETIMES]:
        return f"keys left out: {[k for k in KEYS if k not in top]}"
    return None


def main():
    dev, root = sys.argv[1], sys.argv[2]
    failures = []
    exported = refused = 0
    posts = sorted(glob.glob(os.path.join(root, "core", "tests", "data", "posts", "*.json")))
    with tempfile.TemporaryDirectory(prefix="post_file_json_") as work:
        for source in posts:
            name = os.path.splitext(os.path.basename(source))[0]
            target = os.path.join(work, name + ".json")
            r = subprocess.run([dev, "post-file", "export", source, target], capture_output=True, text=True,
                               timeout=60)
            if r.returncode == 1 and r.stderr.startswith("invalid: ") and not os.listdir(work):
                refused += 1
                continue
            if r.returncode != 0:
                failures.append(f"{name}: export exit {r.returncode}: {r.stderr.strip()}")
                continue
            exported += 1
            with open(target, "rb") as f:
                raw = f.read()
            text = raw.decode("utf-8")
            problem = key_order_problem(text)
            if problem:
                failures.append(f"{name}: {problem}")
            if text != expected_forms(json.loads(text))["indented"]:
                failures.append(f"{name}: the file is not laid out as json.dumps(indent=2) lays it out")
            if b"\r" in raw or raw.startswith(b"\xef\xbb\xbf") or not raw.endswith(b"}\n"):
                failures.append(f"{name}: a CR, a BOM or not one final LF")
            r = subprocess.run([dev, "post-file", "read", target], capture_output=True, text=True, timeout=60)
            if r.returncode != 0:
                failures.append(f"{name}: read exit {r.returncode}: {r.stderr.strip()}")
                continue
            got = json.loads(r.stdout)
            if got["config"] != json.loads(text) or got["notes"] or got["problems"]:
                failures.append(f"{name}: read back {got}")
            if got["name"] != name or got["file_name"] != name + ".json":
                failures.append(f"{name}: named {got['name']!r}, {got['file_name']!r}")
            os.remove(target)
    if not exported:
        failures.append("no post was exported")
    return report(failures, f"{exported} posts exported, {refused} refused by the settings check, {len(failures)} failures")


if __name__ == "__main__":
    sys.exit(main())

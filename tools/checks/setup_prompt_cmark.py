#!/usr/bin/python3
"""The setup prompts that `torvane-dev setup-prompt` writes, read by cmark
as CommonMark: each parses, its level-2 headings "## 1." to "## 5." come in
order, every fenced block has the info string json, and the text of every
block loads as strict JSON (no key given twice, no NaN or Infinity).

Usage: setup_prompt_cmark.py <torvane-dev> <source-root>; exit 77 without cmark."""
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import RepeatedKey, unique_pairs  # noqa: E402

CMARK = shutil.which("cmark")
if CMARK is None:
    print("cmark is not installed", file=sys.stderr)
    sys.exit(77)

NS = "{http://commonmark.org/xml/1.0}"


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def text_of(node):
    return "".join(node.itertext()).strip()


def main():
    out = subprocess.run([sys.argv[1], "setup-prompt"], capture_output=True, check=True).stdout.decode("utf-8")
    prompts = json.loads(out)["prompts"]
    failures = []
    for p in prompts:
        name = p["name"]
        xml = subprocess.run([CMARK, "--to", "xml"], input=p["text"].encode("utf-8"), capture_output=True, check=True)
        doc = ET.fromstring(xml.stdout)
        numbered = [text_of(h) for h in doc.iter(NS + "heading")
                    if h.get("level") == "2" and text_of(h)[:1].isdigit()]
        want = ["1.", "2.", "3.", "4.", "5."]
        if [h.split(" ")[0] for h in numbered] != want:
            failures.append("%s: numbered headings %s" % (name, numbered))
        blocks = list(doc.iter(NS + "code_block"))
        if not blocks:
            failures.append("%s: no fenced block" % name)
        for i, b in enumerate(blocks):
            if b.get("info") != "json":
                failures.append("%s: block %d has info %r" % (name, i, b.get("info")))
            try:
                json.loads(b.text or "", object_pairs_hook=unique_pairs, parse_constant=refuse_constant)
            except (ValueError, RepeatedKey) as e:
                failures.append("%s: block %d is not strict JSON: %s" % (name, i, e))
    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print("setup prompts: %d parse as CommonMark with their json blocks" % len(prompts))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

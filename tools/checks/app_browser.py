#!/usr/bin/python3
"""Browser check of the program: Debian's chromium, driven by npm
playwright-core (tools/browser/), opens the launch address of `torvane
--headless` on an empty data folder, calls commands from the page, and checks
the hand-over of a later start and two copies side by side. Exit 77 when
chromium, node or the browser packages are missing.

    app_browser.py <torvane-dev> <source root>
"""
import os
import shutil
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    torvane_dev, root = sys.argv[1], sys.argv[2]
    browser = os.path.join(root, "tools", "browser")
    node = shutil.which("node")
    if not os.path.exists("/usr/bin/chromium"):
        print("skipped: /usr/bin/chromium is not installed")
        return 77
    if not os.path.isdir(os.path.join(browser, "node_modules", "playwright-core")):
        print("skipped: run npm ci in tools/browser first")
        return 77
    if node is None:
        print("skipped: node is not installed")
        return 77
    # The program is built beside torvane-dev: <build>/app/torvane.
    build = os.path.dirname(os.path.dirname(os.path.abspath(torvane_dev)))
    program = os.path.join(build, "app", "torvane")
    if not os.access(program, os.X_OK):
        print("the program is not built: %s" % program)
        return 1
    try:
        done = subprocess.run([node, os.path.join(browser, "app_check.mjs"), program], timeout=180)
    except subprocess.TimeoutExpired:
        print("the browser check did not finish within 180 s")
        return 1
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())

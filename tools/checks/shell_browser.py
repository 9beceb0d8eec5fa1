#!/usr/bin/python3
"""Browser check of the shell: Debian's chromium, driven by npm playwright-core
(tools/browser/), loads the page from the shell's headless program and checks
the launch, a call, a progress channel, the content-security policy and the
refusal of another local origin. Exit 77 when chromium, node or the browser
packages are missing.

    shell_browser.py <torvane-dev> <source root>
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
    # The headless program is built beside torvane-dev: <build>/shell/.
    build = os.path.dirname(os.path.dirname(os.path.abspath(torvane_dev)))
    program = os.path.join(build, "shell", "shell_headless")
    if not os.access(program, os.X_OK):
        print("the shell's headless program is not built: %s" % program)
        return 1
    try:
        done = subprocess.run([node, os.path.join(browser, "shell_check.mjs"), program], timeout=180)
    except subprocess.TimeoutExpired:
        print("the browser check did not finish within 180 s")
        return 1
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())

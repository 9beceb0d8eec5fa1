#!/usr/bin/python3
"""Browser check of the shell: Debian's chromium, driven by npm playwright-core
(tools/browser/), loads the page from the shell's headless program and checks
the launch, a call, a progress channel, the content-security policy and the
refusal of another local origin. Exit 77 when chromium, node or the browser
packages are missing.

    shell_browser.py <torvane-dev> <source root>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import built_program, run_browser_script  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    torvane_dev, root = sys.argv[1], sys.argv[2]
    program = built_program(torvane_dev, "shell", "shell_headless")
    if program is None:
        return 1
    return run_browser_script(root, "shell_check.mjs", program)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Browser check of the program: Debian's chromium, driven by npm
playwright-core (tools/browser/), opens the launch address of `torvane
--headless` on an empty data folder, calls commands from the page, and checks
the hand-over of a later start and two copies side by side. Exit 77 when
chromium, node or the browser packages are missing.

    app_browser.py <torvane-dev> <source root>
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
    program = built_program(torvane_dev, "app", "torvane")
    if program is None:
        return 1
    return run_browser_script(root, "app_check.mjs", program)


if __name__ == "__main__":
    sys.exit(main())

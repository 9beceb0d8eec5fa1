#!/usr/bin/python3
"""What `cmake --install` puts where a user and a desktop look for it: the
program in bin/ with THIRD-PARTY-NOTICES.txt beside it (the licences dialog's
failure text sends the user there), the desktop entry in share/applications/
naming the class the window sets on its WM_CLASS (StartupWMClass, so that a
desktop ties the window to its entry), and the icon in the icon theme. The
window's own check (shell.window) reads the class from the running window.
Exit 77 without cmake.

    app_install.py <torvane-dev> <source root>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import built_program  # noqa: E402


def window_class(root):
    with open(os.path.join(root, "shell", "window.hpp"), encoding="utf-8") as f:
        found = re.search(r'window_class = "([^"]+)"', f.read())
    if not found:
        raise SystemExit("shell/window.hpp names no window_class")
    return found.group(1)


def entry_fields(path):
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                fields[key] = value
    return fields


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    torvane_dev, root = sys.argv[1], sys.argv[2]
    cmake = shutil.which("cmake")
    if cmake is None:
        print("skipped: cmake is not installed")
        return 77
    program = built_program(torvane_dev, "app", "torvane")
    if program is None:
        return 1
    build = os.path.dirname(os.path.dirname(program))
    faults = []
    with tempfile.TemporaryDirectory(prefix="torvane-install-") as prefix:
        done = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if done.returncode != 0:
            print(done.stdout + done.stderr)
            print("cmake --install failed")
            return 1
        for part in ("bin/torvane", "bin/THIRD-PARTY-NOTICES.txt",
                     "share/icons/hicolor/scalable/apps/com.marrowfield.torvane.svg",
                     "share/icons/hicolor/128x128/apps/com.marrowfield.torvane.png"):
            if not os.path.isfile(os.path.join(prefix, part)):
                faults.append("not installed: %s" % part)
        notices = os.path.join(prefix, "bin", "THIRD-PARTY-NOTICES.txt")
        if os.path.isfile(notices):
            with open(notices, encoding="utf-8") as f, open(os.path.join(os.path.dirname(program), "THIRD-PARTY-NOTICES.txt"),
                                                            encoding="utf-8") as built:
                if f.read() != built.read():
                    faults.append("the installed notices differ from the built ones")
        entry = os.path.join(prefix, "share", "applications", "com.marrowfield.torvane.desktop")
        if not os.path.isfile(entry):
            faults.append("not installed: the desktop entry")
        else:
            fields = entry_fields(entry)
            wanted = window_class(root)
            if fields.get("StartupWMClass") != wanted:
                faults.append("the desktop entry's StartupWMClass is %r, the window's class %r"
                              % (fields.get("StartupWMClass"), wanted))
            if fields.get("Icon") != "com.marrowfield.torvane" or not fields.get("Exec", "").startswith("torvane"):
                faults.append("the desktop entry names another icon or program: %r, %r" % (fields.get("Icon"), fields.get("Exec")))
    for fault in faults:
        print(fault)
    print("installed: %s" % ("ok" if not faults else "%d fault(s)" % len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

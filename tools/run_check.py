#!/usr/bin/python3
"""Runs one external check (a script of tools/checks/) as CTest starts it, with
the tools named in TORVANE_HIDE_TOOLS (comma-separated: programs, Python
modules or file names) made to look missing, so that the skip road of a check
and of scripts/test can be tried on a machine that has every tool.
Usage: run_check.py CHECK.py ARGS..."""
import builtins
import os
import runpy
import shutil
import sys

hidden = {t.strip() for t in os.environ.get("TORVANE_HIDE_TOOLS", "").split(",") if t.strip()}


def is_hidden(path):
    return os.path.basename(str(path)) in hidden


if hidden:
    real_which, real_exists, real_access, real_isdir = shutil.which, os.path.exists, os.access, os.path.isdir
    real_import = builtins.__import__
    shutil.which = lambda cmd, *a, **k: None if is_hidden(cmd) else real_which(cmd, *a, **k)
    os.path.exists = lambda p: False if is_hidden(p) else real_exists(p)
    os.path.isdir = lambda p: False if is_hidden(p) else real_isdir(p)
    os.access = lambda p, mode, *a, **k: False if is_hidden(p) else real_access(p, mode, *a, **k)

    def hiding_import(name, *args, **kwargs):
        if name.split(".")[0] in hidden:
            raise ImportError(f"No module named '{name}' (hidden by TORVANE_HIDE_TOOLS)")
        return real_import(name, *args, **kwargs)

    builtins.__import__ = hiding_import

if len(sys.argv) < 2:
    sys.stderr.write(__doc__)
    sys.exit(2)
check = sys.argv[1]
sys.argv = sys.argv[1:]
sys.path.insert(0, os.path.dirname(os.path.abspath(check)))
runpy.run_path(check, run_name="__main__")

#!/usr/bin/python3
"""A `lock` that waits for the state's lock leaves the window free: under Xvfb,
the program built for this check (app_lock_wait: the program with a command
that holds the state's lock until it is released) shows its window; while
`hold_state_lock` holds the lock, a `lock` call stays unanswered, yet the
window's title changes through /shell/window/title (the main loop answers);
after `release_state_lock` the `lock` call is answered. Exit 77 without
xvfb-run or xprop.

    app_lock_wait.py <torvane-dev> <source root>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import built_program, run_limited  # noqa: E402

TITLE = "Torvane lock wait check"


def call(base, token, path, body, timeout=60):
    request = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST", headers={
        "X-Torvane-Token": token, "Origin": base, "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def inside(program):
    tmp = tempfile.mkdtemp(prefix="torvane-lock-")
    env = dict(os.environ, TORVANE_DATA_DIR=os.path.join(tmp, "data"), XDG_STATE_HOME=os.path.join(tmp, "state"),
               XDG_CACHE_HOME=os.path.join(tmp, "cache"), HOME=tmp, NO_AT_BRIDGE="1")
    child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, text=True)
    try:
        address = child.stdout.readline().strip()
        if not address:
            print("the program printed no launch address")
            return 1
        base = address.split("/?")[0]
        token = address.split("launch=")[1]
        answers = {}

        def background(name):
            answers[name] = call(base, token, "/invoke/" + name, {}, timeout=120)

        holder = threading.Thread(target=background, args=("hold_state_lock",))
        holder.start()
        held = child.stdout.readline().strip()
        if held != "held":
            print("hold_state_lock did not report holding the lock: %r" % (held,))
            return 1
        locker = threading.Thread(target=background, args=("lock",))
        locker.start()
        time.sleep(1.0)
        if "lock" in answers:
            print("lock was answered while the state's lock was held: %r" % (answers["lock"],))
            return 1
        started = time.monotonic()
        titled = call(base, token, "/shell/window/title", {"title": TITLE}, timeout=20)
        if titled[0] != 200:
            print("the window's title call failed: %r" % (titled,))
            return 1
        # The title reaches the X server when the main loop next flushes, which
        # may come just after the call's answer.
        deadline = time.monotonic() + 20
        while True:
            shown = subprocess.run(["xprop", "-name", TITLE, "WM_NAME"], capture_output=True, text=True)
            if shown.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if shown.returncode != 0:
            print("no window has the title %r: %s" % (TITLE, shown.stderr.strip()))
            return 1
        if "lock" in answers:
            print("lock was answered before the release")
            return 1
        print("the window answered in %.2f s while lock waited" % (time.monotonic() - started))
        released = call(base, token, "/invoke/release_state_lock", {})
        locker.join(60)
        holder.join(60)
        if released[0] != 200 or answers.get("lock") != (200, "null") or answers.get("hold_state_lock") != (200, "null"):
            print("after the release: %r %r" % (released, answers))
            return 1
        child.terminate()
        code = child.wait(60)
        if code != 0:
            print("the program ended with %d" % code)
            return 1
        print("app lock wait check: the window stays free while lock waits for the state's lock")
        return 0
    finally:
        if child.poll() is None:
            child.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        return inside(sys.argv[2])
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    if shutil.which("xvfb-run") is None or shutil.which("xprop") is None:
        print("skipped: xvfb-run or xprop is not installed")
        return 77
    program = built_program(sys.argv[1], "app", "app_lock_wait")
    if program is None:
        return 1
    return run_limited(["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24", "/usr/bin/python3",
                        os.path.abspath(__file__), "--inside", program], 240, "the lock wait check")


if __name__ == "__main__":
    sys.exit(main())

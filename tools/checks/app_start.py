#!/usr/bin/python3
"""Start and end of the program as a user meets them: without a display (and
no --headless) and without any folder to keep data in, it ends with exit code
1, its reason on stderr and no log line; under Xvfb the window opens on a
fresh home, the former product's data folder is adopted before the window
makes its own folder, the window is photographed into build/shell-artifacts/,
and a SIGTERM ends the program with exit code 0 and "Torvane closed" as the
last line of the log. The window part is skipped without xvfb-run.

    app_start.py <torvane-dev> <source root>
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import built_program  # noqa: E402


def log_lines(state_home):
    folder = os.path.join(state_home, "com.marrowfield.torvane", "logs")
    if not os.path.isdir(folder):
        return []
    lines = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            lines += [l for l in f.read().split("\n") if l]
    return lines


def expect(ok, what):
    if not ok:
        raise AssertionError(what)


def start_failures(program, tmp):
    state = os.path.join(tmp, "state")
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TORVANE_DATA_DIR")}

    no_display = dict(base, TORVANE_DATA_DIR=os.path.join(tmp, "data"), XDG_STATE_HOME=state)
    done = subprocess.run([program], env=no_display, capture_output=True, text=True, timeout=60)
    expect(done.returncode == 1, "no display: exit code %d" % done.returncode)
    expect(done.stderr.strip().endswith("Torvane could not start: Couldn't open the display for the window."),
           "no display: stderr %r" % done.stderr)
    expect(log_lines(state) == [], "no display: a log line was written")

    homeless = {k: v for k, v in base.items() if k not in ("HOME", "XDG_DATA_HOME", "XDG_STATE_HOME")}
    done = subprocess.run([program, "--headless"], env=homeless, capture_output=True, text=True, timeout=60)
    expect(done.returncode == 1, "no folders: exit code %d" % done.returncode)
    expect("because HOME is not set" in done.stderr and "Torvane could not start" not in done.stderr,
           "no folders: stderr %r" % done.stderr)
    expect(done.stdout == "", "no folders: the launch address was printed")


def window_start(program, tmp, artifacts):
    home = os.path.join(tmp, "home")
    data_home = os.path.join(home, "data")
    state = os.path.join(home, "state")
    former = os.path.join(data_home, "com.marrowfield.vesk")
    os.makedirs(former)
    with open(os.path.join(former, "costs.json"), "w") as f:
        f.write("{}")
    os.makedirs(artifacts, exist_ok=True)
    snapshot = os.path.join(artifacts, "app_window.png")
    # The program in the background, photographs of the screen until the page
    # shows (more than a few colours: its heading drawn), then SIGTERM; the
    # script's exit code is the program's. The photographs stop at a deadline
    # rather than after a count of them: on a busy machine each one takes
    # seconds, and the window's first paint may come late.
    script = (
        '"$1" & pid=$!; end=$(($(date +%s) + 300)); while [ "$(date +%s)" -lt $end ]; do sleep 1; '
        'import -window root "$2" 2>/dev/null && [ "$(convert "$2" -format %k info:)" -gt 20 ] && break; done; '
        'kill -TERM $pid; wait $pid'
    )
    env = {k: v for k, v in os.environ.items() if k != "TORVANE_DATA_DIR"}
    env.update(HOME=home, XDG_DATA_HOME=data_home, XDG_STATE_HOME=state,
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
               NO_AT_BRIDGE="1")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24", "/bin/sh", "-c", script, "run",
                           program, snapshot], env=env, capture_output=True, text=True, timeout=420)
    expect(done.returncode == 0, "window: exit code %d, stderr %r" % (done.returncode, done.stderr))
    data = os.path.join(data_home, "com.marrowfield.torvane")
    expect(os.path.isfile(os.path.join(data, "costs.json")), "window: the former folder was not adopted")
    expect(os.path.isdir(os.path.join(data, "webview")), "window: the window kept nothing in the data folder")
    lines = log_lines(state)
    messages = [l.split(" ", 1)[1].strip() for l in lines]
    expect(len(messages) >= 3, "window: log %r" % lines)
    expect(messages[0].startswith("INFO torvane_app: Torvane started "), "window: log %r" % lines)
    expect(messages[1] == "INFO torvane_app: Copied the settings from Vesk's data folder", "window: log %r" % lines)
    expect(messages[-1] == "INFO torvane_app: Torvane closed", "window: log %r" % lines)
    colours = subprocess.run(["convert", snapshot, "-format", "%k", "info:"], capture_output=True, text=True)
    expect(colours.returncode == 0 and int(colours.stdout) > 20, "window: the page did not show in %s" % snapshot)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    program = built_program(sys.argv[1], "app", "torvane")
    if program is None:
        return 1
    build = os.path.dirname(os.path.dirname(program))
    tmp = tempfile.mkdtemp(prefix="torvane-start-")
    try:
        start_failures(program, tmp)
        if shutil.which("xvfb-run") is None or shutil.which("import") is None:
            print("window start skipped: xvfb-run or ImageMagick's import is not installed")
        else:
            window_start(program, tmp, os.path.join(build, "shell-artifacts"))
    except AssertionError as e:
        print("app start check failed: %s" % e)
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("app start check: start failures and the window's start and end hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())

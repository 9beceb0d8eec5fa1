#!/usr/bin/python3
"""The program under calls no page of its own makes, over the real HTTP route:
`build/app/torvane --headless` on a temporary data folder. Files that are no
files (a pipe, /dev/zero, a folder) and a sparse file larger than any reader
takes are refused by every file-reading command before it reads them; a NUL
inside a path and a relative path are refused by every path argument; a 10 MB
id is answered with a short message and logged in a short line; connections
that never show the launch token (100 sending a header line a second, 100
sending nothing) do not delay a call; the daily log file is 0600. After every
refused call the data folder's files are unchanged (their hashes).

    app_hostile_calls.py <torvane-dev> <source root>
"""
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import built_program  # noqa: E402

FILE_COMMANDS = [
    ("open_job", lambda p: {"path": p}),
    ("import_files", lambda p: {"paths": [p]}),
    ("read_post_file", lambda p: {"path": p}),
    ("import_presets", lambda p: {"path": p}),
    ("ai_read_file", lambda p: {"scope": "everything", "path": p}),
    ("read_tool_library", lambda p: {"path": p, "fill": {}}),
]
PATH_COMMANDS = [
    ("open_job", lambda p: {"path": p}),
    ("import_files", lambda p: {"paths": [p]}),
    ("read_post_file", lambda p: {"path": p}),
    ("import_presets", lambda p: {"path": p}),
    ("ai_read_file", lambda p: {"scope": "everything", "path": p}),
    ("read_tool_library", lambda p: {"path": p, "fill": {}}),
    ("export_presets", lambda p: {"path": p, "ids": []}),
    ("export_gcode", lambda p: {"path": p}),
    ("test_folder", lambda p: {"path": p}),
    ("eject_drive", lambda p: {"root": p}),
]


class Failed(Exception):
    pass


def expect(ok, what):
    if not ok:
        raise Failed(what)


def folder_hashes(folder):
    hashes = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                hashes[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return hashes


class Program:
    def __init__(self, program, tmp):
        self.data = os.path.join(tmp, "data")
        self.state = os.path.join(tmp, "state")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(TORVANE_DATA_DIR=self.data, XDG_STATE_HOME=self.state, HOME=tmp,
                   XDG_CACHE_HOME=os.path.join(tmp, "cache"), XDG_RUNTIME_DIR=os.path.join(tmp, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.child = subprocess.Popen([program, "--headless"], env=env, stdout=subprocess.PIPE, text=True)
        address = self.child.stdout.readline().strip()
        expect(address.startswith("http://127.0.0.1:"), "no launch address: %r" % address)
        self.base = address.split("/?")[0]
        self.token = address.split("launch=")[1]
        self.port = int(self.base.rsplit(":", 1)[1])

    def call(self, name, args, timeout=30):
        request = urllib.request.Request(self.base + "/invoke/" + name, data=json.dumps(args).encode(),
                                         method="POST", headers={"X-Torvane-Token": self.token,
                                                                 "Origin": self.base,
                                                                 "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return answer.status, answer.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def bytes_read(self):
        """The bytes the program has read so far (all its read calls), or None
        where the system does not count them."""
        try:
            with open("/proc/%d/io" % self.child.pid) as f:
                for line in f:
                    if line.startswith("rchar:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def log_lines(self):
        folder = os.path.join(self.state, "com.marrowfield.torvane", "logs")
        lines = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                lines += f.read().split("\n")
        return lines

    def end(self):
        self.child.terminate()
        try:
            self.child.wait(30)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()


def refused_calls(app, files):
    before = folder_hashes(app.data)

    def unchanged(what):
        expect(folder_hashes(app.data) == before, "%s changed the data folder" % what)

    fifo = os.path.join(files, "pipe.dxf")
    os.mkfifo(fifo, 0o600)
    sparse = os.path.join(files, "huge.dxf")
    with open(sparse, "wb") as f:
        f.truncate(3 << 30)
    cases = [(fifo, "pipe.dxf isn't a file."), ("/dev/zero", "zero isn't a file."),
             (files, os.path.basename(files) + " isn't a file."),
             (sparse, "huge.dxf is too large to open (3.2 GB).")]
    for name, args in FILE_COMMANDS:
        for path, sentence in cases:
            read_before = app.bytes_read()
            started = time.monotonic()
            status, body = app.call(name, args(path), timeout=10)
            took = time.monotonic() - started
            # Refused before it reads: what the program read during the call
            # (the request and its own small files) is far below one of the
            # files. The time bound is for a refusal slow in other ways, with
            # room for a busy machine.
            if read_before is not None:
                read = app.bytes_read() - read_before
                expect(read < 1 << 20, "%s on %s read %d bytes" % (name, path, read))
            expect(took < 5.0, "%s on %s took %.2f s" % (name, path, took))
            expect(sentence in body, "%s on %s: %s %s" % (name, path, status, body[:300]))
            unchanged("%s on %s" % (name, path))
    expect(app.call("recent_jobs", {})[0] == 200, "the program stopped answering after the odd files")

    for name, args in PATH_COMMANDS:
        for path, message in [(os.path.join(files, "n\0.torvane"), "That path isn't valid."),
                              ("x.torvane", "Use a full path, such as /home/you/jobs/part.torvane.")]:
            status, body = app.call(name, args(path))
            expect(status == 400 and json.loads(body) == {"kind": "invalid", "message": message},
                   "%s with %r: %s %s" % (name, path, status, body[:300]))
            unchanged("%s with %r" % (name, path))
    # forget_recent only removes a list entry, so it takes any text (and
    # writes the list again).
    status, _ = app.call("forget_recent", {"path": "x\0y"})
    expect(status == 200, "forget_recent refused a text: %s" % status)
    before = folder_hashes(app.data)

    huge = "x" * (10 << 20)
    for name, args in [("delete_preset", {"id": huge}), ("remove_machine", {"id": huge}),
                       ("open_job", {"path": "/" + huge})]:
        status, body = app.call(name, args)
        expect(status == 400 and len(body.encode()) < 1024, "%s with a 10 MB text: %s, %d bytes"
               % (name, status, len(body.encode())))
        unchanged("%s with a 10 MB text" % name)
    longest = max(len(line.encode()) for line in app.log_lines())
    expect(longest < 2048, "a log line of %d bytes" % longest)
    status, body = app.call("diagnostics", {})
    expect(status == 200 and len(body) < 400 * 1024, "diagnostics: %s, %d bytes" % (status, len(body)))


def still_open(sockets):
    """Whether the program has closed none of the sockets (which send nothing)."""
    for s in sockets:
        s.setblocking(False)
        try:
            if s.recv(4096) == b"":
                return False
        except BlockingIOError:
            pass
        except OSError:
            return False
    return True


def idle_connections(app):
    slow, silent = [], []
    try:
        for _ in range(100):
            for group in (slow, silent):
                s = socket.create_connection(("127.0.0.1", app.port), timeout=5)
                group.append(s)
        for s in slow:
            s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % app.port).encode())
        stop = threading.Event()

        def trickle():
            while not stop.is_set():
                for s in slow:
                    try:
                        s.sendall(b"X-Wait: 1\r\n")
                    except OSError:
                        pass
                stop.wait(1.0)

        sender = threading.Thread(target=trickle)
        sender.start()
        try:
            time.sleep(1.5)
            worst = 0.0
            for _ in range(5):
                waiting = still_open(silent)
                started = time.monotonic()
                status, _ = app.call("recent_jobs", {}, timeout=10)
                worst = max(worst, time.monotonic() - started)
                expect(status == 200, "a call failed while 200 connections waited")
                # A call that the idle connections held up is answered only
                # once the program has cut some of them at their deadline.
                expect(not waiting or still_open(silent),
                       "a call was answered only after the program had cut idle connections")
            # Far below the seconds that a call held up by the idle
            # connections waits for their deadline, and above what a busy
            # machine takes for one call.
            expect(worst < 2.0, "a call took %.2f s while 200 connections waited" % worst)
            print("calls answered within %.3f s while 200 unauthorised connections waited" % worst)
        finally:
            stop.set()
            sender.join()
    finally:
        for s in slow + silent:
            s.close()


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    program = built_program(sys.argv[1], "app", "torvane")
    if program is None:
        return 1
    tmp = tempfile.mkdtemp(prefix="torvane-hostile-")
    files = os.path.join(tmp, "files")
    os.makedirs(files)
    app = None
    try:
        app = Program(program, tmp)
        expect(app.call("recent_jobs", {})[0] == 200, "the program does not answer")
        refused_calls(app, files)
        idle_connections(app)
        logs = os.path.join(app.state, "com.marrowfield.torvane", "logs")
        for name in os.listdir(logs):
            mode = os.stat(os.path.join(logs, name)).st_mode & 0o777
            expect(mode == 0o600, "log file %s is %o" % (name, mode))
    except Failed as e:
        print("hostile calls check failed: %s" % e)
        return 1
    finally:
        if app is not None:
            app.end()
        shutil.rmtree(tmp, ignore_errors=True)
    print("hostile calls check: odd files, bad paths, huge texts and idle connections are refused and harmless")
    return 0


if __name__ == "__main__":
    sys.exit(main())

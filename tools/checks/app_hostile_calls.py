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

Every writer (job save, autosave, G-code export, send to the table folder,
drawing, preset and post export, a data-folder save) is called on a pipe, a
character device made in the check's own folder (skipped where this process
may not make one), a socket, a link to a file, a link to nothing, a link to
itself, a read-only file and a folder: what is no file is refused with its
sentence and the folder (each entry's type, link, mode and content) is the
same before and after; a document's link stays a link and its file is
written; a data file's link is replaced. A 10 MB wrong-typed argument is
answered short, opening an array, a drawing or random bytes as a job says
the file isn't a job file, and an unknown command answers 404.

    app_hostile_calls.py <torvane-dev> <source root>
"""
import hashlib
import json
import os
import random
import shutil
import socket
import stat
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


def path_state(path):
    """What stands under a name: its type and mode, a link's text, a file's
    content hash, a folder's entries."""
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return ("file", stat.S_IMODE(st.st_mode), hashlib.sha256(f.read()).hexdigest())
    if stat.S_ISDIR(st.st_mode):
        return ("folder", stat.S_IMODE(st.st_mode), tuple(sorted(os.listdir(path))))
    return ("other", stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode))


def folder_state(folder):
    return {name: path_state(os.path.join(folder, name)) for name in os.listdir(folder)}


OLD = b"the user's old content\n"
KINDS = ["pipe", "device", "socket", "link to a file", "link to nothing", "link to itself", "read-only file",
         "folder"]


def clear(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)


def make_target(kind, path, linked):
    """Makes `path` the kind asked for; False where this process may not."""
    clear(path)
    clear(linked)
    if kind == "pipe":
        os.mkfifo(path, 0o600)
    elif kind == "device":
        try:
            # The null device's numbers, on a node of the check's own.
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            return False
    elif kind == "socket":
        short = os.path.join(os.path.dirname(path), "s")
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(short)
        s.close()
        os.rename(short, path)
    elif kind == "link to a file":
        with open(linked, "wb") as f:
            f.write(OLD)
        os.symlink(linked, path)
    elif kind == "link to nothing":
        os.symlink(linked, path)
    elif kind == "link to itself":
        os.symlink(os.path.basename(path), path)
    elif kind == "read-only file":
        with open(path, "wb") as f:
            f.write(OLD)
        os.chmod(path, 0o444)
    elif kind == "folder":
        os.mkdir(path)
        with open(os.path.join(path, "inside"), "wb") as f:
            f.write(OLD)
    return True


def refusal_sentence(kind, name):
    if kind == "read-only file":
        return name + " is read-only. Save it under another name, or make it writable first."
    if kind == "link to nothing":
        return name + " is a link to a file that isn't there. Save it under another name, or mend the link."
    if kind == "link to itself":
        return name + " is a link that leads round in a circle. Save it under another name, or mend the link."
    return name + " isn't a file."


RECT_DXF = "".join("%s\n" % line for line in [
    "0", "SECTION", "2", "HEADER", "9", "$INSUNITS", "70", "4", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"]
    + sum((["0", "LINE", "8", "0", "10", a[0], "20", a[1], "11", b[0], "21", b[1]]
           for a, b in [(("0", "0"), ("100", "0")), (("100", "0"), ("100", "60")),
                        (("100", "60"), ("0", "60")), (("0", "60"), ("0", "0"))]), [])
    + ["0", "ENDSEC", "0", "EOF"])


def ready_writers(app, root, files):
    """A part, a machine with its table folder and one generated program;
    gives (name, target, args, data file) for every writer."""
    docs, table, data = os.path.join(files, "docs"), os.path.join(files, "table"), app.data
    for folder in (docs, table):
        os.makedirs(folder)
    dxf = os.path.join(files, "plate.dxf")
    with open(dxf, "w") as f:
        f.write(RECT_DXF)
    status, body = app.call("import_files", {"paths": [dxf]})
    outcome = json.loads(body)[0] if status == 200 else {}
    expect(outcome.get("kind") == "imported" and outcome["parts"], "the import: %s %s" % (status, body[:300]))
    part = outcome["parts"][0]
    with open(os.path.join(root, "post", "tests", "data", "gcode_corpus", "torch-program.json")) as f:
        machine = json.load(f)
    machine["hot_folder"] = table
    machine["post"]["file_extension"] = "nc"
    status, body = app.call("save_machine", {"machine": machine})
    expect(status == 200, "save_machine: %s %s" % (status, body[:300]))
    with open(os.path.join(root, "core", "tests", "data", "presets", "plasma-6mm.json")) as f:
        preset = json.load(f)
    preset["bevel"] = []
    sheet = {"w_mm": 900.0, "l_mm": 450.0, "label": None}
    instance = {"id": "00000002-0000-4000-8000-000000000001", "part_id": part["id"],
                "placed": {"x_mm": 100.0 + part["w_mm"] / 2, "y_mm": 100.0 + part["h_mm"] / 2, "rotation_deg": 0.0,
                           "mirrored": False, "sheet": 0}, "locked": False, "mirrored": False}
    status, body = app.call("generate", {"req": {"name": "a", "preset": preset, "sheet": sheet,
                                                 "instances": [instance]}}, timeout=60)
    expect(status == 200, "generate: %s %s" % (status, body[:300]))
    # The program's own name in the table folder: sent once, then taken away.
    status, body = app.call("send_to_table", {})
    expect(status == 200, "send_to_table: %s %s" % (status, body[:300]))
    program = json.loads(body)["path"]
    os.unlink(program)
    status, body = app.call("get_costs", {})
    expect(status == 200, "get_costs: %s %s" % (status, body[:300]))
    rates = json.loads(body)["rates"]
    doc = {"id": "00000003-0000-4000-8000-000000000001", "name": "a", "preset": preset, "sheet": sheet,
           "part_ids": [part["id"]], "instances": [instance], "created": None}
    os.makedirs(os.path.join(data, "autosave"), mode=0o700, exist_ok=True)
    return [
        ("save_job", os.path.join(docs, "part.torvane"), lambda p: {"path": p, "doc": doc}, False),
        ("export_gcode", os.path.join(docs, "plate.nc"), lambda p: {"path": p}, False),
        ("send_to_table", program, lambda p: {}, False),
        ("export_drawings", os.path.join(docs, "plate.dxf"),
         lambda p: {"path": p, "req": {"sheet": sheet, "instances": [instance], "format": "dxf"}}, False),
        ("export_presets", os.path.join(docs, "presets.json"), lambda p: {"path": p, "ids": []}, False),
        ("export_post", os.path.join(docs, "post.json"), lambda p: {"path": p, "post": machine["post"]}, False),
        ("autosave_job", os.path.join(data, "autosave", doc["id"] + ".torvane"), lambda p: {"doc": doc}, True),
        ("save_costs", os.path.join(data, "costs.json"), lambda p: {"rates": rates}, True),
    ]


def writes_on_odd_targets(app, root, files):
    writers = ready_writers(app, root, files)
    real = os.path.join(files, "real")
    os.makedirs(real)
    linked = os.path.join(real, "linked.file")
    skipped = set()
    for name, target, args, data in writers:
        folder = os.path.dirname(target)
        for kind in KINDS:
            what = "%s on a %s" % (name, kind)
            if not make_target(kind, target, linked):
                skipped.add(kind)
                continue
            before, real_before = folder_state(folder), folder_state(real)
            data_before = folder_hashes(app.data) if not data else None
            status, body = app.call(name, args(target))
            link = kind.startswith("link")
            if data and link:
                # The data folder's own files: the link is replaced by the file.
                expect(status == 200 and path_state(target)[0] == "file" and folder_state(real) == real_before,
                       "%s: %s %s" % (what, status, body[:300]))
            elif kind == "link to a file":
                with open(linked, "rb") as f:
                    written = f.read()
                expect(status == 200, "%s: %s %s" % (what, status, body[:300]))
                expect(path_state(target) == before[os.path.basename(target)], "%s: the link changed" % what)
                expect(written and written != OLD, "%s: the linked file was not written" % what)
                expect(sorted(os.listdir(real)) == ["linked.file"], "%s: left %s" % (what, os.listdir(real)))
                expect(sorted(folder_state(folder)) == sorted(before), "%s: the folder's names changed" % what)
            else:
                want = {"kind": "io", "message": refusal_sentence(kind, os.path.basename(target))}
                expect(status == 400 and json.loads(body) == want, "%s: %s %s" % (what, status, body[:300]))
                expect(folder_state(folder) == before, "%s changed its folder" % what)
                expect(folder_state(real) == real_before, "%s changed the linked folder" % what)
                if data_before is not None:
                    expect(folder_hashes(app.data) == data_before, "%s changed the data folder" % what)
        clear(target)
    for kind in sorted(skipped):
        print("skipped: a %s, which this process may not make" % kind)


def odd_answers(app, files):
    huge = "x" * (10 << 20)
    status, body = app.call("add_stock", {"new": huge})
    # An argument that cannot be read is answered with a bare text.
    expect(status == 400 and len(body.encode()) < 1024 and "xxx\u2026" in json.loads(body),
           "add_stock with a 10 MB text: %s, %d bytes" % (status, len(body.encode())))
    noise = random.Random(7)
    for content in [b'[\n  {\n    "schema": 1,\n    "id": "mild-6"\n  }\n]\n', RECT_DXF.encode(),
                    bytes(noise.randrange(256) for _ in range(4096))]:
        job = os.path.join(files, "other.torvane")
        with open(job, "wb") as f:
            f.write(content)
        status, body = app.call("open_job", {"path": job})
        want = {"kind": "invalid", "message": "other.torvane isn't a Torvane job file."}
        expect(status == 400 and json.loads(body) == want, "open_job of %r: %s %s" % (content[:20], status, body[:300]))
    status, body = app.call("no_such_command", {})
    expect(status == 404 and body == "Command no_such_command not found", "an unknown command: %s %r" % (status, body))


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
        odd_answers(app, files)
        writes_on_odd_targets(app, sys.argv[2], files)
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
    print("hostile calls check: odd files, odd write targets, bad paths, huge texts and idle connections are "
          "refused and harmless")
    return 0


if __name__ == "__main__":
    sys.exit(main())

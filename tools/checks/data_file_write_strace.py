#!/usr/bin/python3
"""The data files' atomic writer under strace: writing costs.json over an
earlier version must create costs.json.tmp, write all its bytes, fsync and
close it, copy the old costs.json to costs.json.bak, rename the temporary file
over costs.json and fsync the folder, in that order, and never open the target
itself for writing. Names given relative to a folder the writer holds open
count as that folder's paths. A write of recent.json without backup never touches
recent.json.bak."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

dev = sys.argv[1]
if shutil.which("strace") is None:
    print("strace is not installed")
    sys.exit(77)

CALL = re.compile(r'^(?:\[pid\s+\d+\]\s+|\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)')
WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND")


def trace(work, args):
    log = os.path.join(work, "trace.log")
    run = subprocess.run(["strace", "-f", "-o", log, "-e",
                          "trace=openat,write,sendfile,copy_file_range,fsync,fdatasync,close,rename,renameat,renameat2",
                          dev, "write-data-file", *args], capture_output=True, text=True)
    if run.returncode != 0:
        if "ptrace" in run.stderr or not os.path.exists(log):
            print("strace cannot trace here:", run.stderr.strip())
            sys.exit(77)
        sys.exit(f"the traced write failed: {run.stderr}")
    calls = []
    with open(log) as f:
        for line in f:
            m = CALL.match(line)
            if m:
                calls.append((m.group(1), m.group(2), int(m.group(3))))
    return resolve_paths(calls)


def quoted(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def resolve_paths(calls):
    """Each call with the paths it names made whole: the writer opens and
    renames relative to a folder it holds open, so a name given with a folder
    descriptor is joined to the path that descriptor was opened on."""
    fds = {}
    out = []
    for n, a, r in calls:
        paths = []
        if n == "openat" or n.startswith("renameat"):
            parts = [p.strip() for p in re.split(r',\s*(?=(?:[^"]*"[^"]*")*[^"]*$)', a)]
            pairs = [(parts[0], parts[1])] if n == "openat" else [(parts[0], parts[1]), (parts[2], parts[3])]
            for base, name in pairs:
                name = quoted(name)[0] if quoted(name) else name
                if base == "AT_FDCWD" or name.startswith("/"):
                    paths.append(os.path.normpath(name if name.startswith("/") else os.path.join(os.getcwd(), name)))
                else:
                    paths.append(os.path.normpath(os.path.join(fds.get(int(base), "?"), name)))
            if n == "openat" and r >= 0:
                fds[r] = paths[0]
        elif n == "rename":
            paths = [os.path.normpath(p) for p in quoted(a)]
        elif n == "close":
            fds.pop(first_fd(a), None)
        out.append((n, a, r, paths))
    return out


def first_fd(args):
    return int(args.split(",", 1)[0])


class Steps:
    """Finds the expected calls in order; each find starts after the last."""

    def __init__(self, calls):
        self.calls = calls
        self.at = 0

    def find(self, what, test):
        for i in range(self.at, len(self.calls)):
            if test(*self.calls[i][:3], self.calls[i][3]):
                self.at = i + 1
                return self.calls[i]
        sys.exit(f"no {what} after call {self.at}; the calls from there: {self.calls[self.at:self.at + 20]}")


failures = []
work = tempfile.mkdtemp(dir=os.getcwd())
try:
    folder = os.path.join(work, "data")
    target = os.path.join(folder, "costs.json")
    temp, backup = target + ".tmp", target + ".bak"
    source = os.path.join(work, "src")
    old, new = b"{\n  \"schema\": 3,\n  \"v\": 1\n}\n", b"{\n  \"schema\": 3,\n  \"v\": 2\n}\n" * 50
    with open(source, "wb") as f:
        f.write(old)
    subprocess.run([dev, "write-data-file", target, source], check=True)
    with open(source, "wb") as f:
        f.write(new)
    calls = trace(work, [target, source])

    s = Steps(calls)
    opened = lambda path, flag: (lambda n, a, r, p: n == "openat" and r >= 0 and p[:1] == [path] and flag in a)
    t_fd = s.find("create of costs.json.tmp", opened(temp, "O_CREAT"))[2]
    written = 0
    while written < len(new):
        written += s.find("write of the new bytes", lambda n, a, r, p: n == "write" and first_fd(a) == t_fd)[2]
    s.find("fsync of costs.json.tmp", lambda n, a, r, p: n == "fsync" and first_fd(a) == t_fd and r == 0)
    s.find("close of costs.json.tmp", lambda n, a, r, p: n == "close" and first_fd(a) == t_fd and r == 0)
    s.find("read of the old costs.json", opened(target, "O_RDONLY"))
    b_fd = s.find("create of costs.json.bak", opened(backup, "O_CREAT"))[2]
    s.find("copy into costs.json.bak",
           lambda n, a, r, p: n in ("write", "sendfile", "copy_file_range") and first_fd(a) == b_fd and r > 0)
    s.find("rename over costs.json",
           lambda n, a, r, p: n.startswith("rename") and r == 0 and p == [temp, target])
    d_fd = s.find("open of the folder", opened(folder, "O_DIRECTORY"))[2]
    s.find("fsync of the folder", lambda n, a, r, p: n == "fsync" and first_fd(a) == d_fd and r == 0)

    # The target's own name is only ever read, and whatever is opened on it
    # is never written.
    target_fds = set()
    for n, a, r, p in calls:
        if n == "openat" and p[:1] == [target]:
            if any(flag in a for flag in WRITE_FLAGS):
                failures.append(f"the target was opened for writing: {a}")
            target_fds.add(r)
        elif n == "close" and first_fd(a) in target_fds:
            target_fds.discard(first_fd(a))
        elif n in ("write", "sendfile", "copy_file_range") and first_fd(a) in target_fds:
            failures.append(f"a write went to the target: {n}({a})")
    with open(target, "rb") as f:
        if f.read() != new:
            failures.append("costs.json does not hold the new bytes")
    with open(backup, "rb") as f:
        if f.read() != old:
            failures.append("costs.json.bak does not hold the previous version")

    # Without backup the ".bak" name is never opened.
    recent = os.path.join(folder, "recent.json")
    with open(recent + ".bak", "wb") as f:
        f.write(b"stale")
    subprocess.run([dev, "write-data-file", "--skip-backup", recent, source], check=True)
    calls = trace(work, ["--skip-backup", recent, source])
    for n, a, r, p in calls:
        if n == "openat" and p[:1] == [recent + ".bak"]:
            failures.append(f"recent.json.bak was opened: {a}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)

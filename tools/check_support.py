"""What several checks under tools/checks/ share: running torvane-dev on a
text handed over in a temporary file, many torvane-dev calls in one process,
the three texts a record writer must give for a wanted value (indented,
compact and the parsed-value form), closed line/arc loops given as
[x, y, bulge] vertices, runs of LinuxCNC's rs274 interpreter, and the way a
check ends with its failures and summary."""
import json
import math
import os
import shutil
import subprocess
import tempfile
import threading


def run_on_text(command, data):
    """Runs command with the path of a temporary file holding data appended;
    gives (return code, standard output, standard error)."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        f.write(data)
        path = f.name
    try:
        p = subprocess.run([*command, path], capture_output=True)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


class DevSession:
    """One `torvane-dev batch` process that runs torvane-dev calls one after
    another, so that a check with many cases pays the program's start-up
    once instead of per case. run() gives what subprocess.run(...,
    capture_output=True, text=True) gives for the single call (without its
    newline translation); threads may share a session, their calls take
    turns."""

    def __init__(self, torvane_dev):
        self.process = subprocess.Popen([torvane_dev, "batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.turn = threading.Lock()

    def run(self, args, stdin=None):
        """The finished call of torvane-dev with args (without the program),
        stdin the text it reads as "-"."""
        request = {"args": list(args)}
        if stdin is not None:
            request["stdin"] = stdin
        with self.turn:
            try:
                self.process.stdin.write((json.dumps(request) + "\n").encode("utf-8"))
                self.process.stdin.flush()
            except BrokenPipeError:
                pass
            line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("torvane-dev batch ended (exit %s) before answering %r"
                               % (self.process.poll(), list(args)))
        answer = json.loads(line)
        return subprocess.CompletedProcess(list(args), answer["code"], answer["stdout"], answer["stderr"])

    def run_on_text(self, command, data):
        """What run_on_text(command, data) gives, data handed over as standard
        input ("-") instead of a temporary file; command starts with the
        torvane-dev program."""
        r = self.run([*command[1:], "-"], data)
        return r.returncode, r.stdout, r.stderr

    def close(self):
        self.process.stdin.close()
        code = self.process.wait()
        self.process.stdout.close()
        if code != 0:
            raise RuntimeError("torvane-dev batch failed (exit %d)" % code)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.close()
        else:
            self.process.kill()
            self.process.wait()


def run_batch(torvane_dev, calls):
    """Runs many torvane-dev calls in one process (see DevSession). calls:
    (args, standard input text or None) pairs, args without the program.
    Gives a (return code, standard output, standard error) triple per call,
    in order, as the single calls would."""
    with DevSession(torvane_dev) as session:
        return [(r.returncode, r.stdout, r.stderr) for r in (session.run(args, data) for args, data in calls)]


class RepeatedKey(ValueError):
    """A key that one object of a JSON text gives twice."""


def unique_pairs(items):
    """An object_pairs_hook for json.loads that refuses a repeated key and
    keeps the keys in text order."""
    seen = set()
    for key, _ in items:
        if key in seen:
            raise RepeatedKey(key)
        seen.add(key)
    return dict(items)


def expected_forms(want):
    """The texts json.dumps gives for want in the writers' three forms."""
    return {
        "indented": json.dumps(want, indent=2, ensure_ascii=False) + "\n",
        "compact": json.dumps(want, separators=(",", ":"), ensure_ascii=False),
        "value": json.dumps(want, indent=2, ensure_ascii=False, sort_keys=True) + "\n",
    }


def built_program(torvane_dev, folder, name):
    """The path of a program built beside torvane-dev (<build>/<folder>/<name>),
    or None, with a line saying so, when it is not built."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(torvane_dev)))
    program = os.path.join(build, folder, name)
    if not os.access(program, os.X_OK):
        print("not built: %s" % program)
        return None
    return program


def run_limited(command, seconds, what):
    """The return code of command, or 1 with a line when it runs longer than
    seconds."""
    try:
        return subprocess.run(command, timeout=seconds).returncode
    except subprocess.TimeoutExpired:
        print("%s did not finish within %d s" % (what, seconds))
        return 1


def run_browser_script(root, script, program):
    """Runs tools/browser/<script> with node against program: Debian's
    chromium through npm playwright-core. 77 when chromium, node or the
    browser packages are missing."""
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
    # The limit only bounds a check that hangs: on a busy two-core machine a
    # browser check takes minutes.
    return run_limited([node, os.path.join(browser, script), program], 600, "the browser check")


def bulge_arc(a, b, bulge):
    """Centre, radius, start angle and signed sweep of the arc from a to b."""
    sweep = 4 * math.atan(bulge)
    dx, dy = b[0] - a[0], b[1] - a[1]
    r = math.hypot(dx, dy) / (2 * abs(math.sin(sweep / 2)))
    h = (1 - bulge * bulge) / (4 * bulge)  # from the chord's midpoint to the centre, per chord length
    cx, cy = (a[0] + b[0]) / 2 - h * dy, (a[1] + b[1]) / 2 + h * dx
    return (cx, cy), r, math.atan2(a[1] - cy, a[0] - cx), sweep


def bulge_segments(verts):
    """(start, end, bulge) of every segment of the closed loop."""
    n = len(verts)
    for i in range(n):
        a, b = verts[i], verts[(i + 1) % n]
        yield (a[0], a[1]), (b[0], b[1]), a[2]


def flatten_bulge_loop(verts, tol):
    """The loop's points with every arc replaced by chords within tol of it."""
    pts = []
    for a, b, bulge in bulge_segments(verts):
        pts.append(a)
        if abs(bulge) < 1e-8:
            continue
        (cx, cy), r, t0, sweep = bulge_arc(a, b, bulge)
        step = 2 * math.acos(max(-1.0, 1 - tol / r)) if r > tol else math.pi / 8
        n = max(2, int(math.ceil(abs(sweep) / step)))
        for k in range(1, n):
            t = t0 + sweep * k / n
            pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    return pts


def centre_arc_points(at, to, center, ccw, tol):
    """The points after `at` up to `to` of the arc about `center` (counter-
    clockwise when ccw; ending where it starts: a full turn), chords within tol."""
    r = math.hypot(at[0] - center[0], at[1] - center[1])
    t0 = math.atan2(at[1] - center[1], at[0] - center[0])
    sweep = math.atan2(to[1] - center[1], to[0] - center[0]) - t0
    if ccw and sweep <= 0:
        sweep += 2 * math.pi
    if not ccw and sweep >= 0:
        sweep -= 2 * math.pi
    step = 2 * math.acos(max(-1.0, 1 - tol / r)) if r > tol else 0.5
    n = max(2, int(math.ceil(abs(sweep) / step)))
    return [(center[0] + r * math.cos(t0 + sweep * k / n), center[1] + r * math.sin(t0 + sweep * k / n))
            for k in range(1, n)] + [tuple(to)]


def reversed_bulge_loop(verts):
    """The same closed loop run backwards."""
    n = len(verts)
    rev = list(reversed(verts))
    bulges = [-v[2] for v in rev]
    return [[v[0], v[1], bulges[(i + 1) % n]] for i, v in enumerate(rev)]


def run_rs274(rs274, root, program, home):
    """Runs rs274 on the program file with the test INI and tool table of
    tools/rs274, its own HOME (rs274 keeps its tool table in
    $HOME/.tool.mmap, and runs sharing one corrupt each other) and standard
    input from /dev/null; the canonical calls go to home/canon.txt. Gives the
    finished process (text output)."""
    ini = os.path.join(root, "tools", "rs274", "test.ini")
    tbl = os.path.join(root, "tools", "rs274", "tool.tbl")
    return subprocess.run([rs274, "-i", ini, "-t", tbl, "-g", program, os.path.join(home, "canon.txt")],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=dict(os.environ, HOME=home), timeout=60)


def find_rs274():
    """The path of LinuxCNC's rs274, or None, with a line saying the check is
    skipped, when it is not installed."""
    rs274 = shutil.which("rs274")
    if rs274 is None:
        print("rs274 (linuxcnc-uspace) is not installed; skipping")
    return rs274


def report(failures, summary):
    """Prints every failure, then the summary line; the check's exit code (1
    when anything failed)."""
    for f in failures:
        print(f)
    print(summary)
    return 1 if failures else 0


def end_fixture_check(failures, compared, what, summary):
    """The exit code of a check over fixtures: 1 after printing the failures
    when there are any, 1 with "no <what> was compared" when nothing was,
    otherwise 0 after the summary line."""
    for f in failures:
        print(f)
    if failures:
        return 1
    if compared == 0:
        print(f"no {what} was compared")
        return 1
    print(summary)
    return 0

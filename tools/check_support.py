"""What several checks under tools/checks/ share: running torvane-dev on a
text handed over in a temporary file, and the three texts a record writer
must give for a wanted value (indented, compact and the parsed-value form)."""
import json
import os
import subprocess
import tempfile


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
    import shutil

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
    return run_limited([node, os.path.join(browser, script), program], 180, "the browser check")

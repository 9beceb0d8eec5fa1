#!/usr/bin/python3
"""The page's style sheet in WebKitGTK, the engine the program's window runs
(the page's own browser tests drive chromium). The style test page is served
on a loopback port and loaded into a WebKit web view under Xvfb; in both
themes the root's colour tokens must take the style sheet's values, the glass
surfaces must be either blurred or fall back to a plain surface colour, and a
snapshot of each theme goes to build/ui-artifacts/webkit/. Exit 77 when
xvfb-run, WebKit's Python bindings or the built test pages are missing.

    page_webkit.py <torvane-dev> <source root>
"""
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import threading

HERE = os.path.abspath(__file__)


def tokens(css, selector):
    start = css.index(selector + " {")
    body = css[start:css.index("\n}", start)]
    return dict(re.findall(r"^\s*(--[\w-]+):\s*([^;]+);", body, re.M))


def browse(build, root):
    """Runs inside xvfb-run: loads the page, answers what it measured as JSON."""
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import GLib, Gtk, WebKit2

    pages = os.path.join(build, "ui")
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=pages)
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/test-pages/styles.html" % server.server_address[1]
    artifacts = os.path.join(build, "ui-artifacts", "webkit")
    os.makedirs(artifacts, exist_ok=True)

    css = open(os.path.join(root, "ui", "styles", "app.css"), encoding="utf-8").read()
    light, dark = tokens(css, ":root"), tokens(css, ':root[data-theme="dark"]')
    names = [n for n in dark if n.startswith("--") and not n.startswith("--shadow")]

    window = Gtk.OffscreenWindow()
    window.set_default_size(1366, 768)
    view = WebKit2.WebView()
    window.add(view)
    window.show_all()
    result = {"themes": {}}
    loop = GLib.MainLoop()
    steps = ["light", "dark"]

    probe = """(() => {
      const s = getComputedStyle(document.documentElement);
      const menu = getComputedStyle(document.querySelector('.menu'));
      const names = %s;
      return JSON.stringify({
        tokens: Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n).trim()])),
        blur: menu.backdropFilter || menu.webkitBackdropFilter || 'none',
        menuBackground: menu.backgroundColor,
        surface: getComputedStyle(document.querySelector('.form-group')).backgroundColor,
      });
    })()""" % json.dumps(names)

    def finish(error=None):
        if error:
            result["error"] = error
        loop.quit()

    def next_step():
        if not steps:
            return finish()
        theme = steps.pop(0)
        view.evaluate_javascript("document.documentElement.setAttribute('data-theme', '%s'); 1" % theme,
                                 -1, None, None, None, lambda v, r: GLib.timeout_add(300, measure, theme))

    def measure(theme):
        def got(v, res):
            try:
                value = v.evaluate_javascript_finish(res)
                result["themes"][theme] = json.loads(value.to_string())
            except Exception as e:  # the page or the engine refused
                return finish("%s: %s" % (theme, e))
            v.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, shot, theme)
        view.evaluate_javascript(probe, -1, None, None, None, got)
        return False

    def shot(v, res, theme):
        try:
            v.get_snapshot_finish(res).write_to_png(os.path.join(artifacts, "styles-%s.png" % theme))
        except Exception as e:
            return finish("snapshot %s: %s" % (theme, e))
        next_step()

    def loaded(v, event):
        if event == WebKit2.LoadEvent.FINISHED:
            GLib.timeout_add(300, lambda: next_step() and False)

    view.connect("load-changed", loaded)
    view.load_uri(url)
    # Only bounds a page that never loads: a web process on a busy machine
    # takes many seconds to start.
    GLib.timeout_add_seconds(240, lambda: finish("the page did not load within 240 s") and False)
    loop.run()
    server.shutdown()
    result["light"], result["dark"], result["names"] = light, dark, names
    print(json.dumps(result))
    return 0


def same(v):
    return re.sub(r"(^|[\s,(])0\.", r"\1.", v.strip()).lower()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--browse":
        return browse(sys.argv[2], sys.argv[3])
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    torvane_dev, root = sys.argv[1], sys.argv[2]
    build = os.path.dirname(os.path.dirname(os.path.abspath(torvane_dev)))
    if shutil.which("xvfb-run") is None:
        print("skipped: xvfb-run is not installed")
        return 77
    try:
        import gi
        gi.require_version("WebKit2", "4.1")
    except (ImportError, ValueError):
        print("skipped: WebKit's Python bindings (python3-gi, gir1.2-webkit2-4.1) are not installed")
        return 77
    if not os.path.exists(os.path.join(build, "ui", "test-pages", "styles.html")):
        print("skipped: the page's test pages are not built (build/ui/test-pages)")
        return 77
    env = dict(os.environ, NO_AT_BRIDGE="1", XDG_CACHE_HOME=os.path.join(build, "ui", "webkit-cache"))
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", "/usr/bin/python3", HERE,
                           "--browse", build, root], capture_output=True, text=True, timeout=400, env=env)
    lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
    if done.returncode != 0 or not lines:
        print("WebKit run failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
        return 1
    result = json.loads(lines[-1])
    if "error" in result:
        print("WebKit: " + result["error"])
        return 1
    failures = 0
    for theme, expected in (("light", result["light"]), ("dark", result["dark"])):
        got = result["themes"][theme]
        for name in result["names"]:
            if same(got["tokens"].get(name, "")) != same(expected[name]):
                print("%s: %s is %r, the style sheet says %r" % (theme, name, got["tokens"].get(name), expected[name]))
                failures += 1
        if got["blur"] == "none" and got["menuBackground"] != got["surface"]:
            print("%s: the menu is neither blurred (%s) nor on the plain surface (%s vs %s)"
                  % (theme, got["blur"], got["menuBackground"], got["surface"]))
            failures += 1
        print("%s: %d tokens as written; glass %s" % (theme, len(result["names"]),
              "blurred (%s)" % got["blur"] if got["blur"] != "none" else "on the plain surface"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

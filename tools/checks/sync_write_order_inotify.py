#!/usr/bin/python3
"""The order in which the sync commands put their files in place, as the
kernel reports it to inotifywait (inotify-tools): every data file lands by a
rename, so the MOVED_TO events give the order. sync_take_labels must land
stock.json before sync.json; sync_apply of a page with a stock item, a
preset, a preset deletion and cost rates must land stock.json, the preset
file, the deleted preset's backup and costs.json in that order, and
sync.json last."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

dev = sys.argv[1]
if shutil.which("inotifywait") is None:
    print("inotifywait (inotify-tools) is not installed")
    sys.exit(77)


def landed_files(folder, run):
    """The paths (relative to folder) renamed into place while run() runs.
    After run() a marker file of our own is renamed into the folder: the
    kernel queues its event after every event of run(), so once inotifywait
    has printed the marker it has printed them all, however slowly it gets
    to them."""
    watch = subprocess.Popen(["inotifywait", "-m", "-r", "-e", "moved_to", "--format", "%w%f", folder],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    marker = os.path.join(folder, ".landed-end")
    lines, seen_marker = [], threading.Event()

    def read_events():
        for line in watch.stdout:
            path = line.rstrip("\n")
            if path == marker:
                seen_marker.set()
                return
            lines.append(path)

    reader = threading.Thread(target=read_events, daemon=True)
    try:
        while True:
            line = watch.stderr.readline()
            if not line:
                sys.exit("inotifywait ended before it watched the folder")
            if "Watches established" in line:
                break
        reader.start()
        run()
        outside = os.path.join(os.path.dirname(folder), os.path.basename(folder) + ".landed-end")
        with open(outside, "w"):
            pass
        os.rename(outside, marker)
        # Only bounds a watcher that hangs: the marker comes as soon as
        # inotifywait reads its queue.
        if not seen_marker.wait(120):
            sys.exit("inotifywait did not report the end marker within 120 s")
    finally:
        watch.terminate()
        watch.wait(30)
    if os.path.exists(marker):
        os.unlink(marker)
    return [os.path.relpath(p, folder) for p in lines if p]


def dev_json(*args):
    run = subprocess.run([dev, "sync-commands", *args], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"torvane-dev sync-commands {args[0]} failed: {run.stderr}")
    return json.loads(run.stdout)


problems = []
work = tempfile.mkdtemp(dir=os.getcwd())
try:
    labels = os.path.join(work, "labels")
    os.makedirs(labels)
    got = landed_files(labels, lambda: problems.extend(
        [] if dev_json("take-labels", labels, "S", "100", "50") is None else ["take-labels failed"]))
    if got != ["stock.json", "sync.json"]:
        problems.append(f"sync_take_labels landed {got}, not stock.json then sync.json")

    pulled = os.path.join(work, "pulled")
    os.makedirs(os.path.join(pulled, "presets"))
    page = dev_json("seed", pulled)
    page_file = os.path.join(work, "page.json")
    with open(page_file, "w", encoding="utf-8") as f:
        json.dump(page, f)
    answers = []
    got = landed_files(pulled, lambda: answers.append(dev_json("apply", pulled, page_file)))
    if answers != [{"stock": True, "presets": True, "costs": True, "machines": False}]:
        problems.append(f"sync_apply answered {answers}")
    want = ["stock.json", "presets/mild-6.json", "presets/old-6.json.bak", "costs.json", "sync.json"]
    if got != want:
        problems.append(f"sync_apply landed {got}, not {want}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for p in problems:
    print(p)
sys.exit(1 if problems else 0)

#!/usr/bin/python3
"""Runs programs the generate driver writes for built-in machines on
LinuxCNC's own simulated machine, headless: the torch posts (THC words, a
program height post with a probe, generic plasma, waterjet and laser, the
bevel head on an A axis) and one router. Each machine's ini puts the soft
limits at the machine's bed (X and Y), a probe input trips below a machine
Z, and the display is a small program on LinuxCNC's Python module that homes,
runs the program and reports. Each program must run to its end with no
error and leave no offset in force (the G92 offsets zero). Words LinuxCNC
doesn't know are mapped for this judge only: the THC words dropped, G31 read
as G38.2, a laser dwell in milliseconds given in seconds, the bevel
controller's own M codes dropped. LinuxCNC runs one machine at a time, so the
programs run one after another. Usage: gcode_linuxcnc_sim.py TORVANE_DEV
SOURCE_DIR. Skipped (77) when LinuxCNC or its Python module is missing."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
from check_support import DevSession, report  # noqa: E402
from generate_rs274 import copy, part, rect_verts  # noqa: E402

PYTHON = "/usr/bin/python3"
BED = (1500.0, 3000.0)

DISPLAY = r'''#!/usr/bin/python3
import json, os, time
import linuxcnc
s = linuxcnc.stat(); c = linuxcnc.command(); e = linuxcnc.error_channel()
res = {"errors": [], "done": False}
def wait(cond, secs):
    end = time.monotonic() + secs
    while time.monotonic() < end:
        s.poll()
        err = e.poll()
        if err and err[0] in (linuxcnc.OPERATOR_ERROR, linuxcnc.NML_ERROR):
            res["errors"].append(err[1])
        if cond():
            return True
        time.sleep(0.01)
    return False
try:
    c.state(linuxcnc.STATE_ESTOP_RESET); c.wait_complete()
    c.state(linuxcnc.STATE_ON); c.wait_complete()
    c.mode(linuxcnc.MODE_MANUAL); c.wait_complete()
    c.teleop_enable(0); c.wait_complete()
    c.home(-1); c.wait_complete()
    wait(lambda: all(s.homed[i] for i in range(s.joints)), 30)
    c.teleop_enable(1); c.wait_complete()
    c.mode(linuxcnc.MODE_AUTO); c.wait_complete()
    c.program_open(os.environ["JUDGE_PROGRAM"]); c.wait_complete()
    c.feedrate(10)
    c.auto(linuxcnc.AUTO_RUN, 0)
    wait(lambda: s.interp_state != linuxcnc.INTERP_IDLE or res["errors"], 10)
    ended = wait(lambda: (s.interp_state == linuxcnc.INTERP_IDLE and s.queue == 0) or res["errors"], 900)
    s.poll()
    res["done"] = ended and not res["errors"]
    res["line"] = s.motion_line
    res["g92"] = list(s.g92_offset)
finally:
    with open(os.environ["JUDGE_RESULT"], "w") as f:
        json.dump(res, f)
    c.state(linuxcnc.STATE_ESTOP)
'''


def axis(name, joint, low, high, angular=False):
    kind = "ANGULAR" if angular else "LINEAR"
    return (f"[AXIS_{name}]\nMIN_LIMIT = {low}\nMAX_LIMIT = {high}\nMAX_VELOCITY = 2000\nMAX_ACCELERATION = 20000\n"
            f"[JOINT_{joint}]\nTYPE = {kind}\nMIN_LIMIT = {low}\nMAX_LIMIT = {high}\nMAX_VELOCITY = 2000\n"
            f"MAX_ACCELERATION = 20000\nHOME_SEQUENCE = 0\n")


def ini(folder, tilting, probing):
    coords = "XYZA" if tilting else "XYZ"
    text = (f"[EMC]\nVERSION = 1.1\nMACHINE = torvane-judge\n[DISPLAY]\nDISPLAY = {folder}/display.py\n"
            "MAX_FEED_OVERRIDE = 10\n[TASK]\nTASK = milltask\nCYCLE_TIME = 0.010\n"
            "[RS274NGC]\nPARAMETER_FILE = sim.var\n[EMCMOT]\nEMCMOT = motmod\nCOMM_TIMEOUT = 1.0\n"
            "SERVO_PERIOD = 1000000\n[EMCIO]\nEMCIO = io\nCYCLE_TIME = 0.100\nTOOL_TABLE = sim.tbl\n"
            "[HAL]\nHALFILE = LIB:basic_sim.tcl -no_use_hal_manualtoolchange\n"
            + ("HALFILE = probe.hal\n" if probing else "") +
            f"[TRAJ]\nCOORDINATES = {coords}\nLINEAR_UNITS = mm\nANGULAR_UNITS = degree\n"
            "DEFAULT_LINEAR_VELOCITY = 100\nMAX_LINEAR_VELOCITY = 2000\n"
            f"[KINS]\nKINEMATICS = trivkins coordinates={coords}\nJOINTS = {len(coords)}\n"
            + axis("X", 0, -0.001, BED[0] + 0.001) + axis("Y", 1, -0.001, BED[1] + 0.001)
            + axis("Z", 2, -200, 100) + (axis("A", 3, -50, 50, True) if tilting else ""))
    with open(os.path.join(folder, "sim.ini"), "w", encoding="utf-8") as f:
        f.write(text)
    # The plate, on a machine that probes: the probe input trips below
    # machine Z -2.
    with open(os.path.join(folder, "probe.hal"), "w", encoding="utf-8") as f:
        f.write("loadrt comp names=plate\naddf plate servo-thread\nsetp plate.in1 -2.0\n"
                "net J2:pos-fb => plate.in0\nnet plate-hit plate.out => motion.probe-input\n")
    with open(os.path.join(folder, "sim.tbl"), "w", encoding="utf-8") as f:
        f.write("T1 P1 D6.35 Z0 ;\n")
    open(os.path.join(folder, "sim.var"), "w").close()
    with open(os.path.join(folder, "display.py"), "w", encoding="utf-8") as f:
        f.write(DISPLAY)
    os.chmod(os.path.join(folder, "display.py"), 0o755)


DROPPED = re.compile(r"^\s*(H[01]|M36 T\d+|M29|M90|M75|M76)\s*$")


def for_linuxcnc(program, machine_id):
    """The program in LinuxCNC's words, for this judge only."""
    out = []
    for line in program.replace("\r", "").split("\n"):
        if DROPPED.match(line):
            continue
        line = re.sub(r"^G31 ", "G38.2 ", line)
        if machine_id == "generic-laser":
            line = re.sub(r"^G04 P(\d+)$", lambda m: f"G04 P{int(m.group(1)) / 1000:g}", line)
        out.append(line)
    return "\n".join(out)


def ready(machine):
    machine["bed_mm"] = {"x": BED[0], "y": BED[1]}
    post = machine["post"]
    if post["heights"] == "Program":
        post["safe_height_mm"] = 15.0
        post["probe"] = {"feed_mm_min": 250.0, "depth_mm": 10.0, "switch_offset_mm": 1.5}
    if post.get("bevel"):
        post["bevel"]["positive_tilt"] = "Left"
    return machine


def jobs(root):
    lib = os.path.join(root, "core", "machine", "machine_library")
    presets = os.path.join(root, "core", "tests", "data", "presets")

    def load(*path):
        with open(os.path.join(*path), encoding="utf-8") as f:
            return json.load(f)

    plasma = load(presets, "plasma-6mm.json")
    plasma["bevel"] = []
    sample = {"plasma": plasma, "waterjet": load(presets, "waterjet-20mm.json"),
              "laser": load(presets, "laser-2mm.json"), "mill": load(presets, "mill-18mm.json")}
    out = []
    for machine_id, preset in [("langmuir-firecontrol", "plasma"), ("mach3-plasma", "plasma"),
                               ("grbl-plasma", "plasma"), ("generic-plasma", "plasma"),
                               ("generic-waterjet", "waterjet"), ("generic-laser", "laser"),
                               ("linuxcnc-mill", "mill")]:
        out.append((machine_id, {"sample": True, "machine": ready(load(lib, machine_id + ".json")),
                                 "preset": sample[preset]}, False))
    beveled = load(presets, "plasma-6mm.json")
    square = part(1, "square", rect_verts(0, 0, 80, 60))
    square["bevels"] = [{"contour": 0, "segment": None, "bevel": {"V": {"angle_deg": 30.0}}}]
    out.append(("hypertherm-phoenix-bevel",
                {"name": "bevel sheet", "machine": ready(load(lib, "hypertherm-phoenix-bevel.json")),
                 "preset": beveled, "parts": [square], "instances": [copy(1, square, (100, 100))],
                 "sheet": {"w_mm": 600.0, "l_mm": 600.0, "label": None}}, True))
    return out


def run_sim(folder, program):
    env = dict(os.environ, JUDGE_PROGRAM=program, JUDGE_RESULT=os.path.join(folder, "result.json"))
    if os.geteuid() == 0:
        env["RTAPI_UID"] = str(int(subprocess.check_output(["id", "-u", "nobody"], text=True)))
        env["RTAPI_FIFO_PATH"] = os.path.join(folder, "rtapi.fifo")
    r = subprocess.run(["timeout", "-k", "10", "600", "linuxcnc", "sim.ini"], cwd=folder, env=env,
                       capture_output=True, text=True)
    try:
        with open(env["JUDGE_RESULT"], encoding="utf-8") as f:
            return json.load(f), r
    except (OSError, ValueError):
        return None, r


def main():
    dev, root = sys.argv[1], sys.argv[2]
    if shutil.which("linuxcnc") is None or subprocess.run([PYTHON, "-c", "import linuxcnc"],
                                                          capture_output=True).returncode != 0:
        print("skipped: LinuxCNC (linuxcnc and its Python module) is not installed")
        return 77
    failures = []
    work = tempfile.mkdtemp(prefix="gcode_linuxcnc_sim_")
    os.chmod(work, 0o755)
    try:
        with DevSession(dev) as session:
            for machine_id, job, tilting in jobs(root):
                r = session.run(["generate", "run", "-"], json.dumps(job))
                answer = json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else {"error": r.stderr}
                if not answer.get("gcode"):
                    failures.append(f"{machine_id}: no program: {answer.get('error') or answer.get('issues')}")
                    continue
                folder = os.path.join(work, machine_id)
                os.makedirs(folder)
                os.chmod(folder, 0o777)
                ini(folder, tilting, job["machine"]["post"]["heights"] == "Program")
                program = os.path.join(folder, "program.ngc")
                with open(program, "w", encoding="utf-8") as f:
                    f.write(for_linuxcnc(answer["gcode"], machine_id))
                result, run = run_sim(folder, program)
                if result is None:
                    failures.append(f"{machine_id}: LinuxCNC didn't run it (exit {run.returncode}): "
                                    f"{run.stdout[-400:]} {run.stderr[-400:]}")
                elif not result["done"]:
                    failures.append(f"{machine_id}: stopped at line {result.get('line')}: {result['errors']}")
                elif any(abs(v) > 1e-9 for v in result["g92"]):
                    failures.append(f"{machine_id}: an offset stays in force after the program: G92 "
                                    f"{result['g92']}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f"{len(jobs(root))} programs run on LinuxCNC's simulated machine")


if __name__ == "__main__":
    sys.exit(main())

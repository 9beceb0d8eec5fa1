#!/usr/bin/python3
"""The SheetCAM post fixtures against Lua 5.4 itself: every .scpost fixture
under setup/tests/data and app/tests/data must pass `luac5.4 -p` (so the
fixtures are real Lua), and every handler that our reader follows without a problem (no loops, only
`scale == metric` tests) is run by lua5.4 against a stub `post` table that
records Text, ModalText, ModalNumber, NonModalNumber, Number and Eol, with
sentinel values standing for the variables that have placeholders, in
millimetre and in inch mode: the recorded text and its post lines must equal
`torvane-dev scpost-eval`'s. The post is run here only as a test oracle.
Usage: scpost_lua.py TORVANE_DEV SOURCE_ROOT"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import end_fixture_check  # noqa: E402

dev, root = sys.argv[1], sys.argv[2]
for tool in ("luac5.4", "lua5.4"):
    if shutil.which(tool) is None:
        print(f"{tool} missing: skipped")
        sys.exit(77)

MARK = "\x01"
# The White_Space property, as the reader trims lines.
WHITE = "".join(map(chr, [*range(9, 14), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                          0x2028, 0x2029, 0x202F, 0x205F, 0x3000]))

RUNNER = r'''
local path, mode = arg[1], arg[2]
local MARK = "\1"
local out = {}
local function ends_mark() return #out > 0 and out[#out]:sub(-1) == MARK end
local function put(s) out[#out + 1] = s end
local function mark() if not ends_mark() then put(MARK) end end
local Value = {}
local function value(ph, name) return setmetatable({ph = ph, name = name}, Value) end
local function isv(x) return getmetatable(x) == Value end
local markv = value(nil, nil)
local metric = 1
local scale = (mode == "mm") and metric or 1 / 25.4
local function parts(x)
  if type(x) == "string" then return {x} end
  if isv(x) and x.parts then return x.parts end
  return {MARK}
end
Value.__mul = function(a, b)
  if isv(a) and a.ph and b == scale and not isv(b) then return a end
  if isv(a) and a.name == "pierceDelay" and b == 1000 then return value("{pierce_delay_ms}", nil) end
  return markv
end
local function arith() return markv end
Value.__add, Value.__sub, Value.__div, Value.__mod, Value.__pow, Value.__unm = arith, arith, arith, arith, arith, arith
Value.__concat = function(a, b)
  local p = {}
  for _, x in ipairs(parts(a)) do p[#p + 1] = x end
  for _, x in ipairs(parts(b)) do p[#p + 1] = x end
  local v = value(nil, nil); v.parts = p; return v
end
Value.__lt = function() error("a test on a value") end
Value.__le = Value.__lt
local function text(...)
  for i = 1, select("#", ...) do
    local a = select(i, ...)
    for _, p in ipairs(parts(a)) do
      if p == MARK then mark() else put(p) end
    end
  end
end
local function number_value(args, from)
  for i = from, args.n do
    if type(args[i]) ~= "string" then
      local v = args[i]
      if isv(v) and v.ph and not v.parts then put(v.ph) else put(MARK) end
      return
    end
  end
  put(MARK)
end
local calls = {
  Text = text, ModalText = text,
  Eol = function() put("\n") end,
  ModalNumber = function(...)
    local args = table.pack(...)
    if type(args[1]) == "string" then put(args[1]) end
    number_value(args, 1)
  end,
  Number = function(...) number_value(table.pack(...), 1) end,
}
calls.NonModalNumber = calls.ModalNumber
local post = setmetatable({}, {__index = function(_, k) return calls[k] or function() end end})
local placeholders = {safeZ = "{safe_height}", feedRate = "{feed}", cutHeight = "{cut_height}",
  plungeRate = "{plunge_feed}", pierceDelay = "{pierce_delay}", pierceHeight = "{pierce_height}"}
local env = setmetatable({post = post, scale = scale, metric = metric, ipairs = ipairs, pairs = pairs,
  tostring = tostring, string = string, math = math, table = table}, {__index = function(_, k)
    if placeholders[k] then return value(placeholders[k], k) end
    return markv
  end})
local chunk = assert(loadfile(path, "t", env))
chunk()
for i = 3, #arg do
  local f = rawget(env, arg[i])
  out = {}
  local status = "missing"
  if type(f) == "function" then
    local ok, err = pcall(f)
    status = ok and "ok" or ("error " .. tostring(err):gsub("\n", " "))
  end
  local t = table.concat(out)
  io.write(arg[i], "\t", status, "\t", (t:gsub(".", function(c) return string.format("%02x", c:byte()) end)), "\n")
end
'''


def handler_lines(text, name):
    lines, notes = [], []
    for piece in text.split("\n"):
        piece = piece.strip(WHITE)
        if not piece:
            continue
        if MARK in piece:
            notes.append(f"Left out a line {name} builds from values: {piece.replace(MARK, '#')}")
        else:
            lines.append(piece)
    return lines, notes


failures = []
compared = 0
fixtures = sorted(p for folder in ("setup", "app")
                  for p in glob.glob(os.path.join(root, folder, "tests/data/**/*.scpost"), recursive=True))
if not fixtures:
    failures.append("no .scpost fixtures")
with tempfile.TemporaryDirectory() as tmp:
    runner = os.path.join(tmp, "runner.lua")
    with open(runner, "w") as f:
        f.write(RUNNER)
    for path in fixtures:
        name = os.path.relpath(path, root)
        p = subprocess.run(["luac5.4", "-p", "-o", os.devnull, path], capture_output=True, text=True)
        if p.returncode != 0:
            failures.append(f"{name}: luac5.4 -p: {p.stderr.strip()}")
            continue
        ours = subprocess.run([dev, "scpost-eval", path], capture_output=True, text=True, encoding="utf-8")
        if ours.returncode != 0:
            failures.append(f"{name}: torvane-dev scpost-eval failed: {ours.stderr}")
            continue
        handlers = {}
        for h in json.loads(ours.stdout)["handlers"]:
            handlers.setdefault(h["name"], h)
        for mode in ("mm", "inch"):
            wanted = [n for n, h in handlers.items() if n != "OnAbout" and not h[mode]["problems"]]
            if not wanted:
                continue
            run = subprocess.run(["lua5.4", runner, path, "mm" if mode == "mm" else "in", *wanted],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(f"{name} ({mode}): lua5.4 failed: {run.stderr.strip()}")
                continue
            for line in run.stdout.splitlines():
                hname, status, hexed = line.split("\t")
                if status == "missing":
                    continue  # a local function: listed by the reader, not reachable from outside
                if status != "ok":
                    failures.append(f"{name} {hname} ({mode}): Lua stopped: {status}")
                    continue
                lua_text = bytes.fromhex(hexed).decode("utf-8")
                mine = handlers[hname][mode]
                compared += 1
                if lua_text != mine["text"]:
                    failures.append(f"{name} {hname} ({mode}): Lua wrote {lua_text!r}, we read {mine['text']!r}")
                lines, notes = handler_lines(lua_text, hname)
                if lines != mine["lines"] or notes != mine["notes"]:
                    failures.append(f"{name} {hname} ({mode}): lines {lines} {notes}, ours {mine['lines']} {mine['notes']}")

sys.exit(end_fixture_check(failures, compared, "handler",
                           f"{len(fixtures)} fixtures are Lua; {compared} handler runs agree with Lua's"))

#!/usr/bin/python3
"""The native libraries of the notices (cmake/native_libraries.txt) are the
ones the built program really uses: every shared library the program needs
(readelf's NEEDED entries) belongs to a Debian package listed as "linked",
every "linked" package gives the program a library it needs, and every
"headers" package owns a header that the sources include. Also checks that
THIRD-PARTY-NOTICES.txt beside the program names every listed library and
carries the LGPL-2.1 text. The C and C++ runtimes of the toolchain are not
listed. Exit 77 without readelf or dpkg.

    native_libraries.py <torvane-dev> <source root>
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_support import built_program  # noqa: E402

# The compiler's own runtimes, which every C++ program needs.
TOOLCHAIN = {"libc6", "libstdc++6", "libgcc-s1"}


def listed(root):
    out = []
    with open(os.path.join(root, "cmake", "native_libraries.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|")]
            if len(fields) != 5 or fields[4] not in ("linked", "headers"):
                raise SystemExit("native_libraries.txt: a line needs five fields ending in linked or headers: %r" % line)
            out.append({"name": fields[0], "package": fields[3], "use": fields[4]})
    return out


def needed(program):
    text = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)


def package_of(path):
    """The Debian package owning a file, through its real path and the
    usr-merged form dpkg may have recorded instead."""
    real = os.path.realpath(path)
    for p in (path, real, re.sub(r"^/usr(/lib)", r"\1", real)):
        answer = subprocess.run(["dpkg", "-S", p], capture_output=True, text=True)
        if answer.returncode == 0:
            return answer.stdout.split(":")[0].strip()
    return None


def library_path(soname):
    """Where the dynamic linker finds soname: its 64-bit entry first."""
    text = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    found = []
    for line in text.splitlines():
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and m.group(1) == soname:
            found.append((0 if "x86-64" in m.group(2) else 1, m.group(3)))
    return min(found)[1] if found else None


def included_headers(root):
    """Every header name the sources include with angle brackets."""
    names = set()
    pattern = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".")) and d != "node_modules"]
        for f in files:
            if f.endswith((".cpp", ".hpp", ".h", ".cc")):
                with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as src:
                    names.update(pattern.findall(src.read()))
    return names


def headers_of(package):
    text = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout
    return {line[len("/usr/include/"):] for line in text.splitlines() if line.startswith("/usr/include/")}


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    torvane_dev, root = sys.argv[1], sys.argv[2]
    for tool in ("readelf", "dpkg"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 77
    program = built_program(torvane_dev, "app", "torvane")
    if program is None:
        return 1
    libraries = listed(root)
    faults = []

    linked = {lib["package"] for lib in libraries if lib["use"] == "linked"}
    used = set()
    for soname in needed(program):
        path = library_path(soname)
        package = package_of(path) if path else None
        if package is None:
            faults.append("the program needs %s, whose Debian package was not found" % soname)
            continue
        if package in TOOLCHAIN:
            continue
        used.add(package)
        if package not in linked:
            faults.append("the program needs %s (%s), which native_libraries.txt does not list as linked" % (soname, package))
    for lib in libraries:
        if lib["use"] == "linked" and lib["package"] not in used:
            faults.append("%s (%s) is listed as linked, but the program needs no library of it" % (lib["name"], lib["package"]))

    includes = included_headers(root)
    for lib in libraries:
        if lib["use"] != "headers":
            continue
        owned = headers_of(lib["package"])
        if not owned:
            faults.append("%s: the package %s is not installed or has no headers" % (lib["name"], lib["package"]))
        elif not any(h in owned for h in includes):
            faults.append("%s (%s) is listed as compiled in, but no source includes a header of it" % (lib["name"], lib["package"]))

    notices = os.path.join(os.path.dirname(program), "THIRD-PARTY-NOTICES.txt")
    if not os.path.exists(notices):
        faults.append("no THIRD-PARTY-NOTICES.txt beside the program (%s)" % notices)
    else:
        with open(notices, encoding="utf-8") as f:
            text = f.read()
        for lib in libraries:
            if "  %s " % lib["name"] not in text:
                faults.append("THIRD-PARTY-NOTICES.txt does not name %s" % lib["name"])
        if "GNU LESSER GENERAL PUBLIC LICENSE" not in text or "Version 2.1" not in text:
            faults.append("THIRD-PARTY-NOTICES.txt lacks the LGPL-2.1 text")

    for fault in faults:
        print(fault)
    print("%d native libraries listed, %d packages the program needs: %s" % (
        len(libraries), len(used), "ok" if not faults else "%d fault(s)" % len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

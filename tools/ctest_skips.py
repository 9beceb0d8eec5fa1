#!/usr/bin/python3
"""Reads the JUnit file of a CTest run and says which tests were skipped and
why (the last line the test printed). Under CI=true a skipped test is a
failure, since CI must run every check: exit 1, naming them; otherwise exit 0.
Usage: ctest_skips.py JUNIT.xml"""
import os
import sys
import xml.etree.ElementTree as ET


def skipped_tests(path):
    """(name, reason) of every test the run did not run."""
    out = []
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") != "notrun" and case.find("skipped") is None:
            continue
        text = (case.findtext("system-out") or "").strip()
        lines = [l.strip() for l in text.splitlines() if l.strip()]
        reason = lines[-1] if lines else (case.find("skipped").get("message", "") if case.find("skipped") is not None else "")
        out.append((case.get("name"), reason))
    return out


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    if not os.path.exists(sys.argv[1]):
        return 0
    skips = skipped_tests(sys.argv[1])
    if not skips:
        return 0
    in_ci = os.environ.get("CI", "").lower() == "true"
    print(f"{len(skips)} test(s) skipped{' (a failure under CI=true: CI must run every check)' if in_ci else ''}:")
    for name, reason in skips:
        print(f"  skipped: {name}: {reason}")
    return 1 if in_ci else 0


if __name__ == "__main__":
    sys.exit(main())

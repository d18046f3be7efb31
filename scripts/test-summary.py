#!/usr/bin/env python3
"""Sums up ctest's JUnit reports: the skipped tests, each with the reason it
printed, then one line "Total: N passed, N failed, N skipped".

A skipped test that gives no reason fails the summary (status 1): a test may
only skip when it truly cannot apply, and it has to say why.

Usage: test-summary.py LABEL=REPORT.xml [LABEL=REPORT.xml ...]
"""
import re
import sys
import xml.etree.ElementTree as ET

SKIPPED_AT = re.compile(r"^.*:\d+: Skipped$")


def reason(output):
    """The lines between gtest's "file:line: Skipped" and "[  SKIPPED ]"."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if SKIPPED_AT.match(line):
            said = []
            for more in lines[i + 1:]:
                if more.startswith("[  SKIPPED ]"):
                    break
                said.append(more.strip())
            return " ".join(s for s in said if s)
    return ""


def main(reports):
    passed = failed = 0
    skipped = []
    for report in reports:
        label, _, path = report.partition("=")
        for case in ET.parse(path).getroot().iter("testcase"):
            name = case.get("name")
            if case.find("skipped") is not None:
                out = case.find("system-out")
                skipped.append((label, name, reason(out.text if out is not None and out.text else "")))
            elif case.find("failure") is not None or case.get("status") != "run":
                failed += 1
            else:
                passed += 1
    unexplained = [s for s in skipped if not s[2]]
    print()
    print(f"Skipped tests: {len(skipped)}")
    for label, name, why in skipped:
        print(f"  [{label}] {name}: {why or 'NO REASON GIVEN'}")
    if unexplained:
        print(f"{len(unexplained)} skipped test(s) give no reason: a test skips only when it cannot apply, saying why")
    print(f"Total: {passed} passed, {failed} failed, {len(skipped)} skipped")
    return 1 if failed or unexplained else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

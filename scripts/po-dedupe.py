#!/usr/bin/env python3
"""Tidies catalogues after branches were merged as a union: splits entries that
lost the blank line between them and drops later entries whose msgctxt and
msgid repeat an earlier one (the first translation wins). Formatting of the
kept entries is left as it is."""
import sys


def entries(lines):
    entry, has_msgstr = [], False
    for line in lines:
        stripped = line.strip()
        if not stripped:
            if entry:
                yield entry
            entry, has_msgstr = [], False
            continue
        starts_new = stripped.startswith("#") or stripped.startswith("msgctxt") or stripped.startswith("msgid ")
        if starts_new and has_msgstr:
            yield entry
            entry, has_msgstr = [], False
        if stripped.startswith("msgstr"):
            has_msgstr = True
        entry.append(line.rstrip("\n"))
    if entry:
        yield entry


def key(entry):
    wanted, current = [], None
    for line in entry:
        s = line.strip()
        if s.startswith("#"):
            continue
        if s.startswith("msgstr"):
            break
        if s.startswith("msgctxt") or s.startswith("msgid"):
            current = s
            wanted.append(s)
        elif s.startswith('"') and current:
            wanted.append(s)
    return "\n".join(wanted)


for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        found = list(entries(f))
    seen, kept = set(), []
    for entry in found:
        k = key(entry)
        if k and k != 'msgid ""' and k in seen:
            print(f"{path}: dropped a second {k.splitlines()[0]}")
            continue
        seen.add(k)
        kept.append(entry)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n\n".join("\n".join(e) for e in kept) + "\n")

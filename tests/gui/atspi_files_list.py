#!/usr/bin/env python3
"""Reads the Files list of a running ruvix through the accessibility bus, as a
screen reader does. Run inside a private session bus (dbus-run-session).

    atspi_files_list.py RUVIX [--encode] [--menu] FILE...

Starts RUVIX with the files, finds its window, prints the list's column
headers and rows as JSON. With --encode it presses "Start Encoding" through
the bus and also prints every text each row showed until all rows are done
or failed. With --menu it then gives the list the keyboard, selects the first
row, presses Shift+F10 as a keyboard user does and prints the names of the
menu's entries that can be chosen."""
import json
import os
import subprocess
import sys
import time

import pyatspi


def find(root, test, depth=0):
    if root is None or depth > 40:
        return None
    try:
        if test(root):
            return root
        for i in range(root.childCount):
            found = find(root.getChildAtIndex(i), test, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def window_of(pid, limit):
    end = time.time() + limit
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    frame = find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "RUVIX")
                    if frame is not None:
                        return frame
            except Exception:
                pass
        time.sleep(0.2)
    return None


def rows_of(table):
    t = table.queryTable()
    rows = []
    for r in range(t.nRows):
        row = []
        for c in range(t.nColumns):
            cell = t.getAccessibleAt(r, c)
            cell.clear_cache()  # the text as it is now, not as first read
            row.append(cell.name)
        rows.append(row)
    return rows


def press(pid, name):
    """Presses a button of the window of pid. A button's action returns only
    when its handler does (a whole batch for "Start Encoding"), so this runs
    as a process of its own while the caller goes on reading."""
    frame = window_of(pid, 30)
    button = find(frame, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name)
    if button is None:
        return 1
    button.queryAction().doAction(0)
    return 0


def row_menu(pid, table):
    """The entries of the row menu that the keyboard opens, as the bus names them."""
    table.querySelection().selectChild(0)
    table.queryComponent().grabFocus()
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^RUVIX$"],
                             capture_output=True, text=True).stdout.split()
    if windows:
        subprocess.call(["xdotool", "windowfocus", "--sync", windows[0]])
    table.queryComponent().grabFocus()
    time.sleep(0.5)
    subprocess.call(["xdotool", "key", "shift+F10"])
    end = time.time() + 20
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                items = []

                def collect(node, depth=0):
                    if node is None or depth > 12:
                        return
                    if node.getRole() == pyatspi.ROLE_MENU_ITEM and node.getState().contains(pyatspi.STATE_SHOWING):
                        if node.getState().contains(pyatspi.STATE_SENSITIVE):
                            items.append(node.name)
                        return
                    for i in range(node.childCount):
                        collect(node.getChildAtIndex(i), depth + 1)

                for i in range(app.childCount):
                    window = app.getChildAtIndex(i)
                    if window is not None and window.getRole() != pyatspi.ROLE_FRAME:
                        collect(window)
                if items:
                    subprocess.call(["xdotool", "key", "Escape"])
                    return items
            except Exception:
                pass
        time.sleep(0.2)
    return []


def main():
    if sys.argv[1] == "--press":
        return press(int(sys.argv[2]), sys.argv[3])
    ruvix = sys.argv[1]
    args = sys.argv[2:]
    encode = "--encode" in args
    menu = "--menu" in args
    files = [a for a in args if a not in ("--encode", "--menu")]
    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    # A display that is still starting refuses the toolkit.
    for _ in range(50):
        if subprocess.call(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0:
            break
        time.sleep(0.2)
    proc = subprocess.Popen([ruvix] + files, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {}
    try:
        frame = window_of(proc.pid, 60)
        if frame is None:
            print(json.dumps({"error": "the window of ruvix is not on the accessibility bus"}))
            return 1
        table = find(frame, lambda a: a.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE))
        if table is None:
            print(json.dumps({"error": "no table in the window"}))
            return 1
        t = table.queryTable()
        result["name"] = table.name
        result["columns"] = [t.getColumnHeader(c).name if t.getColumnHeader(c) else "" for c in range(t.nColumns)]
        result["rows"] = rows_of(table)
        if encode:
            presser = subprocess.Popen([sys.executable, __file__, "--press", str(proc.pid), "Start Encoding"])
            seen = [[] for _ in result["rows"]]
            end = time.time() + 240
            while time.time() < end:
                # Only the status column, so each round is quick.
                statuses = []
                for r in range(len(seen)):
                    cell = t.getAccessibleAt(r, t.nColumns - 1)
                    cell.clear_cache()
                    statuses.append(cell.name)
                for i, status in enumerate(statuses):
                    if not seen[i] or seen[i][-1] != status:
                        seen[i].append(status)
                if all(s.startswith(("Done", "Failed")) for s in statuses):
                    break
                time.sleep(0.02)
            result["seen"] = seen
            result["final"] = rows_of(table)
            presser.wait(60)
        if menu:
            result["menu"] = row_menu(proc.pid, table)
        print(json.dumps(result))
        return 0
    finally:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()


sys.exit(main())

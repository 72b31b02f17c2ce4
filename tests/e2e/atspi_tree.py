"""The program's window as a screen reader reads it: through the AT-SPI registry, as a client such
as Orca does. Finds the program by its process id, checks every control's role, name, text,
actions and relations against a table, proves the tree is the running window's own (text typed
into the edit box is read back from it), and waits for the focus events that Tab and Shift+Tab
send. Every wait is bounded. Exit code 0 when all holds; otherwise each fault is printed.

Usage: atspi_tree.py PID   (DISPLAY and DBUS_SESSION_BUS_ADDRESS of the program's session)
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT_S = 20  # bound of every wait: generous, for a busy machine
MARKER = "a11y-probe.mp3"
R = pyatspi

# (role, name, text read through the Text interface or None, actions that must be offered).
# The picture's name is the program's own choice; any non-empty name and description will do.
EXPECTED = [
    (R.ROLE_LABEL, "音乐选择", "音乐选择", []),
    (R.ROLE_TEXT, "音乐选择", MARKER, []),
    (R.ROLE_PUSH_BUTTON, "打开", None, ["Press"]),
    (R.ROLE_PUSH_BUTTON, "播放", None, ["Press"]),
    (R.ROLE_PUSH_BUTTON, "暂停", None, ["Press"]),
    (R.ROLE_PUSH_BUTTON, "继续", None, ["Press"]),
    (R.ROLE_LABEL, "-Oravek", "-Oravek", []),
    (R.ROLE_ANIMATION, None, None, []),
]

faults = []


def fault(text):
    faults.append(text)


def describe(acc):
    return f"{acc.getRoleName()} '{acc.name}'"


def bounded(what, probe):
    """probe() until it gives something true, pumping AT-SPI events meanwhile; None after WAIT_S."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        got = probe()
        if got:
            return got
        # Events are delivered while the context runs; a one-shot timer ends a wait with none.
        fired = []
        timer = GLib.timeout_add(50, lambda: fired.append(True))
        context.iteration(True)
        if not fired:
            GLib.source_remove(timer)
    got = probe()
    if not got:
        fault(f"{what}: not within {WAIT_S} s")
    return got


def find_app(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def descendants(acc):
    for child in acc:
        if child is not None:
            yield child
            yield from descendants(child)


def text_of(acc):
    try:
        return acc.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def actions_of(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def targets(acc, relation):
    return [rel.getTarget(i) for rel in acc.getRelationSet() if rel.getRelationType() == relation
            for i in range(rel.getNTargets())]


def same(a, b):
    return a is not None and b is not None and (a.getRole(), a.name, a.getIndexInParent()) == (
        b.getRole(), b.name, b.getIndexInParent())


def main():
    pid = int(sys.argv[1])
    focused = []
    pyatspi.Registry.registerEventListener(
        lambda e: focused.append(e.source) if e.detail1 else None, "object:state-changed:focused")

    app = bounded(f"the program (pid {pid}) registered with the AT-SPI registry", lambda: find_app(pid))
    if app is None:
        return
    windows = [c for c in app if c is not None and c.getState().contains(R.STATE_SHOWING)]
    if len(windows) != 1:
        fault(f"the program shows {[describe(c) for c in windows]}, not one window")
        return
    if (windows[0].getRole(), windows[0].name) != (R.ROLE_FRAME, "Tunaro"):
        fault(f"the window is a {describe(windows[0])}, not a frame 'Tunaro'")
    controls = [c for c in descendants(windows[0]) if c.getState().contains(R.STATE_SHOWING)]

    # The tree is the running window's: what is typed into it is read back from it.
    subprocess.run(["xdotool", "type", "--delay", "5", MARKER], check=True)

    found = {}
    for role, name, text, actions in EXPECTED:
        matches = [c for c in controls if c.getRole() == role and (name is None or c.name == name)]
        what = f"{pyatspi.Atspi.Role(role).value_nick} '{name or '(any)'}'"
        if len(matches) != 1:
            fault(f"{what}: {len(matches)} shown, expected one (shown: {[describe(c) for c in controls]})")
            continue
        acc = found[(role, name)] = matches[0]
        if not acc.name:
            fault(f"{what}: no name")
        if text is not None:
            got = bounded(f"{what}: text '{text}'", lambda: text_of(acc) == text)
            if not got:
                fault(f"{what}: text '{text_of(acc)}', expected '{text}'")
        missing = set(actions) - set(actions_of(acc))
        if missing:
            fault(f"{what}: lacks the actions {sorted(missing)} (has {actions_of(acc)})")
    picture = found.get((R.ROLE_ANIMATION, None))
    if picture is not None and not picture.description:
        fault("the picture has no description")
    if len(controls) != len(EXPECTED):
        fault(f"shown: {[describe(c) for c in controls]}, expected {len(EXPECTED)} controls")

    label, box = found.get((R.ROLE_LABEL, "音乐选择")), found.get((R.ROLE_TEXT, "音乐选择"))
    if label and box:
        if not any(same(t, label) for t in targets(box, R.RELATION_LABELLED_BY)):
            fault(f"the edit box is not labelled by {describe(label)}")
        if not any(same(t, box) for t in targets(label, R.RELATION_LABEL_FOR)):
            fault(f"{describe(label)} is not the label for the edit box")

    # Focus moves as the keys move it, and each move is told.
    for keys, (role, name) in (("Tab", (R.ROLE_PUSH_BUTTON, "打开")), ("shift+Tab", (R.ROLE_TEXT, "音乐选择"))):
        focused.clear()
        subprocess.run(["xdotool", "key", keys], check=True)
        if not bounded(f"a focus event for {name} after {keys}",
                       lambda: any((s.getRole(), s.name) == (role, name) for s in focused)):
            fault(f"focus events after {keys}: {[describe(s) for s in focused]}")


if __name__ == "__main__":
    main()
    for line in faults:
        print("FAIL:", line)
    sys.exit(1 if faults else 0)

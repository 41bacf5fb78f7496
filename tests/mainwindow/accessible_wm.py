#!/usr/bin/python3
"""What a screen reader reads of the program, and the program run from the
keyboard alone, under a real window manager with real input.

The program runs with accessibility on against the accessibility bus started
here; the tree is read with pyatspi as a screen reader reads it. Run it on a
session bus of its own, on a display with a window manager:
    on_openbox.sh dbus-run-session -- accessible_wm.py EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

exe = sys.argv[1]
failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def wait_for(probe, limit=10.0):
    """Polls until probe() gives something true; None after `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        try:
            value = probe()
        except Exception:  # an object that went away while it was read
            value = None
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(0.05)


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


# --- A book of three entries -------------------------------------------------
def record(*fields):
    fields = list(fields) + [""] * (13 - len(fields))
    out = b""
    for f in fields:
        data = f.encode("cp1252")
        out += len(data).to_bytes(2, "little") + data
    return out


work = tempfile.mkdtemp()
procs = []


def cleanup():
    # Ended, not killed: the bus launcher takes its bus down with it.
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    shutil.rmtree(work, ignore_errors=True)


book = os.path.join(work, "quintabl.dat")
with open(book, "wb") as f:
    f.write(record("Bioisal", "Anna", "B", "12 Main Street", "Flat 4", "Boston", "MA",
                   "02101", "(555)1234", "(617)555-0102", "(617)555-0199",
                   "anna@example.com", "Met at the fair"))
    f.write(record("Brandt", "Carl", "", "", "", "Chicago", "IL", "", "(312)555-0000"))
    f.write(record("Adler", "Eva"))
program = os.path.join(work, "quintabell")
shutil.copy(exe, program)

def bus_is_up():
    return subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
        capture_output=True, text=True).stdout.split()[-1:] == ["true"]


try:
    # The accessibility bus first: pyatspi would otherwise have the session
    # bus start one as it is imported.
    procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    if not wait_for(bus_is_up, 20):
        print("FAIL: the accessibility bus did not start")
        sys.exit(1)
    import pyatspi

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    procs.append(subprocess.Popen([program, work + "/"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL))

    # --- The tree ---------------------------------------------------------------
    def main_frame():
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != "quintabell":
                continue
            for w in app:
                if w is not None and w.getRoleName() == "frame" and w.name == "Quintabell":
                    # Built once its menus are there.
                    if find(w, "menu item", "About Quintabell"):
                        return w
        return None

    def walk(node):
        yield node
        for child in node:
            if child is not None:
                yield from walk(child)

    def find(root, role, name=None):
        for node in walk(root):
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        return None

    def children(node):
        return [(c.getRoleName(), c.name) for c in node if c is not None]

    def has(node, state):
        return node.getState().contains(state)

    def text_of(node):
        return node.queryText().getText(0, -1)

    frame = wait_for(main_frame, 20)
    if frame is None:
        print("FAIL: the main window's tree did not come up on the accessibility bus")
        sys.exit(1)

    tips = ["Create a new entry", "Open the displayed entry for editing", "Print entries",
            "Find specific entries", "Copy the displayed entry in to the Windows clipboard",
            "Delete displayed entry"]
    tabs = [chr(65 + i) for i in range(26)] + ["Others", "Found"]
    # Each container a user meets, with what it holds in order. The banner
    # and the panels painted on the card are groupings, which AT-SPI calls
    # panels.
    table = [
        ("tool bar", "Toolbar", [("push button", t) for t in tips] + [("status bar", "")]),
        ("page tab list", "Letter tabs", [("page tab", t) for t in tabs]),
        ("panel", "Name", [("label", n) for n in ("Last name", "First name", "Middle initial")]),
        ("panel", "Address",
         [("label", n) for n in ("Address 1", "Address 2", "City", "State", "Zip code")]),
        ("panel", "Telephones",
         [("label", n) for n in ("Tel1", "Tel1", "Tel2", "Tel2", "Fax/Beep", "Fax/Beep",
                                 "E-Mail", "E-Mail")]),
        ("panel", "Comments", [("text", "Comments")]),
        ("panel", "Card", [("panel", "Name"), ("panel", "Address"), ("panel", "Telephones"),
                           ("label", ""), ("panel", "Comments")]),
    ]
    for role, name, expected in table:
        node = find(frame, role, name)
        if node is None:
            fail(f"no {role} named {name!r}")
        elif children(node) != expected:
            fail(f"{role} {name!r} holds {children(node)}, expected {expected}")

    def no_pictures_or_unnamed(root, where):
        for node in walk(root):
            role = node.getRoleName()
            if role in ("image", "icon"):
                fail(f"{where}: a picture is in the tree ({node.name!r})")
            if role in ("push button", "page tab", "check box", "radio button", "text",
                        "page tab list", "tool bar") and not node.name:
                fail(f"{where}: a {role} without a name")

    no_pictures_or_unnamed(frame, "main window")

    def tool(name):
        return find(frame, "push button", name)

    for tip in tips:
        needs_entry = tip in (tips[1], tips[4], tips[5])
        if tool(tip) is None:
            continue  # told above
        if has(tool(tip), pyatspi.STATE_ENABLED) == needs_entry:
            fail(f"with no entry shown, {tip!r} is {'enabled' if needs_entry else 'disabled'}")

    def selected_tabs():
        row = find(frame, "page tab list", "Letter tabs")
        if row is None:
            return ["(no row of tabs)"]
        return [t.name for t in row if t is not None and has(t, pyatspi.STATE_SELECTED)]

    def expect_selected(names, when):
        if wait_for(lambda: selected_tabs() == names, 5) is None:
            fail(f"{when}: selected tabs {selected_tabs()}, expected {names}")
            return False
        return True

    expect_selected([], "at start")

    def focused_entry_field():
        field = find(frame, "text", "Entries")
        return field is not None and has(field, pyatspi.STATE_FOCUSED)

    def click(node):
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                       check=True)

    # --- Every tab from the keyboard, round the row -----------------------------
    win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quintabell$"],
                         capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=True)
    key("ctrl+Prior")
    expect_selected(["Found"], "Ctrl+PageUp with no tab open")
    for i in range(28):
        key("ctrl+Next")
        if not expect_selected([tabs[i]], f"Ctrl+PageDown to tab {tabs[i]}"):
            break
        if not wait_for(focused_entry_field, 5):
            fail(f"after Ctrl+PageDown to tab {tabs[i]} the list does not have the focus")
    key("ctrl+Prior")
    expect_selected(["Others"], "Ctrl+PageUp from Found")

    # --- A click, then the keys --------------------------------------------------
    if find(frame, "page tab", "B") is None:
        print("FAIL: no tab to go on with")
        sys.exit(1)
    click(find(frame, "page tab", "B"))
    expect_selected(["B"], "a click on tab B")
    if not wait_for(focused_entry_field, 5):
        fail("after a click on tab B the list does not have the focus")
    key("ctrl+Next")
    expect_selected(["C"], "Ctrl+PageDown from B")
    key("ctrl+Prior")
    expect_selected(["B"], "Ctrl+PageUp from C")
    click(find(frame, "page tab", "B"))
    expect_selected([], "a click on the open tab")
    key("ctrl+Next")
    expect_selected(["A"], "Ctrl+PageDown with no tab open")
    key("ctrl+Prior")
    expect_selected(["Found"], "Ctrl+PageUp from A")
    key("ctrl+Next")
    expect_selected(["A"], "Ctrl+PageDown from Found")
    key("ctrl+Next")
    expect_selected(["B"], "Ctrl+PageDown from A")

    # --- The card after a line is chosen -----------------------------------------
    key("Down")
    card = {
        "Last name": "Bioisal", "First name": "Anna", "Middle initial": "B",
        "Address 1": "12 Main Street", "Address 2": "Flat 4", "City": "Boston", "State": "MA",
        "Zip code": "02101",
    }

    def card_texts():
        return {name: text_of(find(frame, "label", name)) for name in card}

    if wait_for(lambda: card_texts() == card, 5) is None:
        fail(f"the card reads {card_texts()}, expected {card}")
    phones = find(frame, "panel", "Telephones")
    got = [(c.name, text_of(c)) for c in phones]
    want = [("Tel1", "Tel1"), ("Tel1", "(555)1234"), ("Tel2", "Tel2"), ("Tel2", "(617)555-0102"),
            ("Fax/Beep", "Fax/Beep"), ("Fax/Beep", "(617)555-0199"), ("E-Mail", "E-Mail"),
            ("E-Mail", "anna@example.com")]
    if got != want:
        fail(f"the telephone panel reads {got}, expected {want}")
    for tip in tips:
        if tool(tip) is not None and not wait_for(lambda: has(tool(tip), pyatspi.STATE_ENABLED), 5):
            fail(f"with an entry shown, {tip!r} is disabled")
    if not focused_entry_field():
        fail("after a line was chosen the list does not have the focus")

    # --- The dialogs, from the keyboard alone -------------------------------------
    def active_window():
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != "quintabell":
                continue
            for w in app:
                if w is not None and has(w, pyatspi.STATE_ACTIVE):
                    return w
        return None

    def dialog(title):
        return wait_for(lambda: (lambda w: w if w is not None and w.name == title else None)(
            active_window()), 10)

    def message(*others):
        """The window that becomes active other than the main window and `others`."""
        def probe():
            w = active_window()
            if w is None or w.getRoleName() == "frame":
                return None
            return w if all(w != o for o in others) else None
        return wait_for(probe, 10)

    def focused_name(root):
        for node in walk(root):
            if has(node, pyatspi.STATE_FOCUSED):
                return node.name
        return None

    def tab_to(root, name):
        for _ in range(20):
            if focused_name(root) == name:
                return True
            key("Tab")
            wait_for(lambda: focused_name(root) is not None, 2)
        fail(f"Tab never reaches {name!r} in {root.name!r}")
        return False

    def key_binding(node):
        action = node.queryAction()
        return action.getKeyBinding(0) if action.nActions else ""

    def check_controls(root, expected):
        """expected: (role, name, access key or None) in the order they come."""
        found = [(n.getRoleName(), n.name) for n in walk(root)
                 if n.getRoleName() in ("push button", "check box", "radio button", "text")]
        for role, name, access in expected:
            if (role, name) not in found:
                fail(f"{root.name!r}: no {role} named {name!r} (it holds {found})")
                continue
            if access:
                node = find(root, role, name)
                if access.lower() not in key_binding(node).lower():
                    fail(f"{root.name!r}: {role} {name!r} has access key "
                         f"{key_binding(node)!r}, expected {access!r}")
        no_pictures_or_unnamed(root, root.name)

    def main_active():
        return wait_for(lambda: has(frame, pyatspi.STATE_ACTIVE), 10)

    def answer_messages_until_main_active():
        # Questions and notices are answered with their default button.
        for _ in range(5):
            if wait_for(lambda: has(frame, pyatspi.STATE_ACTIVE), 2):
                return True
            key("Return")
        return main_active()

    # New: Alt+F, N; the boxes typed into with Tab between them.
    key("alt+f", "n")
    editor = dialog("New Entry")
    if editor is None:
        fail("Alt+F N opened no editor")
    else:
        check_controls(editor, [
            ("text", "First Name", None), ("text", "Last Name", None), ("text", "MI", None),
            ("text", "Address", None), ("text", "Address, second line", None),
            ("text", "City", None), ("text", "State", None), ("text", "Zip Code", None),
            ("text", "Tel 1 area code", None), ("text", "Tel 1", None),
            ("text", "E-Mail", None), ("push button", "OK", None),
            ("push button", "Cancel", None), ("push button", "Comments...", None)])
        tab_to(editor, "First Name")
        type_text("Zoe")
        key("Tab")
        type_text("Zulu")
        key("Return")  # OK
        ask = message(editor)
        if ask is None:
            fail("OK in the editor asked nothing")
        key("y")  # add this new entry
        if message(editor, ask) is None:
            fail("no question whether to add another entry")
        key("n")
        if not main_active():
            fail("the main window is not active after the editor")
        if b"\x04\x00Zulu\x03\x00Zoe" not in open(book, "rb").read():
            fail("the new entry typed from the keyboard is not in the book")

    # Find: Alt+F, F; the text typed, Enter.
    key("alt+f", "f")
    finder = dialog("Find Entries")
    if finder is None:
        fail("Alt+F F opened no find dialog")
    else:
        check_controls(finder, [
            ("text", "Look for:", None), ("check box", "First Name", "Alt+F"),
            ("check box", "Last Name", "Alt+L"), ("check box", "Comments", "Alt+O"),
            ("push button", "Find", None), ("push button", "Cancel", None),
            ("push button", "All", None), ("push button", "Make Default", None)])
        tab_to(finder, "Look for:")
        type_text("Bioisal")
        key("Return")
        if not main_active():
            fail("the main window is not active after the find dialog")
        expect_selected(["Found"], "after a search")

    # Copy: a line chosen with the keys, Alt+E, C, Enter.
    key("Down")
    if not wait_for(lambda: text_of(find(frame, "label", "Last name")) == "Bioisal", 5):
        fail("the found entry is not on the card after Down")
    key("alt+e", "c")
    copier = dialog("Copy")
    if copier is None:
        fail("Alt+E C opened no copy dialog")
    else:
        check_controls(copier, [
            ("check box", "First Name", None), ("check box", "Last Name", None),
            ("radio button", "Word Processor letterhead", None),
            ("radio button", "Spreadsheet format", None), ("push button", "Copy", None),
            ("push button", "Cancel", None)])
        key("Return")
        if not main_active():
            fail("the main window is not active after the copy dialog")

        def clipboard():
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                  capture_output=True, text=True).stdout

        if not wait_for(lambda: "Bioisal" in clipboard(), 5):
            fail(f"the clipboard holds {clipboard()!r}, not the copied entry")

    # Print to the file: Alt+F, P; Tab to "Print to file", Space; Tab to
    # Print, Space; the list page's OK with Enter; the notice with Enter.
    key("alt+f", "p")
    printer = dialog("Print Options")
    print_file = os.path.join(work, "quintprn.txt")
    if printer is None:
        fail("Alt+F P opened no print dialog")
    else:
        check_controls(printer, [
            ("radio button", "Complete", None), ("radio button", "Current Tab", None),
            ("radio button", "Long view", None), ("radio button", "Short/list view", None),
            ("push button", "Print", None), ("push button", "Cancel", None),
            ("check box", "Print to file", None)])
        if tab_to(printer, "Print to file"):
            key("space")
            if tab_to(printer, "Print"):
                key("space")
                key("Return")  # the list page's OK
                answer_messages_until_main_active()
        if not wait_for(lambda: os.path.exists(print_file) and b"Bioisal" in
                        open(print_file, "rb").read(), 10):
            fail("printing to the file from the keyboard wrote no entries to quintprn.txt")
        if not main_active():
            fail("the main window is not active after printing")
finally:
    cleanup()

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("all checks passed")

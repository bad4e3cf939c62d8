#!/usr/bin/python3
"""End-to-end cases for brindlemark.exe under Wine.

Run by scripts/e2e, which builds, prepares the prefix, provides a display and a persistent
wineserver, and stops them afterwards. Each case works on its own copy of samples/ under
build/e2e-work/<case>/, so the repository never changes. Prints "PASS <case>" or
"FAIL <case>: <reason>" per case and last the line "N passed, M failed".
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

from winebed import (BOX_TITLE, PICKER_FILTER, PICKER_FLAGS, PICKER_TITLE, TITLE, Failure,
                     linuxpath, run_wine, wine_env, winpath)

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "windows"
WORK = ROOT / "build" / "e2e-work"
SAMPLES = ROOT / "samples"
PROGRAM = BUILD / "brindlemark.exe"
DRIVER = BUILD / "ui_driver.exe"
CAD = BUILD / "cad_standin.exe"
DOCSERVER = BUILD / "bm_docserver.dll"

TWIPS_PER_INCH = 1440
ROW_PITCH = 460
FIRST_ROW_TOP = 720
SET_BUTTON_TOP = 1200
CLIENT_WIDTH = 8490
CLIENT_HEIGHT = 1665
# Left of NumLabel, OrgFileBox, NewFileBox and BrowseButton in the window's design.
COLUMN_LEFTS = (10, 480, 3840, 7200)


def check(condition, reason):
    if not condition:
        raise Failure(reason)


def unescape(text):
    table = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}
    return re.sub(r"\\(.)", lambda m: table.get(m.group(1), m.group(0)), text)


def driver(*args):
    """Runs one ui_driver command; gives (exit code, stdout lines, stderr). Each command has
    time-outs of its own; the one here only guards against a driver that hangs."""
    rc, out, err = run_wine(DRIVER, *args)
    return rc, out.splitlines(), err


@dataclass
class Control:
    index: int
    cls: str
    ident: int
    x: int
    y: int
    w: int
    h: int
    visible: bool
    text: str

    def is_a(self, cls):
        return self.cls.lower() == cls.lower()


@dataclass
class Row:
    num: Control
    org: Control
    new: Control
    browse: Control

    def columns(self):
        return (("NumLabel", self.num), ("OrgFileBox", self.org), ("NewFileBox", self.new),
                ("BrowseButton", self.browse))


@dataclass
class Window:
    client_w: int
    client_h: int
    dpi: int
    controls: list

    def rows(self):
        shown = [c for c in self.controls if c.visible]
        edits = sorted((c for c in shown if c.is_a("Edit")), key=lambda c: (c.y, c.x))
        buttons = sorted((c for c in shown if c.is_a("Button") and c.text == "Pick New"),
                         key=lambda c: c.y)
        labels = sorted((c for c in shown if c.is_a("Static") and c.text.isdigit()),
                        key=lambda c: c.y)
        check(len(edits) == 2 * len(buttons) == 2 * len(labels),
              f"rows do not add up: {len(labels)} number labels, {len(edits)} boxes, "
              f"{len(buttons)} Pick New buttons")
        rows = []
        for i, (num, browse) in enumerate(zip(labels, buttons)):
            org, new = sorted(edits[2 * i:2 * i + 2], key=lambda c: c.x)
            rows.append(Row(num, org, new, browse))
        return rows

    def set_button(self):
        found = [c for c in self.controls if c.is_a("Button") and c.text == "Set And Close"]
        check(len(found) == 1, f"{len(found)} \"Set And Close\" buttons")
        return found[0]


def read_window():
    rc, out, err = driver("list", TITLE)
    check(rc == 0 and out, f"cannot read the window: {err}")
    head = out[0].split("\t")
    controls = []
    for line in out[1:]:
        f = line.split("\t", 10)
        controls.append(Control(int(f[1]), f[2], int(f[3]), int(f[4]), int(f[5]), int(f[6]),
                                int(f[7]), f[8] == "1", unescape(f[9] if len(f) > 9 else "")))
    return Window(int(head[3]), int(head[4]), int(head[5]), controls)


def wait_window(timeout_ms=20000):
    rc, _, err = driver("wait-window", TITLE, timeout_ms)
    check(rc == 0, f"the window did not appear: {err}")
    return read_window()


def message_box(timeout_ms=15000):
    """Text of the next "Brindlemark" message box, which is then dismissed."""
    rc, out, err = driver("msgbox", BOX_TITLE, timeout_ms)
    check(rc == 0 and out, f"no message box appeared: {err}")
    return unescape(out[0])


def no_message_box(for_ms):
    rc, out, _ = driver("no-msgbox", BOX_TITLE, for_ms)
    check(rc == 0, f"unexpected message box: {unescape(out[0]) if out else '?'}")


def reference_paths(document, text=None):
    """Full Linux paths of a document's references, as its JSON (the file's, or the text given)
    names them."""
    data = json.loads(Path(document).read_bytes() if text is None else text)
    paths = []
    for ref in data.get("references", []):
        p = ref["path"]
        full = linuxpath(p)
        if full is None:
            full = os.path.normpath(os.path.join(Path(document).parent, p.replace("\\", "/")))
        paths.append(full)
    return paths


def identity(document):
    try:
        return json.loads(Path(document).read_text(encoding="utf-8")).get("identity")
    except (OSError, ValueError):
        return None


class Case:
    """One case's work folder, the processes it started, and their clean-up."""

    def __init__(self, name):
        self.name = name
        self.dir = WORK / name
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.copytree(SAMPLES, self.dir)
        self.doc = self.dir / "Frame" / "Frame.iam"
        self.original = self.doc.read_bytes()
        self.processes = []

    def original_targets(self):
        return reference_paths(self.doc, self.original)

    def start(self, exe, *args, env=None):
        out = open(self.dir / f"{Path(exe).stem}.log", "ab")
        proc = subprocess.Popen(["wine", str(exe), *map(str, args)], stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env=wine_env(env))
        out.close()
        self.processes.append(proc)
        return proc

    def program(self, *args, env=None):
        return self.start(PROGRAM, *args, env=env)

    def open_document(self, env=None):
        """Starts the program on this case's document and waits for its window."""
        proc = self.program(winpath(self.doc), env=env)
        return proc, wait_window()

    def wait_exit(self, proc, timeout_s=20):
        """Waits for the program to end. A message box that holds it up fails the case at once,
        with the box's text."""
        end = time.monotonic() + timeout_s
        probe = time.monotonic() + 3
        while time.monotonic() < end:
            try:
                return proc.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
            if time.monotonic() > probe:
                probe = time.monotonic() + 2
                rc, out, _ = driver("no-msgbox", BOX_TITLE, 0)
                if rc != 0:
                    raise Failure("the program is held up by the message box "
                                  f"{unescape(out[0]) if out else '?'!r}")
        raise Failure(f"the program did not end within {timeout_s} s")

    def close(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.kill()
                proc.wait(timeout=10)


def rows_of(window):
    rows = window.rows()
    check(rows, "the window shows no rows")
    return rows


def set_new_target(row, path):
    """Replaces the text of a row's NewFileBox the way a user would: cleared, then typed."""
    for command in (("settext", TITLE, row.new.index, ""), ("type", TITLE, row.new.index, path)):
        rc, _, err = driver(*command)
        check(rc == 0, f"could not edit NewFileBox: {err}")


def click(caption_or_index):
    rc, _, err = driver("click", TITLE, caption_or_index)
    check(rc == 0, f"could not click {caption_or_index}: {err}")


def close_from_title_bar(case, proc):
    rc, _, err = driver("close", TITLE)
    check(rc == 0, f"could not close the window: {err}")
    case.wait_exit(proc)


def moved_targets(case):
    """(row index, moved file) for each reference whose file now lies in Moved/."""
    moved = case.dir / "Frame" / "Moved"
    found = []
    for i, path in enumerate(reference_paths(case.doc)):
        candidate = moved / Path(path).name
        if not os.path.exists(path) and candidate.exists():
            found.append((i, candidate))
    return found


def not_similar_part(case):
    """A part among the samples whose identity no reference of the document expects."""
    expected = {r["expects"] for r in json.loads(case.doc.read_text())["references"]}
    for part in sorted((case.dir / "Frame").rglob("*.ipt")):
        ident = identity(part)
        if ident is not None and ident not in expected:
            return part
    raise Failure("the samples hold no part that no reference expects")


def assert_rows_show_references(case, window):
    rows = rows_of(window)
    expected = [winpath(p) for p in reference_paths(case.doc)]
    check(len(rows) == len(expected), f"{len(rows)} rows for {len(expected)} references")
    for i, (row, path) in enumerate(zip(rows, expected), 1):
        check(row.num.text == str(i), f"row {i} is numbered {row.num.text!r}")
        check(row.org.text == path, f"OrgFileBox({i}) shows {row.org.text!r}, not {path!r}")
        check(row.new.text == path, f"NewFileBox({i}) shows {row.new.text!r}, not {path!r}")
    return rows


def assert_unchanged(case):
    check(case.doc.read_bytes() == case.original, "the document on disk changed")


def assert_targets(case, expected):
    """The saved document names exactly these targets (Linux paths), in order."""
    got = reference_paths(case.doc)
    want = [os.path.normpath(str(p)) for p in expected]
    for i, (g, w) in enumerate(zip(got, want), 1):
        check(g == w, f"reference {i} names {g}, not {w}")
    check(len(got) == len(want), f"the document has {len(got)} references, not {len(want)}")


# ---- the cases ----------------------------------------------------------------------------

def case_empty_command_line(case):
    proc = case.program()
    # Both watchers run alongside the program, which must end without showing anything.
    watchers = [subprocess.Popen(["wine", str(DRIVER), *a], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=wine_env())
                for a in (("wait-window", TITLE, "5000"), ("no-msgbox", BOX_TITLE, "5000"))]
    case.wait_exit(proc, timeout_s=10)
    window, box = (w.wait(timeout=30) for w in watchers)
    check(window == 1, "a window appeared")
    check(box == 0, "a message box appeared")


def regsvr32(*args):
    rc, _, _ = run_wine("regsvr32", "/s", *args, winpath(DOCSERVER))
    check(rc == 0, f"regsvr32 {' '.join(args)} failed")


def case_document_server_unregistered(case):
    # Without its stamp the next setup registers the server again, should this run be cut short.
    (Path(os.environ["WINEPREFIX"]) / ".bm-registered-bm_docserver.dll").unlink(missing_ok=True)
    regsvr32("/u")
    try:
        proc = case.program(winpath(case.doc))
        text = message_box()
        check(text == "Error opening document.", f"the message is {text!r}")
        no_message_box(1000)
        case.wait_exit(proc, timeout_s=10)
        rc, _, _ = driver("wait-window", TITLE, 0)
        check(rc == 1, "the window was shown")
        assert_unchanged(case)
    finally:
        regsvr32()


def case_happy_path(case):
    moved = moved_targets(case)
    check(len(moved) >= 2, f"the samples have {len(moved)} moved parts; two are needed")
    (typed_row, typed_file), (picked_row, picked_file) = moved[:2]
    script = case.dir / "picker-script.txt"
    script.write_text(winpath(picked_file) + "\n")
    proc, window = case.open_document(env={"BM_PICKER_SCRIPT": winpath(script)})
    rows = assert_rows_show_references(case, window)

    set_new_target(rows[typed_row], winpath(typed_file))
    click(rows[picked_row].browse.index)
    deadline = time.monotonic() + 10
    while read_window().rows()[picked_row].new.text != winpath(picked_file):
        check(time.monotonic() < deadline, "Pick New did not fill NewFileBox")
        time.sleep(0.2)
    after = read_window().rows()
    check(after[typed_row].new.text == winpath(typed_file),
          f"NewFileBox({typed_row + 1}) holds {after[typed_row].new.text!r}")

    click("Set And Close")
    case.wait_exit(proc)
    expected = case.original_targets()
    expected[typed_row], expected[picked_row] = typed_file, picked_file
    assert_targets(case, expected)
    picker_log = Path(str(script) + ".log")
    check(picker_log.exists(), "the picker stand-in wrote no log")
    got = picker_log.read_text(encoding="utf-8", errors="replace").splitlines()
    folder = rows[picked_row].org.text.rsplit("\\", 1)[0] + "\\"  # keeps its backslash
    want = "\t".join([f"Filter={PICKER_FILTER}", f"DialogTitle={PICKER_TITLE}",
                      f"Flags={PICKER_FLAGS}", f"InitDir={folder}", "ShowOpen"])
    check(got == [want], f"the picker received {got!r}, not {[want]!r}")


def case_not_similar_target(case):
    moved = moved_targets(case)
    wrong = not_similar_part(case)
    proc, window = case.open_document()
    rows = rows_of(window)
    check(len(rows) >= 2, "a second row is needed")
    set_new_target(rows[1], winpath(wrong))
    # Every other moved part gets its new place, so that row 2 is the only one to fail.
    others = [(r, f) for r, f in moved if r != 1]
    check(others, "no moved part outside row 2")
    for r, f in others:
        set_new_target(rows[r], winpath(f))
    click("Set And Close")
    text = message_box()
    lines = text.split("\r\n")
    check(len(lines) >= 3, f"the message has {len(lines)} lines: {text!r}")
    check(lines[0] == "Error: File 2 has not been changed:", f"first line {lines[0]!r}")
    check(lines[-1] == "File might not be a similiar part.", f"last line {lines[-1]!r}")
    check(all(lines[1:-1]), f"the description is empty: {text!r}")
    case.wait_exit(proc)
    expected = case.original_targets()
    for r, f in others:
        expected[r] = f
    assert_targets(case, expected)


def case_close_from_title_bar(case):
    proc, window = case.open_document()
    rows = rows_of(window)
    moved = moved_targets(case)
    if moved:  # an edit that must not reach the disk
        set_new_target(rows[moved[0][0]], winpath(moved[0][1]))
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def case_read_only_document(case):
    proc, window = case.open_document()
    rows = rows_of(window)
    # Every row re-points cleanly, so that the save is what fails.
    for r, f in moved_targets(case):
        set_new_target(rows[r], winpath(f))
    os.chmod(case.doc, 0o444)
    try:
        click("Set And Close")
        text = message_box()
        check(text.startswith("Error saving document."), f"the message is {text!r}")
        case.wait_exit(proc)
    finally:
        os.chmod(case.doc, 0o644)
    assert_unchanged(case)
    leftovers = [p.name for p in case.doc.parent.iterdir() if p.name.endswith(".tmp")]
    check(not leftovers, f"temporary files were left: {leftovers}")


def case_cad_hand_off(case):
    log = case.dir / "cad.log"
    cad = case.start(CAD, "--log", winpath(log), "--timeout-seconds", "60")
    rc, _, err = driver("wait-running", "Inventor.Application", 15000)
    check(rc == 0 and cad.poll() is None, f"the CAD stand-in is not running: {err}")
    proc, _ = case.open_document()
    close_from_title_bar(case, proc)
    run_wine(CAD, "--stop", timeout_s=30)
    try:
        cad.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the CAD stand-in did not stop")
    check(log.exists(), "the CAD stand-in wrote no log")
    lines = log.read_text(encoding="utf-8", errors="replace").splitlines()
    want = f"Open\t{winpath(case.doc)}\tTrue"
    check(want in lines, f"the CAD stand-in logged {lines!r}, not {want!r}")


def set_dpi(dpi):
    """The prefix's DPI for the programs started from now on; None restores the default. A
    program reads it when it starts."""
    key = r"HKCU\Control Panel\Desktop"
    command = (["reg", "delete", key, "/v", "LogPixels", "/f"] if dpi is None else
               ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    rc, _, _ = run_wine(*command)
    check(dpi is None or rc == 0, f"could not set the DPI to {dpi}")


def case_row_positions(case, dpi=None):
    """Rows in twips, converted back from pixels at the window's DPI (the prefix's default, or
    the one given)."""
    if dpi is None:
        check_row_positions(case, None)
        return
    set_dpi(dpi)
    try:
        check_row_positions(case, dpi)
    finally:
        set_dpi(None)


def check_row_positions(case, dpi):
    proc, window = case.open_document()
    rows = rows_of(window)
    check(len(rows) >= 3, f"three rows are needed, the sample gives {len(rows)}")
    check(dpi is None or window.dpi == dpi, f"the window has {window.dpi} dpi, not {dpi}")
    pixel = TWIPS_PER_INCH / window.dpi

    def twips(px):
        return px * TWIPS_PER_INCH / window.dpi

    for i, row in enumerate(rows):
        want_top = FIRST_ROW_TOP + ROW_PITCH * i
        for (name, control), (_, first), want_left in zip(row.columns(), rows[0].columns(),
                                                          COLUMN_LEFTS):
            where = f"{name}({i + 1}) at {window.dpi} dpi"
            check(abs(twips(control.y) - want_top) <= pixel,
                  f"{where}: Top is {twips(control.y):.0f} twips, not {want_top}")
            check(abs(twips(control.x) - want_left) <= pixel,
                  f"{where}: Left is {twips(control.x):.0f} twips, not {want_left}")
            check(control.x == first.x, f"{where} is not in line with row 1")
    grown = ROW_PITCH * (len(rows) - 1)
    button = window.set_button()
    check(abs(twips(button.y) - (SET_BUTTON_TOP + grown)) <= pixel,
          f"SetButton Top is {twips(button.y):.0f} twips, not {SET_BUTTON_TOP + grown}")
    for what, got, want in (("width", window.client_w, CLIENT_WIDTH),
                            ("height", window.client_h, CLIENT_HEIGHT + grown)):
        check(abs(twips(got) - want) <= pixel,
              f"the client area's {what} is {twips(got):.0f} twips, not {want}")
    close_from_title_bar(case, proc)


def case_pick_new_dialog(case):
    proc, window = case.open_document()
    before = rows_of(window)[0].new.text
    click(rows_of(window)[0].browse.index)
    rc, _, err = driver("wait-window", PICKER_TITLE, 15000)
    check(rc == 0, f"no \"{PICKER_TITLE}\" dialog appeared: {err}")
    shot = WORK / "pick-new-dialog.png"
    time.sleep(0.5)  # the dialog lists the folder after it is shown
    subprocess.run(["import", "-window", "root", str(shot)], capture_output=True, timeout=30)
    check(shot.exists(), "no screenshot was taken")
    rc, out, err = driver("dialog", PICKER_TITLE, 5000)
    check(rc == 0, f"could not cancel the dialog: {err}")
    (case.dir / "dialog.txt").write_text("\n".join(out) + "\n", encoding="utf-8")
    no_message_box(500)
    after = read_window().rows()[0].new.text
    check(after == before, f"NewFileBox(1) changed from {before!r} to {after!r}")
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def case_idle_cpu(case):
    proc, _ = case.open_document()
    rc, out, err = driver("cputime", PROGRAM.name, 5)
    check(rc == 0 and out, f"cannot measure: {err}")
    print(f"  idle for 5 s: {out[0]}", flush=True)
    close_from_title_bar(case, proc)


def focused_index():
    rc, out, err = driver("focus", TITLE)
    check(rc == 0 and out, f"cannot read the focus: {err}")
    return int(out[0])


def wait_focus(control, name, timeout_s=5):
    deadline = time.monotonic() + timeout_s
    while (got := focused_index()) != control.index:
        check(time.monotonic() < deadline, f"the focus is on child {got}, not on {name}")
        time.sleep(0.1)


def press(control, key):
    rc, _, err = driver("key", TITLE, control.index, key)
    check(rc == 0, f"could not press {key}: {err}")


def case_keyboard(case):
    proc, window = case.open_document()
    rows = rows_of(window)
    # Tab walks each row's boxes and button in row order, reaches the commit button last and
    # comes back round to the first box, where the window starts.
    order = [(f"{name}({i})", c) for i, row in enumerate(rows, 1)
             for name, c in row.columns() if name != "NumLabel"]
    order.append(("SetButton", window.set_button()))
    wait_focus(order[0][1], order[0][0])
    for (_, current), (name, following) in zip(order, order[1:] + order[:1]):
        press(current, "TAB")
        wait_focus(following, name)
    # Enter presses no button and Esc does not close the window.
    for key in ("RETURN", "ESCAPE"):
        press(rows[0].new, key)
    no_message_box(1000)
    rc, _, _ = driver("wait-window", TITLE, 0)
    check(rc == 0 and proc.poll() is None, "Enter or Esc closed the window")
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def case_original_box_guard(case):
    proc, window = case.open_document()
    row = rows_of(window)[1]
    original = row.org.text
    rc, _, err = driver("type", TITLE, row.org.index, "x")
    check(rc == 0, f"could not type: {err}")
    rc, _, err = driver("settext", TITLE, row.org.index, "C:\\Elsewhere\\Other.ipt")
    check(rc == 0, f"could not set the text: {err}")
    rc, _, err = driver("type", TITLE, row.new.index, "x")
    check(rc == 0, f"could not type: {err}")
    after = read_window().rows()[1]
    check(after.org.text == original, f"OrgFileBox(2) was changed to {after.org.text!r}")
    # The caret stood after the path, so the typed character lands at the end.
    check(after.new.text == original + "x", f"NewFileBox(2) holds {after.new.text!r}")
    no_message_box(500)
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def case_reference_with_nul(case):
    """A reference whose path holds U+0000: its boxes keep the part before it, the guard settles,
    and the run ends normally."""
    data = json.loads(case.original)
    data["references"][1]["path"] = "Bra\u0000cket.ipt"
    case.doc.write_text(json.dumps(data), encoding="utf-8")
    case.original = case.doc.read_bytes()
    proc, window = case.open_document()
    rows = rows_of(window)
    held = winpath(case.doc.parent) + "\\Bra"
    check(rows[1].org.text == held and rows[1].new.text == held,
          f"row 2 shows {rows[1].org.text!r} and {rows[1].new.text!r}, not {held!r}")
    rc, _, err = driver("type", TITLE, rows[1].org.index, "x")
    check(rc == 0, f"could not type: {err}")
    after = read_window().rows()[1]
    check(after.org.text == held, f"OrgFileBox(2) was changed to {after.org.text!r}")
    no_message_box(500)
    close_from_title_bar(case, proc)
    check(proc.returncode == 0, f"exit code {proc.returncode}")
    assert_unchanged(case)


def expect_open_error(case, argument):
    proc = case.program(argument)
    text = message_box()
    check(text == "Error opening document.", f"the message is {text!r}")
    no_message_box(1000)
    case.wait_exit(proc, timeout_s=10)
    rc, _, _ = driver("wait-window", TITLE, 0)
    check(rc == 1, "the window was shown")


def case_folder_as_document(case):
    expect_open_error(case, winpath(case.doc.parent))


def case_file_not_a_document(case):
    notes = case.doc.parent / "Notes.ipt"
    notes.write_text("Bring the drawings to Friday's review.\n")
    expect_open_error(case, winpath(notes))
    check(notes.read_text() == "Bring the drawings to Friday's review.\n", "the file changed")


def case_missing_drive(case):
    expect_open_error(case, "Q:\\Designs\\Frame.iam")


def open_copy_at(case, folder):
    """Copies the sample assembly and its parts into folder and opens it there."""
    shutil.copytree(case.doc.parent, folder)
    doc = folder / case.doc.name
    proc = case.program(winpath(doc))
    wait_window()
    window = read_window()
    rows = rows_of(window)
    expected = [winpath(p) for p in reference_paths(doc)]
    check([r.org.text for r in rows] == expected, f"rows {[r.org.text for r in rows]}")
    check([r.new.text for r in rows] == expected, "the new-target boxes differ")
    label = [c for c in window.controls if c.is_a("Static") and c.y < rows[0].num.y and
             c.text not in ("Original Target", "New Target")]
    check(len(label) == 1, f"{len(label)} candidates for the file label")
    return proc, doc, label[0].text


def case_path_longer_than_260(case):
    folder = case.dir
    while len(winpath(folder)) < 280:
        folder = folder / "A deeply nested design folder"
    proc, doc, label = open_copy_at(case, folder)
    path = winpath(doc)
    check(len(path) > 260, f"the path has only {len(path)} characters")
    check(label == "..." + path[-67:], f"the file label shows {label!r}")
    before = doc.read_bytes()
    close_from_title_bar(case, proc)
    check(doc.read_bytes() == before, "the document changed")


def case_non_bmp_characters(case):
    proc, doc, label = open_copy_at(case, case.dir / "Frame \U0001F600 \U0001D11E")
    # Where the clone lives decides whether the label is shortened.
    path = winpath(doc)
    if len(path.encode("utf-16-le")) // 2 <= 70:
        check(label == path, f"the file label shows {label!r}")
    else:
        check(label.startswith("...") and label.endswith(doc.name), f"the label is {label!r}")
    close_from_title_bar(case, proc)


def case_missing_icon(case):
    # A copy of the program in a folder without its icon.
    lonely = case.dir / "NoIcon"
    lonely.mkdir()
    shutil.copy2(PROGRAM, lonely / PROGRAM.name)
    proc = case.start(lonely / PROGRAM.name, winpath(case.doc))
    text = message_box()
    want = "Error: Can't load the icon file " + winpath(lonely / "Velkmar.ico") + "\r\n"
    check(text.startswith(want), f"the message is {text!r}")
    check(len(text) > len(want), "the message gives no reason")
    rc = case.wait_exit(proc, timeout_s=10)
    check(rc == 1, f"exit code {rc}")
    rc, _, _ = driver("wait-window", TITLE, 0)
    check(rc == 1, "the window was shown")
    assert_unchanged(case)


CASES = [
    ("empty-command-line", case_empty_command_line),
    ("document-server-unregistered", case_document_server_unregistered),
    ("happy-path", case_happy_path),
    ("not-similar-target", case_not_similar_target),
    ("close-from-title-bar", case_close_from_title_bar),
    ("read-only-document", case_read_only_document),
    ("cad-hand-off", case_cad_hand_off),
    ("row-positions", case_row_positions),
    ("row-positions-144dpi", lambda case: case_row_positions(case, 144)),
    ("pick-new-dialog", case_pick_new_dialog),
    ("idle-cpu", case_idle_cpu),
    ("keyboard", case_keyboard),
    ("original-box-guard", case_original_box_guard),
    ("reference-with-nul", case_reference_with_nul),
    ("folder-as-document", case_folder_as_document),
    ("file-not-a-document", case_file_not_a_document),
    ("missing-drive", case_missing_drive),
    ("path-longer-than-260", case_path_longer_than_260),
    ("non-bmp-characters", case_non_bmp_characters),
    ("missing-icon", case_missing_icon),
]


def main(argv):
    wanted = argv[1:]
    unknown = [w for w in wanted if w not in dict(CASES)]
    if unknown:
        print(f"unknown case(s): {' '.join(unknown)}; known: {' '.join(n for n, _ in CASES)}")
        return 2
    missing = [p.name for p in (PROGRAM, DRIVER) if not p.exists()]
    passed = failed = 0
    started = time.monotonic()
    WORK.mkdir(parents=True, exist_ok=True)
    for name, run in CASES:
        if wanted and name not in wanted:
            continue
        case = None
        try:
            check(not missing, f"not built: {', '.join(missing)}")
            case = Case(name)
            run(case)
            passed += 1
            print(f"PASS {name}", flush=True)
        except Failure as e:
            failed += 1
            print(f"FAIL {name}: {e}", flush=True)
        except Exception as e:  # a fault of the runner itself still fails only this case
            failed += 1
            print(f"FAIL {name}: {type(e).__name__}: {e}", flush=True)
        finally:
            if case is not None:
                case.close()
    print(f"run time {time.monotonic() - started:.0f} s")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

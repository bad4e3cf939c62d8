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
                     linuxpath, private_profile, run_cases, run_wine, shoot_window, wine_env,
                     winpath)

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "windows"
WORK = ROOT / "build" / "e2e-work"
SAMPLES = ROOT / "samples"
# BM_PROGRAM_DIR runs the program from another folder, such as an unpacked release.
PROGRAM = Path(os.environ.get("BM_PROGRAM_DIR") or BUILD) / "brindlemark.exe"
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
WHEEL_NOTCH = 120
# Every wait is for a condition; these are the limits, generous for a loaded machine.
WAIT_S = 60
WAIT_MS = WAIT_S * 1000


def check(condition, reason):
    if not condition:
        raise Failure(reason)


def program_path(path):
    """How Windows names a program: C:\\... on the prefix's own drive, else its Linux path,
    which Wine maps to Z:."""
    drive_c = Path(os.environ.get("WINEPREFIX", "/nonexistent")).resolve() / "drive_c"
    try:
        return "C:\\" + str(Path(path).resolve().relative_to(drive_c)).replace("/", "\\")
    except ValueError:
        return str(path)


def unescape(text):
    table = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}
    return re.sub(r"\\(.)", lambda m: table.get(m.group(1), m.group(0)), text)


# The driver's commands that wait, and the place of their time-out (ms; seconds for cputime).
TIMED = {"wait-window": 2, "wait-gone": 2, "msgbox": 2, "no-msgbox": 2, "dialog": 2,
         "wait-running": 2, "settle": 2, "answer": 3, "dialog-answer": 3, "cputime": 2}


def driver(*args):
    """Runs one ui_driver command; gives (exit code, stdout lines, stderr). Each command has
    time-outs of its own (a window gets 30 s to answer each message); the one here only guards
    against a driver that hangs, beyond the command's own wait."""
    guard = 90
    if args[0] in TIMED and len(args) > TIMED[args[0]]:
        wait = int(args[TIMED[args[0]]])
        guard += wait if args[0] == "cputime" else wait // 1000
    rc, out, err = run_wine(DRIVER, *args, timeout_s=guard)
    if rc != 0 and not err:
        err = f"ui_driver {args[0]} ended with exit code {rc:#x} and no message"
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
    views: list  # (x, y, w, h) of each scrolling area, in the client area
    frame: tuple  # the window's outer rectangle and its monitor's work area, on the screen

    def inside_work_area(self):
        left, top, right, bottom, wl, wt, wr, wb = self.frame
        return wl <= left and wt <= top and right <= wr and bottom <= wb

    def seen(self, control):
        """Whether the whole control lies in the client area and, for a row, in the view."""
        if not control.visible or control.y < 0 or control.y + control.h > self.client_h:
            return False
        for x, y, w, h in self.views:
            if x <= control.x < x + w and y <= control.y + control.h // 2 < y + h:
                return y <= control.y and control.y + control.h <= y + h
        return True

    def row(self, number):
        """The realised row that shows reference `number`, or None."""
        for r in self.rows():
            if r.num.text == str(number):
                return r
        return None

    def clipped(self, control):
        """A row control scrolled out of its view (it may keep its native control a while)."""
        for x, y, w, h in self.views:
            if x <= control.x < x + w and not (control.y < y + h and control.y + control.h > y):
                return True
        return False

    def rows(self):
        shown = [c for c in self.controls if c.visible and not self.clipped(c)]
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
    check(rc == 0 and out, f"cannot read the window: {err or 'no output'}")
    head = out[0].split("\t")
    controls = []
    views = []
    frame = None
    for line in out[1:]:
        f = line.split("\t", 10)
        if f[0] == "view":
            views.append(tuple(int(v) for v in f[1:5]))
            continue
        if f[0] == "frame":
            frame = tuple(int(v) for v in f[1:9])
            continue
        controls.append(Control(int(f[1]), f[2], int(f[3]), int(f[4]), int(f[5]), int(f[6]),
                                int(f[7]), f[8] == "1", unescape(f[9] if len(f) > 9 else "")))
    return Window(int(head[3]), int(head[4]), int(head[5]), controls, views, frame)


def wait_window(timeout_ms=WAIT_MS):
    """Waits until the window is shown and answers, and reads it."""
    rc, _, err = driver("wait-window", TITLE, timeout_ms)
    check(rc == 0, f"the window did not appear: {err}")
    # The rows near the view are made by a message posted as the window shows: read the window
    # once they are there, so that the places of its controls hold for the case's commands.
    settle()
    return read_window()


def message_box(timeout_ms=WAIT_MS):
    """Text of the next "Brindlemark" message box, which is then dismissed."""
    rc, out, err = driver("msgbox", BOX_TITLE, timeout_ms)
    check(rc == 0 and out, f"no message box appeared: {err}")
    return unescape(out[0])


def settle():
    """Waits until the program's window has handled everything posted to it so far (a click, a
    key, a drop) and what that started: a box it opens is shown by then."""
    rc, _, err = driver("settle", TITLE, WAIT_MS)
    check(rc == 0, f"the window did not settle: {err}")


def no_message_box():
    """No message box is open once the window has handled everything asked of it."""
    settle()
    rc, out, _ = driver("no-msgbox", BOX_TITLE, 0)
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
        proc = subprocess.Popen(["wine", program_path(exe), *map(str, args)], stdout=out,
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

    def wait_exit(self, proc, timeout_s=WAIT_S, progress=None):
        """Waits for the program to end. A message box that holds it up fails the case at once,
        with the box's text. With `progress` (a function whose value changes while the program
        works), the limit counts from the last change, so a busy machine only makes it slower."""
        end = time.monotonic() + timeout_s
        probe = time.monotonic() + 3
        last = progress() if progress else None
        while time.monotonic() < end:
            try:
                return proc.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
            if progress and (now := progress()) != last:
                last, end = now, time.monotonic() + timeout_s
            if time.monotonic() > probe:
                probe = time.monotonic() + 2
                rc, out, _ = driver("no-msgbox", BOX_TITLE, 0)
                if rc != 0:
                    raise Failure("the program is held up by the message box "
                                  f"{unescape(out[0]) if out else '?'!r}")
        raise Failure(f"the program did not end within {timeout_s} s"
                      + (" of its last sign of progress" if progress else ""))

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
    # Both watchers run alongside the program, which must end without showing anything. They
    # watch until it has ended: one that is still watching then saw nothing.
    watchers = [subprocess.Popen(["wine", str(DRIVER), *a], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=wine_env())
                for a in (("wait-window", TITLE, str(10 * WAIT_MS)),
                          ("no-msgbox", BOX_TITLE, str(10 * WAIT_MS)))]
    try:
        case.wait_exit(proc)
        window, box = (w.poll() for w in watchers)
    finally:
        for w in watchers:
            if w.poll() is None:
                w.kill()
            w.wait(timeout=WAIT_S)
    check(window is None or window == 1, "a window appeared")
    check(box is None or box == 0, "a message box appeared")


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
        case.wait_exit(proc)  # fails on a second box, which would hold the program up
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
    deadline = time.monotonic() + WAIT_S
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


def case_document_in_use(case):
    """The window holds its document's lock: a batch run that would re-point the document
    meanwhile saves nothing and says why; once the window is gone, the lock is too."""
    moved = moved_targets(case)
    check(moved, "the samples have no moved part")
    batch = BUILD / "brindlemark-batch.exe"
    search = winpath(Path(moved[0][1]).parent)
    proc, _ = case.open_document()
    rc, out, err = run_wine(batch, "repoint", "--search", search, winpath(case.doc))
    check(rc == 1, f"the batch run ended with {rc}: {err}")
    check("in use by another run of Brindlemark" in out, f"the batch run reported {out!r}")
    check(case.doc.read_bytes() == case.original, "the batch run saved the open document")
    close_from_title_bar(case, proc)
    assert_unchanged(case)
    left = [p.name for p in case.doc.parent.iterdir() if p.name.endswith(".~lock")]
    check(not left, f"the lock file stayed: {left}")
    rc, out, err = run_wine(batch, "repoint", "--search", search, winpath(case.doc))
    check(rc == 0 and ",changed," in out, f"after the window, the batch run said {rc}: {out!r}")


def case_cad_hand_off(case):
    log = case.dir / "cad.log"
    cad = case.start(CAD, "--log", winpath(log), "--timeout-seconds", "60")
    rc, _, err = driver("wait-running", "Inventor.Application", WAIT_MS)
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
    rc, _, err = driver("wait-window", PICKER_TITLE, WAIT_MS)
    check(rc == 0, f"no \"{PICKER_TITLE}\" dialog appeared: {err}")
    shot = WORK / "pick-new-dialog.png"
    # The dialog lists the folder after it is shown.
    rc, _, err = driver("settle", PICKER_TITLE, WAIT_MS)
    check(rc == 0, f"the dialog did not settle: {err}")
    shoot_window(shot, PICKER_TITLE)
    check(shot.exists(), "no picture of the dialog was taken")
    rc, out, err = driver("dialog", PICKER_TITLE, WAIT_MS)
    check(rc == 0, f"could not cancel the dialog: {err}")
    (case.dir / "dialog.txt").write_text("\n".join(out) + "\n", encoding="utf-8")
    no_message_box()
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


def wait_focus(control, name, timeout_s=WAIT_S):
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
    no_message_box()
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
    no_message_box()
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
    no_message_box()
    close_from_title_bar(case, proc)
    check(proc.returncode == 0, f"exit code {proc.returncode}")
    assert_unchanged(case)


def expect_open_error(case, argument):
    proc = case.program(argument)
    text = message_box()
    check(text == "Error opening document.", f"the message is {text!r}")
    case.wait_exit(proc)  # fails on a second box, which would hold the program up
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
    rc = case.wait_exit(proc)
    check(rc == 1, f"exit code {rc}")
    rc, _, _ = driver("wait-window", TITLE, 0)
    check(rc == 1, "the window was shown")
    assert_unchanged(case)


def many_references(case, n, moved=()):
    """Replaces the case's document by an assembly with n references, each to a part of its own.
    Each reference is written as "./parts/P<i>.ipt": the server keeps that text for a reference
    that nothing re-pointed and writes "parts/P<i>.ipt" for one that was. The rows in `moved`
    also get a copy of their part in Moved/."""
    parts = case.dir / "Many" / "parts"
    parts.mkdir(parents=True)
    (case.dir / "Many" / "Moved").mkdir()
    refs = []
    for i in range(1, n + 1):
        ident = f"Part {i}, rev A"
        part = json.dumps({"format": "brindlemark-document", "version": 1, "kind": "part",
                           "identity": ident, "references": []})
        (parts / f"P{i}.ipt").write_text(part)
        if i in moved:
            (case.dir / "Many" / "Moved" / f"P{i}.ipt").write_text(part)
        refs.append({"path": f"./parts/P{i}.ipt", "expects": ident})
    case.doc = case.dir / "Many" / "Many.iam"
    case.doc.write_text(json.dumps({"format": "brindlemark-document", "version": 1,
                                    "kind": "assembly", "identity": f"Many {n}",
                                    "references": refs}))
    case.original = case.doc.read_bytes()


def written_paths(case):
    return [ref["path"] for ref in json.loads(case.doc.read_bytes())["references"]]


def scroll(action):
    rc, _, err = driver("vscroll", TITLE, action)
    check(rc == 0, f"could not scroll ({action}): {err}")


def wheel_over_commit(delta, times=1):
    """Turns the wheel over "Set And Close". Its place in the list of controls moves as rows come
    and go (and may still be moving from the turn before), so it is found by its caption."""
    for _ in range(times):
        rc, _, err = driver("wheel", TITLE, "Set And Close", delta)
        check(rc == 0, f"could not turn the wheel: {err}")


def wait_row(number, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while True:
        window = read_window()
        row = window.row(number)
        if row and all(window.seen(c) for _, c in row.columns()):
            return window, row
        check(time.monotonic() < deadline,
              f"row {number} did not come into view: " +
              (", ".join(f"{n} at {c.y}" for n, c in row.columns()) if row else "no controls"))
        time.sleep(0.2)


def case_sixty_references(case):
    many_references(case, 60, moved=(60,))
    proc, window = case.open_document()
    check(window.inside_work_area(), f"the window {window.frame[:4]} leaves the work area "
                                     f"{window.frame[4:]}")
    check(window.views and window.seen(window.set_button()),
          "\"Set And Close\" is not in sight at once")
    check(window.row(60) is None or not window.seen(window.row(60).new),
          "row 60 is in sight before any scrolling: the case shows nothing")
    # By wheel over a box, which under Wine keeps a turn of the wheel to itself unless the
    # window takes it first; then over the commit button, which stays put.
    first = window.row(1).new
    rc, _, err = driver("wheel", TITLE, first.index, -WHEEL_NOTCH)
    check(rc == 0, f"could not turn the wheel: {err}")
    deadline = time.monotonic() + WAIT_S
    while (row := read_window().row(1)) and row.new.y == first.y:
        check(time.monotonic() < deadline, "the wheel over NewFileBox(1) did not scroll")
        time.sleep(0.2)
    wheel_over_commit(-WHEEL_NOTCH, 25)
    window, row = wait_row(60)
    target = case.dir / "Many" / "Moved" / "P60.ipt"
    set_new_target(row, winpath(target))
    # By keyboard: Page Up to the top, then Page Down back to the last row. The keys go to the
    # commit button, which holds its place.
    for _ in range(4):
        press(read_window().set_button(), "33")
    window = read_window()
    check(window.row(1) and window.seen(window.row(1).new), "Page Up did not reach row 1")
    for _ in range(4):
        press(read_window().set_button(), "34")
    window, row = wait_row(60)
    check(row.new.text == winpath(target), f"row 60 holds {row.new.text!r} after scrolling")
    click("Set And Close")
    case.wait_exit(proc)
    paths = written_paths(case)
    check(paths[59] == "Moved/P60.ipt", f"reference 60 names {paths[59]!r} on disk")


@dataclass
class Ink:
    """Where a control's drawing lies on the screen, in its own pixels; right and bottom
    exclusive; None when nothing is drawn. runs: runs of inked columns between clear ones."""
    left: int
    top: int
    right: int
    bottom: int
    width: int
    height: int
    runs: int


def ink(control):
    rc, out, err = driver("ink", TITLE, control.index)
    check(rc == 0 and out, f"cannot read the drawing of control {control.index}: {err}")
    return Ink(*(None if v == "-" else int(v) for v in out[0].split()))


def check_number_whole(window, row):
    """A row's number is drawn whole. One too wide for its label is cut at the right edge, or
    its last digits go to a second line that the label shows only the top of: so its ink must
    end before the right edge and the bottom. And the label must end before its box."""
    where = f"NumLabel({row.num.text}) at {window.dpi} dpi"
    drawn = ink(row.num)
    check(drawn.left is not None, f"{where} shows nothing")
    check(drawn.right < drawn.width,
          f"{where} is cut at its right edge ({drawn.right} of {drawn.width} px)")
    check(drawn.bottom < drawn.height,
          f"{where} runs onto a second line ({drawn.bottom} of {drawn.height} px)")
    # Touching glyphs make one run, so this only catches a digit missing outright, mostly.
    check(drawn.runs >= len(row.num.text) - 1, f"{where} shows {drawn.runs} glyphs")
    check(row.num.x + row.num.w <= row.org.x, f"{where} runs into OrgFileBox")


def case_row_numbers_of_1010(case, dpi=None):
    """Every row number in view at the end of 1 010 rows is drawn whole, 995-999 among them."""
    if dpi is not None:
        set_dpi(dpi)
    try:
        n = 1010
        many_references(case, n)
        proc, window = case.open_document()
        check(dpi is None or window.dpi == dpi, f"the window has {window.dpi} dpi, not {dpi}")
        scroll("bottom")
        wait_row(n)
        settle()  # the rows near the view are made; nothing moves until we act
        window = read_window()
        shown = [r for r in window.rows() if all(window.seen(c) for _, c in r.columns())]
        check(shown and shown[-1].num.text == str(n),
              f"the last row in view is numbered {shown[-1].num.text if shown else None!r}")
        check(any(len(r.num.text) == 3 for r in shown), "no three-digit row is in view")
        for r in shown:
            check_number_whole(window, r)
        close_from_title_bar(case, proc)
        assert_unchanged(case)
    finally:
        if dpi is not None:
            set_dpi(None)


def case_all_rows_of_32767(case):
    n = 32767
    many_references(case, n)
    log = case.dir / "replaced.log"
    proc = case.program(winpath(case.doc), env={"BM_DOCSERVER_LOG": winpath(log)})
    rc, _, err = driver("wait-window", TITLE, 4 * WAIT_MS)
    check(rc == 0, f"the window did not appear: {err}")
    no_message_box()
    window = read_window()
    check(window.inside_work_area() and window.seen(window.set_button()),
          "the window or its commit button is out of sight")
    scroll("bottom")
    window, row = wait_row(n)
    check(row.org.text.endswith(f"\\parts\\P{n}.ipt"), f"row {n} shows {row.org.text!r}")
    settle()
    window = read_window()
    check_number_whole(window, window.row(n))
    scroll("top")
    wait_row(1)
    click("Set And Close")
    case.wait_exit(proc, timeout_s=240, progress=lambda: log.stat().st_size if log.exists() else 0)
    check(len(written_paths(case)) == n, "the saved document lost references")
    # Each reference re-pointed once, in order, at the path its row showed.
    calls = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    want = [f"{i}\t{winpath(case.dir / 'Many' / 'parts' / f'P{i}.ipt')}" for i in range(1, n + 1)]
    check(calls == want, f"{len(calls)} references re-pointed of {n}; the first differing: "
          f"{next((c for c, w in zip(calls, want) if c != w), None)!r}")


# ---- the open-file dialog and a misbehaving server -------------------------------------------

def rewrite_reference(case, index, path):
    """Points the case's document's reference `index` at `path`, as written in the file."""
    data = json.loads(case.doc.read_text(encoding="utf-8"))
    data["references"][index]["path"] = path
    case.doc.write_text(json.dumps(data, indent=2) + "\n", encoding="utf-8")
    case.original = case.doc.read_bytes()


def answer_pick_new(row, name):
    """Presses "Pick New" on a row and types `name` into the dialog; gives the dialog's answer:
    "closed", "refused <its message>" or "open"."""
    click(row.browse.index)
    rc, out, err = driver("dialog-answer", PICKER_TITLE, name, WAIT_MS)
    check(rc == 0 and out, f"could not answer the \"{PICKER_TITLE}\" dialog: {err}")
    return unescape(out[0].replace("\t", " ", 1))


def wait_new_text(index, want, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while (got := read_window().rows()[index].new.text) != want:
        check(time.monotonic() < deadline, f"NewFileBox({index + 1}) holds {got!r}, not {want!r}")
        time.sleep(0.2)


def alive(proc):
    check(proc.poll() is None, f"the program ended (exit code {proc.poll()})")
    read_window()


def case_long_start_folder(case):
    # Row 1's original target lies in a folder of 5 000 characters, which no dialog can start
    # in; row 2 holds the user's edit, which must survive the dialog and reach the disk.
    folder = "Z:\\" + "\\".join(["Start folder " + "F" * 187] * 25)
    check(len(folder) >= 5000, f"the folder has only {len(folder)} characters")
    rewrite_reference(case, 0, folder + "\\Plate.ipt")
    edits = [(r, f) for r, f in moved_targets(case) if r != 0]
    check(edits, "no moved part outside row 1")
    proc, window = case.open_document()
    rows = rows_of(window)
    for r, f in edits:
        set_new_target(rows[r], winpath(f))
    click(rows[0].browse.index)
    rc, out, err = driver("dialog", PICKER_TITLE, WAIT_MS)
    check(rc == 0, f"no \"{PICKER_TITLE}\" dialog opened and closed again: {err}")
    alive(proc)
    after = read_window().rows()
    for r, f in edits:
        check(after[r].new.text == winpath(f), f"the edit became {after[r].new.text!r}")
    check(after[0].new.text == rows[0].org.text, "NewFileBox(1) changed")
    click("Set And Close")
    text = message_box()  # row 1 keeps its target, which does not exist
    check(text.startswith("Error: File 1 has not been changed:"), f"the message is {text!r}")
    case.wait_exit(proc)
    expected = reference_paths(case.doc, case.original)
    for r, f in edits:
        expected[r] = f
    assert_targets(case, expected)


def case_long_typed_path(case):
    # An existing part at a path of about 1 000 characters, typed into the dialog.
    deep = case.dir
    while len(winpath(deep)) < 950:
        deep = deep / ("Typed path " + "T" * 189)
    deep.mkdir(parents=True)
    moved = dict(moved_targets(case))
    picked_row = max(moved)
    edited = min(moved)
    part = deep / moved[picked_row].name
    shutil.copy2(moved[picked_row], part)
    check(len(winpath(part)) >= 1000, f"the path has only {len(winpath(part))} characters")
    proc, window = case.open_document()
    rows = rows_of(window)
    set_new_target(rows[edited], winpath(moved[edited]))
    answer = answer_pick_new(rows[picked_row], winpath(part))
    check(answer == "closed", f"the dialog answered {answer!r}")
    alive(proc)
    wait_new_text(picked_row, winpath(part))
    check(read_window().rows()[edited].new.text == winpath(moved[edited]), "the edit was lost")
    click("Set And Close")
    case.wait_exit(proc)
    expected = case.original_targets()
    expected[edited], expected[picked_row] = moved[edited], part
    assert_targets(case, expected)


def case_two_typed_names(case):
    # Two quoted names of files that exist in the start folder: one file is asked for, so the
    # box gets one file or nothing, never the folder.
    proc, window = case.open_document()
    rows = rows_of(window)
    folder = case.doc.parent
    names = ("Plate.ipt", "Frame.idw")
    check(all((folder / n).exists() for n in names), "the sample files are missing")
    before = rows[1].new.text
    answer = answer_pick_new(rows[1], " ".join(f'"{n}"' for n in names))
    alive(proc)
    settle()  # whatever the pick puts into the box is there by then
    got = read_window().rows()[1].new.text
    print(f"  two names: the dialog answered {answer!r}; NewFileBox(2) holds {got!r}", flush=True)
    allowed = [before] + [winpath(folder / n) for n in names]
    check(got in allowed, f"NewFileBox(2) holds {got!r}")
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def case_by_reference_server(case):
    # The server writes another document's path into every path it is given by reference. The
    # save and the hand-off still go to the document that the window shows.
    decoy = case.doc.parent / "Decoy.iam"
    shutil.copy2(case.doc, decoy)
    decoy_bytes = decoy.read_bytes()
    log = case.dir / "cad.log"
    cad = case.start(CAD, "--log", winpath(log), "--timeout-seconds", "60")
    rc, _, err = driver("wait-running", "Inventor.Application", WAIT_MS)
    check(rc == 0 and cad.poll() is None, f"the CAD stand-in is not running: {err}")
    proc, window = case.open_document(env={"BM_DOCSERVER_WRITES_BY_REFERENCE": winpath(decoy)})
    rows = rows_of(window)
    moved = moved_targets(case)
    for r, f in moved:
        set_new_target(rows[r], winpath(f))
    click("Set And Close")
    case.wait_exit(proc)
    run_wine(CAD, "--stop", timeout_s=30)
    try:
        cad.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the CAD stand-in did not stop")
    expected = case.original_targets()
    for r, f in moved:
        expected[r] = f
    assert_targets(case, expected)
    check(decoy.read_bytes() == decoy_bytes, "the save went to the other document")
    lines = log.read_text(encoding="utf-8", errors="replace").splitlines()
    want = f"Open\t{winpath(case.doc)}\tTrue"
    check(lines == [want], f"the CAD stand-in logged {lines!r}, not {[want]!r}")


def case_save_through_a_link(case):
    # The document is opened through a symbolic link, and a killed save left a temporary file
    # beside it: the save goes into the linked file, the link stays, the leftover goes.
    link = case.doc.parent / "Link.iam"
    os.symlink(case.doc.name, link)
    leftover = case.doc.parent / (case.doc.name + ".~4242.tmp")
    shutil.copy2(case.doc, leftover)
    proc = case.program(winpath(link))
    rows = rows_of(wait_window())
    moved = moved_targets(case)
    for r, f in moved:
        set_new_target(rows[r], winpath(f))
    click("Set And Close")
    case.wait_exit(proc)
    check(link.is_symlink(), "the link was replaced by a file")
    expected = case.original_targets()
    for r, f in moved:
        expected[r] = f
    assert_targets(case, expected)
    check(not leftover.exists(), "the leftover of the killed save is still there")


def case_set_and_close_then_undo(case):
    # The window keeps the document as it was in the journal before its save, in a profile
    # folder of this case's own; brindlemark-batch undo --last puts it back byte for byte.
    profile = WORK / f"{case.name}-profile"
    shutil.rmtree(profile, ignore_errors=True)

    def samples():
        return {p: p.read_bytes() for p in sorted(case.dir.rglob("*"))
                if p.is_file() and p.suffix != ".log"}

    before = samples()
    program = program_path(PROGRAM)
    if not program.startswith("C:\\"):
        program = winpath(PROGRAM)
    proc = case.start(*private_profile(profile), program, winpath(case.doc))
    rows = rows_of(wait_window())
    moved = moved_targets(case)
    for r, f in moved:
        set_new_target(rows[r], winpath(f))
    click("Set And Close")
    case.wait_exit(proc)
    expected = case.original_targets()
    for r, f in moved:
        expected[r] = f
    assert_targets(case, expected)
    journals = list((profile / "Brindlemark" / "journal").iterdir())
    check(len(journals) == 1, f"the window kept {len(journals)} journals")

    batch = BUILD / "brindlemark-batch.exe"
    rc, out, err = run_wine(*private_profile(profile), winpath(batch), "undo", "--last")
    check(rc == 0, f"undo: exit code {rc}: {err}")
    check(out.splitlines() == ["document,action,detail", f"{winpath(case.doc)},restored,"],
          f"undo reported {out!r}")
    assert_unchanged(case)
    check(samples() == before, "after undo the samples are not as they were")
    rc, out, err = run_wine(*private_profile(profile), winpath(batch), "undo", "--last")
    check(rc == 0 and f"{winpath(case.doc)},unchanged," in out,
          f"a second undo: exit code {rc}: {out!r} {err}")


def case_unc_path_of_no_share(case):
    # Under Wine "\\<folder>\<folder>\..." names no share; the server must not take it for
    # the local file of the same name.
    parts = case.doc.resolve().parts[1:]
    expect_open_error(case, "\\\\" + "\\".join(parts))
    assert_unchanged(case)


# ---- repair help: marks of missing targets, the folder's follow-up, drops ------------------

ALERT = "c00000"  # RGB(192, 0, 0), the colour of a missing target


def red_pixels(control):
    rc, out, err = driver("pixels", TITLE, control.index, ALERT)
    check(rc == 0 and out, f"cannot read the pixels of control {control.index}: {err}")
    return int(out[0])


def wait_red(control, want=True, what="", timeout_s=WAIT_S):
    """Waits until the control is drawn in the alert colour (or no longer is); the checks run
    in the background, so their marks come a little after the window."""
    deadline = time.monotonic() + timeout_s
    while (red_pixels(control) > 0) != want:
        check(time.monotonic() < deadline,
              f"{what or control.index} is {'not ' if want else ''}marked after {timeout_s} s")
        time.sleep(0.2)


def answer_question(choice, timeout_ms=WAIT_MS):
    """Text of the next Yes/No box, which is then answered."""
    rc, out, err = driver("answer", BOX_TITLE, choice, timeout_ms)
    check(rc == 0 and out, f"no Yes/No question: {err}")
    return unescape(out[0])


def sample_rows_marked(case):
    """Opens the sample and waits for its marks: rows 2 and 3 missing, row 1 not."""
    proc, window = case.open_document()
    rows = assert_rows_show_references(case, window)
    check(len(rows) == 3, f"the sample shows {len(rows)} rows, not 3")
    for i in (1, 2):
        wait_red(rows[i].org, True, f"OrgFileBox({i + 1})")
        wait_red(rows[i].num, True, f"NumLabel({i + 1})")
    check(red_pixels(rows[0].org) == 0 and red_pixels(rows[0].num) == 0,
          "row 1 is marked, though its file is there")
    return proc, rows


def case_missing_marked(case):
    proc, rows = sample_rows_marked(case)
    # A typed path that names no file is marked; putting the right one in takes the mark away.
    nowhere = winpath(case.dir / "Frame" / "Moved" / "Plate-typo.ipt")
    set_new_target(rows[0], nowhere)
    wait_red(rows[0].new, True, "NewFileBox(1) with a typo")
    set_new_target(rows[1], winpath(case.dir / "Frame" / "Moved" / "Bracket.ipt"))
    wait_red(rows[1].new, False, "NewFileBox(2) with the moved file")
    check(red_pixels(rows[1].org) > 0, "the original target of row 2 lost its mark")
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def pick_moved_bracket(case, answer):
    """Opens the sample, waits for row 3 to be marked missing, picks Moved\\Bracket.ipt on row 2
    and gives `answer` to the question that follows; gives the process, the rows as they were
    before the pick, the Moved folder and the question's text."""
    moved = case.dir / "Frame" / "Moved"
    script = case.dir / "picker-script.txt"
    script.write_text(winpath(moved / "Bracket.ipt") + "\n")
    proc, window = case.open_document(env={"BM_PICKER_SCRIPT": winpath(script)})
    rows = rows_of(window)
    wait_red(rows[2].org, True, "OrgFileBox(3)")
    click(rows[1].browse.index)
    return proc, rows, moved, answer_question(answer)


def case_follow_up_yes(case):
    proc, rows, moved, text = pick_moved_bracket(case, "yes")
    check(winpath(moved) + "\\" in text and "Row 3: Bolt.ipt" in text and "Row 2" not in text,
          f"the question is {text!r}")
    wait_new_text(2, winpath(moved / "Bolt.ipt"))
    after = read_window().rows()
    check(after[1].new.text == winpath(moved / "Bracket.ipt"), "row 2 lost the picked file")
    assert_unchanged(case)  # nothing is re-pointed before "Set And Close"
    click("Set And Close")
    case.wait_exit(proc)
    expected = case.original_targets()
    expected[1], expected[2] = moved / "Bracket.ipt", moved / "Bolt.ipt"
    assert_targets(case, expected)


def case_follow_up_no(case):
    proc, rows, moved, text = pick_moved_bracket(case, "no")
    check("Row 3: Bolt.ipt" in text, f"the question is {text!r}")
    wait_new_text(1, winpath(moved / "Bracket.ipt"))
    no_message_box()  # and the answer's handling is over
    after = read_window().rows()
    check(after[2].new.text == rows[2].org.text, f"row 3 changed to {after[2].new.text!r}")
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def case_drop_onto_row(case):
    moved = case.dir / "Frame" / "Moved"
    proc, window = case.open_document()
    rows = rows_of(window)
    wait_red(rows[1].org, True, "OrgFileBox(2)")
    rc, _, err = driver("drop", TITLE, rows[2].new.index, winpath(moved / "Bolt.ipt"))
    check(rc == 0, f"could not drop: {err}")
    # The same follow-up as a chosen file: row 2's Bracket.ipt lies in the same folder.
    text = answer_question("no")
    check("Row 2: Bracket.ipt" in text, f"the question is {text!r}")
    wait_new_text(2, winpath(moved / "Bolt.ipt"))
    # Several files, or a folder, do nothing.
    for paths in (f"{winpath(moved / 'Bracket.ipt')}|{winpath(moved / 'Bolt.ipt')}",
                  winpath(moved)):
        rc, _, err = driver("drop", TITLE, rows[1].new.index, paths)
        check(rc == 0, f"could not drop: {err}")
    no_message_box()
    check(read_window().rows()[1].new.text == rows[1].org.text, "a drop of several changed row 2")
    click("Set And Close")
    text = message_box()  # row 2 still names its missing file
    check(text.startswith("Error: File 2 has not been changed:"), f"the message is {text!r}")
    case.wait_exit(proc)
    expected = case.original_targets()
    expected[2] = moved / "Bolt.ipt"
    assert_targets(case, expected)


# ---- what is left to fix: the second mark, the status line, a moved folder -----------------

AMBER = "a06000"  # RGB(160, 96, 0), the mark of a place that can't be reached


def colour_pixels(control, colour):
    rc, out, err = driver("pixels", TITLE, control.index, colour)
    check(rc == 0 and out, f"cannot read the pixels of control {control.index}: {err}")
    return int(out[0])


def wait_colour(control, colour, what, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while colour_pixels(control, colour) == 0:
        check(time.monotonic() < deadline, f"{what} is not drawn in {colour} after {timeout_s} s")
        time.sleep(0.2)


def status_line():
    found = [c for c in read_window().controls
             if c.is_a("Static") and c.visible and "F8: next" in c.text]
    return found[0].text if found else None


def wait_status(want, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while want not in (got := status_line() or ""):
        check(time.monotonic() < deadline, f"the status line reads {got!r}, not {want!r}")
        time.sleep(0.2)


def case_unreachable_share_marked(case):
    # A server that isn't there: its row gets the second mark, not red, and says why.
    dead = "\\\\nosuchserver\\share\\Frame\\Plate.ipt"
    rewrite_reference(case, 0, dead)
    proc, window = case.open_document()
    rows = rows_of(window)
    wait_colour(rows[0].org, AMBER, "OrgFileBox(1) on a dead share")
    wait_colour(rows[0].num, AMBER, "NumLabel(1) on a dead share")
    wait_colour(rows[0].new, AMBER, "NewFileBox(1) on a dead share")
    check(red_pixels(rows[0].org) == 0 and red_pixels(rows[0].num) == 0,
          "the row on a dead share is drawn as missing")
    wait_red(rows[1].num, True, "NumLabel(2)")
    wait_red(rows[2].num, True, "NumLabel(3)")
    wait_status("2 of 3 targets missing, 1 unreachable")
    # The row fixed, its number is drawn as the new target's: normal.
    set_new_target(rows[0], winpath(case.dir / "Frame" / "Plate.ipt"))
    wait_status("2 of 3 targets missing \u2014")
    deadline = time.monotonic() + WAIT_S
    while colour_pixels(rows[0].num, AMBER) > 0:
        check(time.monotonic() < deadline, "NumLabel(1) keeps its mark once fixed")
        time.sleep(0.2)
    check(colour_pixels(rows[0].org, AMBER) > 0, "OrgFileBox(1) lost the original's mark")
    close_from_title_bar(case, proc)


def case_follow_up_moved_folder(case):
    # A project folder moved with its two subfolders: one pick, and the rest follow.
    project = case.dir / "Project"
    old, new = project / "Old", project / "New"
    files = ["Sub1/P1.ipt", "Sub1/P2.ipt", "Sub2/Deep/P3.ipt", "Top.ipt"]
    refs = []
    for name in files:
        ident = f"{name}, rev A"
        target = new / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(json.dumps({"format": "brindlemark-document", "version": 1,
                                      "kind": "part", "identity": ident, "references": []}))
        refs.append({"path": f"Old/{name}", "expects": ident})
    case.doc = project / "Asm.iam"
    case.doc.write_text(json.dumps({"format": "brindlemark-document", "version": 1,
                                    "kind": "assembly", "identity": "Asm",
                                    "references": refs}))
    case.original = case.doc.read_bytes()
    script = case.dir / "picker-script.txt"
    script.write_text(winpath(new / "Sub1" / "P1.ipt") + "\n")
    proc, window = case.open_document(env={"BM_PICKER_SCRIPT": winpath(script)})
    rows = rows_of(window)
    for i in range(4):
        wait_red(rows[i].num, True, f"NumLabel({i + 1})")
    wait_status("4 of 4 targets missing")
    click(rows[0].browse.index)
    text = answer_question("yes")
    want = [f"The folder {winpath(new / 'Sub1')}\\ also holds the missing file of another row:",
            "Row 2: P2.ipt",
            f"The folder {winpath(old)} seems to have moved to {winpath(new)}",
            f"Row 3: {winpath(new / 'Sub2' / 'Deep' / 'P3.ipt')}",
            f"Row 4: {winpath(new / 'Top.ipt')}"]
    for line in want:
        check(line in text, f"the question lacks {line!r}: {text!r}")
    wait_new_text(3, winpath(new / "Top.ipt"))
    wait_new_text(2, winpath(new / "Sub2" / "Deep" / "P3.ipt"))
    # Nothing is left to fix: the status line goes.
    deadline = time.monotonic() + WAIT_S
    while status_line() is not None:
        check(time.monotonic() < deadline, f"the status line stays: {status_line()!r}")
        time.sleep(0.2)
    click("Set And Close")
    case.wait_exit(proc)
    assert_targets(case, [new / name for name in files])


CASES = [
    ("empty-command-line", case_empty_command_line),
    ("document-server-unregistered", case_document_server_unregistered),
    ("happy-path", case_happy_path),
    ("not-similar-target", case_not_similar_target),
    ("close-from-title-bar", case_close_from_title_bar),
    ("read-only-document", case_read_only_document),
    ("document-in-use", case_document_in_use),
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
    ("sixty-references", case_sixty_references),
    ("all-rows-of-32767", case_all_rows_of_32767),
    ("row-numbers-of-1010", case_row_numbers_of_1010),
    ("row-numbers-of-1010-144dpi", lambda case: case_row_numbers_of_1010(case, 144)),
    ("long-start-folder", case_long_start_folder),
    ("long-typed-path", case_long_typed_path),
    ("two-typed-names", case_two_typed_names),
    ("by-reference-server", case_by_reference_server),
    ("save-through-a-link", case_save_through_a_link),
    ("set-and-close-then-undo", case_set_and_close_then_undo),
    ("unc-path-of-no-share", case_unc_path_of_no_share),
    ("missing-marked", case_missing_marked),
    ("follow-up-yes", case_follow_up_yes),
    ("follow-up-no", case_follow_up_no),
    ("drop-onto-row", case_drop_onto_row),
    ("unreachable-share-marked", case_unreachable_share_marked),
    ("follow-up-moved-folder", case_follow_up_moved_folder),
]


def main(argv):
    missing = [p.name for p in (PROGRAM, DRIVER) if not p.exists()]
    return run_cases(CASES, argv, Case, WORK, missing)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

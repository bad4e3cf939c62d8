#!/usr/bin/python3
"""What the window program's end-to-end cases share: the programs and folders, the window's design
as the build wrote it, the driver's commands, a picture of the window as data, a case's work folder
and processes, and the checks that several cases make.

The cases themselves are in <concern>_cases.py beside this file; cases.py runs them.
"""

import json
import os
import re
import shutil
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from winebed import (BOX_TITLE, BUILD, DESIGN, DRIVER_ENV, ROOT, STARTS, TITLE, Failure, ended,
                     linuxpath, run_wine, said_again, start_failed, wine_env, winpath)

WORK = ROOT / "build" / "e2e-work"
SAMPLES = ROOT / "samples"
# BM_PROGRAM_DIR runs the program from another folder, such as an unpacked release.
PROGRAM = Path(os.environ.get("BM_PROGRAM_DIR") or BUILD) / "brindlemark.exe"
DRIVER = BUILD / "ui_driver.exe"
CAD = BUILD / "cad_standin.exe"
DOCSERVER = BUILD / "bm_docserver.dll"

TWIPS_PER_INCH = 1440
WHEEL_NOTCH = 120
# Every wait is for a condition; these are the limits, generous for a loaded machine.
WAIT_S = 60
WAIT_MS = WAIT_S * 1000


def designed(name):
    """The design of the control (or of a group's design-time element) of this name."""
    found = [c for c in DESIGN["controls"] if c["name"] == name]
    if len(found) != 1:
        raise Failure(f"the design has {len(found)} controls named {name}")
    return found[0]


ROW_PITCH = DESIGN["rowPitch"]
FIRST_ROW_TOP = designed("NumLabel")["top"]
SET_BUTTON_TOP = designed("SetButton")["top"]
CLIENT_WIDTH = DESIGN["clientWidth"]
CLIENT_HEIGHT = DESIGN["clientHeight"]
# Left of NumLabel, OrgFileBox, NewFileBox and BrowseButton in the window's design.
COLUMN_LEFTS = tuple(designed(n)["left"] for n in ("NumLabel", "OrgFileBox", "NewFileBox",
                                                   "BrowseButton"))
SET_AND_CLOSE = designed("SetButton")["caption"]
PICK_NEW = designed("BrowseButton")["caption"]
# The captions above the two columns of boxes.
COLUMN_HEADINGS = (designed("Label1")["caption"], designed("Label2")["caption"])
# The colours of a missing target and of one that can't be reached, as RRGGBB.
ALERT = DESIGN["marks"]["alert"]
CAUTION = DESIGN["marks"]["caution"]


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
    """Runs one ui_driver command; gives (exit code, stdout lines, what to say of a failure: its
    stderr, how it ended and after how long, its stdout when it wrote nothing else). Each command
    has time-outs of its own (a window gets 30 s to answer each message); the one here only
    guards against a driver that hangs, beyond the command's own wait."""
    guard = 90
    if args[0] in TIMED and len(args) > TIMED[args[0]]:
        wait = int(args[TIMED[args[0]]])
        guard += wait if args[0] == "cputime" else wait // 1000
    started = time.monotonic()
    rc, out, err = run_wine(DRIVER, *args, timeout_s=guard, env=DRIVER_ENV)
    if rc != 0:
        err = ended(f"ui_driver {args[0]}", rc, out, err, time.monotonic() - started)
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
        buttons = sorted((c for c in shown if c.is_a("Button") and c.text == PICK_NEW),
                         key=lambda c: c.y)
        labels = sorted((c for c in shown if c.is_a("Static") and c.text.isdigit()),
                        key=lambda c: c.y)
        check(len(edits) == 2 * len(buttons) == 2 * len(labels),
              f"rows do not add up: {len(labels)} number labels, {len(edits)} boxes, "
              f"{len(buttons)} {PICK_NEW} buttons")
        rows = []
        for i, (num, browse) in enumerate(zip(labels, buttons)):
            org, new = sorted(edits[2 * i:2 * i + 2], key=lambda c: c.x)
            rows.append(Row(num, org, new, browse))
        return rows

    def set_button(self):
        found = [c for c in self.controls if c.is_a("Button") and c.text == SET_AND_CLOSE]
        check(len(found) == 1, f"{len(found)} \"{SET_AND_CLOSE}\" buttons")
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
    if rc != 0:  # the text comes first: with it, the box was found and did not go
        raise Failure((f"the message box {unescape(out[0])!r} was not dismissed: {err}" if out
                       else f"no message box was read: {err}") + "; " + box_now())
    check(out, "ui_driver msgbox gave no text")
    return unescape(out[0])


def box_now():
    """Whether a "Brindlemark" box is showing now, for the report of a failed wait: a box there
    after a driver that ended without a word means the driver never looked."""
    rc, out, err = driver("no-msgbox", BOX_TITLE, 0)
    if rc == 0:
        return "no message box is showing now"
    return (f"a message box is showing now: {unescape(out[0])!r}" if out
            else f"whether a message box is showing now is unknown: {err}")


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
        """Starts a Windows program, its output to <name>.log, and waits until Wine has set the
        process up; a start that Wine could not set up is made again."""
        log = self.dir / f"{Path(exe).stem}.log"
        for _ in range(STARTS):
            offset = log.stat().st_size if log.exists() else 0
            with open(log, "ab") as out:
                proc = subprocess.Popen(["wine", program_path(exe), *map(str, args)], stdout=out,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        env=wine_env(env))
            self.processes.append(proc)
            if not set_up(proc):
                with open(log, "rb") as f:
                    f.seek(offset)
                    written = f.read().decode("utf-8", "replace")
                if start_failed(proc.returncode, "", written):
                    said_again(exe)
                    continue
            return proc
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


def set_up(proc, timeout_s=WAIT_S):
    """Waits until Wine has set the process up (it has mapped the Windows ntdll, which comes
    after the step that can fail) or the process has ended; False when it has ended. At the
    limit the process counts as set up, and what follows finds out."""
    deadline = time.monotonic() + timeout_s
    while proc.poll() is None:
        try:
            if "/ntdll.dll" in Path(f"/proc/{proc.pid}/maps").read_text(errors="replace"):
                return True
        except OSError:
            pass  # ended meanwhile: the next poll tells
        if time.monotonic() >= deadline:
            return True
        time.sleep(0.02)
    return False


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


def regsvr32(*args):
    rc, _, _ = run_wine("regsvr32", "/s", *args, winpath(DOCSERVER))
    check(rc == 0, f"regsvr32 {' '.join(args)} failed")


def set_dpi(dpi):
    """The prefix's DPI for the programs started from now on; None restores the default. A
    program reads it when it starts."""
    key = r"HKCU\Control Panel\Desktop"
    command = (["reg", "delete", key, "/v", "LogPixels", "/f"] if dpi is None else
               ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    rc, _, _ = run_wine(*command)
    check(dpi is None or rc == 0, f"could not set the DPI to {dpi}")


def press(control, key):
    rc, _, err = driver("key", TITLE, control.index, key)
    check(rc == 0, f"could not press {key}: {err}")


def rewrite_reference(case, index, path):
    """Points the case's document's reference `index` at `path`, as written in the file."""
    data = json.loads(case.doc.read_text(encoding="utf-8"))
    data["references"][index]["path"] = path
    case.doc.write_text(json.dumps(data, indent=2) + "\n", encoding="utf-8")
    case.original = case.doc.read_bytes()


def wait_new_text(index, want, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while (got := read_window().rows()[index].new.text) != want:
        check(time.monotonic() < deadline, f"NewFileBox({index + 1}) holds {got!r}, not {want!r}")
        time.sleep(0.2)
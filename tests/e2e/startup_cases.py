"""Start-up and closing: an empty command line, a server that isn't registered, the
hand-off to the CAD application, an idle window, a program without its icon.
"""

import os
import shutil
import subprocess
from pathlib import Path

from winebed import BOX_TITLE, TITLE, Failure, run_wine, winpath
from window_bed import (CAD, DRIVER, PROGRAM, WAIT_MS, WAIT_S, assert_unchanged, check,
                        close_from_title_bar, driver, message_box, regsvr32)


def case_empty_command_line(case):
    proc = case.program()
    # Both watchers run alongside the program, which must end without showing anything. They
    # watch until it has ended: one that is still watching then saw nothing.
    watchers = [case.start(DRIVER, *a) for a in (("wait-window", TITLE, str(10 * WAIT_MS)),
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


def case_idle_cpu(case):
    proc, _ = case.open_document()
    rc, out, err = driver("cputime", PROGRAM.name, 5)
    check(rc == 0 and out, f"cannot measure: {err}")
    print(f"  idle for 5 s: {out[0]}", flush=True)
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


CASES = [
    ("empty-command-line", case_empty_command_line),
    ("document-server-unregistered", case_document_server_unregistered),
    ("cad-hand-off", case_cad_hand_off),
    ("idle-cpu", case_idle_cpu),
    ("missing-icon", case_missing_icon),
]

"""Bad input and a misbehaving server: what isn't a document, a drive or share that isn't there,
long and non-BMP paths, a reference holding U+0000, a server that writes through its arguments.
"""

import json
import shutil
import subprocess

from winebed import TITLE, Failure, run_wine, winpath
from window_bed import (CAD, COLUMN_HEADINGS, SET_AND_CLOSE, WAIT_MS, assert_targets,
                        assert_unchanged, check, click, close_from_title_bar, driver, message_box,
                        moved_targets, no_message_box, read_window, reference_paths, rows_of,
                        set_new_target, wait_window)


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
             c.text not in COLUMN_HEADINGS]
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
    click(SET_AND_CLOSE)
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


def case_unc_path_of_no_share(case):
    # Under Wine "\\<folder>\<folder>\..." names no share; the server must not take it for
    # the local file of the same name.
    parts = case.doc.resolve().parts[1:]
    expect_open_error(case, "\\\\" + "\\".join(parts))
    assert_unchanged(case)


CASES = [
    ("reference-with-nul", case_reference_with_nul),
    ("folder-as-document", case_folder_as_document),
    ("file-not-a-document", case_file_not_a_document),
    ("missing-drive", case_missing_drive),
    ("path-longer-than-260", case_path_longer_than_260),
    ("non-bmp-characters", case_non_bmp_characters),
    ("by-reference-server", case_by_reference_server),
    ("unc-path-of-no-share", case_unc_path_of_no_share),
]

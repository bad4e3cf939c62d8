"""The commit, "Set And Close", and closing without it: what reaches the disk, a save that fails,
a document that another run holds, a save through a link, the journal and its undo.
"""

import os
import shutil
import time
from pathlib import Path

from winebed import (BUILD, PICKER_FILTER, PICKER_FLAGS, PICKER_TITLE, private_profile, run_wine,
                     winpath)
from window_bed import (PROGRAM, SET_AND_CLOSE, WAIT_S, WORK, assert_rows_show_references,
                        assert_targets, assert_unchanged, check, click, close_from_title_bar,
                        message_box, moved_targets, not_similar_part, program_path, read_window,
                        rows_of, set_new_target, wait_window)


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

    click(SET_AND_CLOSE)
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
    click(SET_AND_CLOSE)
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
        click(SET_AND_CLOSE)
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
    click(SET_AND_CLOSE)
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
    click(SET_AND_CLOSE)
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


CASES = [
    ("happy-path", case_happy_path),
    ("not-similar-target", case_not_similar_target),
    ("close-from-title-bar", case_close_from_title_bar),
    ("read-only-document", case_read_only_document),
    ("document-in-use", case_document_in_use),
    ("save-through-a-link", case_save_through_a_link),
    ("set-and-close-then-undo", case_set_and_close_then_undo),
]

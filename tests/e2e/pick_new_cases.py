"""The open-file dialog of "Pick New": cancelled, a start folder too long for it, a long typed
path, two typed names.
"""

import shutil

from winebed import PICKER_TITLE, shoot_window, winpath
from window_bed import (SET_AND_CLOSE, WAIT_MS, WORK, assert_targets, assert_unchanged, check,
                        click, close_from_title_bar, driver, message_box, moved_targets,
                        no_message_box, read_window, reference_paths, rewrite_reference, rows_of,
                        set_new_target, settle, unescape, wait_new_text)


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
    check(shot.exists(), "no screenshot was taken")
    rc, out, err = driver("dialog", PICKER_TITLE, WAIT_MS)
    check(rc == 0, f"could not cancel the dialog: {err}")
    (case.dir / "dialog.txt").write_text("\n".join(out) + "\n", encoding="utf-8")
    no_message_box()
    after = read_window().rows()[0].new.text
    check(after == before, f"NewFileBox(1) changed from {before!r} to {after!r}")
    close_from_title_bar(case, proc)
    assert_unchanged(case)


def answer_pick_new(row, name):
    """Presses "Pick New" on a row and types `name` into the dialog; gives the dialog's answer:
    "closed", "refused <its message>" or "open"."""
    click(row.browse.index)
    rc, out, err = driver("dialog-answer", PICKER_TITLE, name, WAIT_MS)
    check(rc == 0 and out, f"could not answer the \"{PICKER_TITLE}\" dialog: {err}")
    return unescape(out[0].replace("\t", " ", 1))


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
    click(SET_AND_CLOSE)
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
    click(SET_AND_CLOSE)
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


CASES = [
    ("pick-new-dialog", case_pick_new_dialog),
    ("long-start-folder", case_long_start_folder),
    ("long-typed-path", case_long_typed_path),
    ("two-typed-names", case_two_typed_names),
]

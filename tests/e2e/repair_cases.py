"""Repair help: the marks of missing and unreachable targets, the folder's follow-up question,
drops, the status line, a moved folder.
"""

import json
import time

from winebed import BOX_TITLE, TITLE, winpath
from window_bed import (ALERT, CAUTION, SET_AND_CLOSE, WAIT_MS, WAIT_S,
                        assert_rows_show_references, assert_targets, assert_unchanged, check,
                        click, close_from_title_bar, driver, message_box, no_message_box,
                        read_window, rewrite_reference, rows_of, set_new_target, unescape,
                        wait_new_text)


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
    click(SET_AND_CLOSE)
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
    click(SET_AND_CLOSE)
    text = message_box()  # row 2 still names its missing file
    check(text.startswith("Error: File 2 has not been changed:"), f"the message is {text!r}")
    case.wait_exit(proc)
    expected = case.original_targets()
    expected[2] = moved / "Bolt.ipt"
    assert_targets(case, expected)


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
    wait_colour(rows[0].org, CAUTION, "OrgFileBox(1) on a dead share")
    wait_colour(rows[0].num, CAUTION, "NumLabel(1) on a dead share")
    wait_colour(rows[0].new, CAUTION, "NewFileBox(1) on a dead share")
    check(red_pixels(rows[0].org) == 0 and red_pixels(rows[0].num) == 0,
          "the row on a dead share is drawn as missing")
    wait_red(rows[1].num, True, "NumLabel(2)")
    wait_red(rows[2].num, True, "NumLabel(3)")
    wait_status("2 of 3 targets missing, 1 unreachable")
    # The row fixed, its number is drawn as the new target's: normal.
    set_new_target(rows[0], winpath(case.dir / "Frame" / "Plate.ipt"))
    wait_status("2 of 3 targets missing \u2014")
    deadline = time.monotonic() + WAIT_S
    while colour_pixels(rows[0].num, CAUTION) > 0:
        check(time.monotonic() < deadline, "NumLabel(1) keeps its mark once fixed")
        time.sleep(0.2)
    check(colour_pixels(rows[0].org, CAUTION) > 0, "OrgFileBox(1) lost the original's mark")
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
    click(SET_AND_CLOSE)
    case.wait_exit(proc)
    assert_targets(case, [new / name for name in files])


CASES = [
    ("missing-marked", case_missing_marked),
    ("follow-up-yes", case_follow_up_yes),
    ("follow-up-no", case_follow_up_no),
    ("drop-onto-row", case_drop_onto_row),
    ("unreachable-share-marked", case_unreachable_share_marked),
    ("follow-up-moved-folder", case_follow_up_moved_folder),
]

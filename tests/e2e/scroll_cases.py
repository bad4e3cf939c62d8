"""Many rows: scrolling by wheel, keys and bar, row numbers drawn whole, the most rows a document
can have.
"""

import json
import time
from dataclasses import dataclass

from winebed import TITLE, winpath
from window_bed import (SET_AND_CLOSE, WAIT_MS, WAIT_S, WHEEL_NOTCH, assert_unchanged, check,
                        click, close_from_title_bar, driver, no_message_box, press, read_window,
                        set_dpi, set_new_target, settle)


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
        rc, _, err = driver("wheel", TITLE, SET_AND_CLOSE, delta)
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
          f"\"{SET_AND_CLOSE}\" is not in sight at once")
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
    click(SET_AND_CLOSE)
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
    click(SET_AND_CLOSE)
    case.wait_exit(proc, timeout_s=240, progress=lambda: log.stat().st_size if log.exists() else 0)
    check(len(written_paths(case)) == n, "the saved document lost references")
    # Each reference re-pointed once, in order, at the path its row showed.
    calls = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    want = [f"{i}\t{winpath(case.dir / 'Many' / 'parts' / f'P{i}.ipt')}" for i in range(1, n + 1)]
    check(calls == want, f"{len(calls)} references re-pointed of {n}; the first differing: "
          f"{next((c for c, w in zip(calls, want) if c != w), None)!r}")


CASES = [
    ("sixty-references", case_sixty_references),
    ("all-rows-of-32767", case_all_rows_of_32767),
    ("row-numbers-of-1010", case_row_numbers_of_1010),
    ("row-numbers-of-1010-144dpi", lambda case: case_row_numbers_of_1010(case, 144)),
]

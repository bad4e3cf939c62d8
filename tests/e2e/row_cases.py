"""The rows: where they stand at each DPI, the keyboard's way through them, the guard on the
original-target box.
"""

import time

from winebed import TITLE
from window_bed import (CLIENT_HEIGHT, CLIENT_WIDTH, COLUMN_LEFTS, FIRST_ROW_TOP, ROW_PITCH,
                        SET_BUTTON_TOP, TWIPS_PER_INCH, WAIT_S, assert_unchanged, check,
                        close_from_title_bar, driver, no_message_box, press, read_window, rows_of,
                        set_dpi)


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


def focused_index():
    rc, out, err = driver("focus", TITLE)
    check(rc == 0 and out, f"cannot read the focus: {err}")
    return int(out[0])


def wait_focus(control, name, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while (got := focused_index()) != control.index:
        check(time.monotonic() < deadline, f"the focus is on child {got}, not on {name}")
        time.sleep(0.1)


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


CASES = [
    ("row-positions", case_row_positions),
    ("row-positions-144dpi", lambda case: case_row_positions(case, 144)),
    ("keyboard", case_keyboard),
    ("original-box-guard", case_original_box_guard),
]

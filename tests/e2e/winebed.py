#!/usr/bin/python3
"""What the Wine test bed's Python tools share: the program's own texts that they look for, Linux
and Windows paths, running a Windows program to its end, and a picture of the program's window.

Used by tests/e2e/cases.py, bench/run_bench.py, scripts/run and scripts/screenshot. As a command:

    winebed.py shoot PNG     waits for the program's window, saves a picture of it (the window
                             alone, frame included) as PNG and closes it from its title bar
"""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "windows"
DRIVER = BUILD / "ui_driver.exe"
# Wine's own errors on for the driver, so that a driver that Wine could not start, or ended
# itself, says why: with -all the loader ends such a process with no word. The driver's stderr
# is read only when it fails. Debian's wrapper stays quiet for a setting that starts with -all.
DRIVER_ENV = {"WINEDEBUG": "-all,err+all"}


def load_design():
    """The window's design (geometry, texts, mark colours) as the Windows build wrote it, from
    src/window/design.cpp."""
    path = BUILD / "design.json"
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except FileNotFoundError:
        sys.exit(f"{path} is missing: build the Windows programs first "
                 "(cmake --build --preset windows)")


DESIGN = load_design()
# The program's window title, the title of its message boxes, and what "Pick New" hands the
# file picker.
TITLE = DESIGN["title"]
BOX_TITLE = "Brindlemark"
PICKER_TITLE = "Multiple Open"
PICKER_FILTER = ("All Types (*.ipt;*.iam;*.idw;*.stp;*.step)|*.ipt;*.iam;*.idw;*.stp;*.step|"
                 "Parts (*.ipt)|*.ipt|Assemblies (*.iam)|*.iam|Drawings (*.idw)|*.idw|"
                 "STEP Files (*.stp;*.step)|*.stp;*.step|")
PICKER_FLAGS = 0xC7A35


class Failure(Exception):
    pass


def winpath(path):
    """Windows path of a Linux path, through the prefix's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def linuxpath(path):
    """Linux path of a Windows path on the Z: drive, else None."""
    if re.match(r"^[Zz]:\\", path):
        return os.path.normpath(path[2:].replace("\\", "/"))
    return None


# What Wine writes when it could not set a new process up, before any code of the program ran.
# Debian's wine64 comes without its preloader, so nothing reserves the place of the shared user
# data (0x7ffe0000) before the kernel puts the loader's heap somewhere in the 1 GB above the
# loader: about one start in five thousand, the heap lies there and Wine ends the process with
# exit code 1. Nothing has happened then, so such a start is made again.
START_FAILED = "failed to map the shared user data"
STARTS = 5


def start_failed(rc, out, err):
    """Whether a process that ended so is one that Wine could not set up: exit code 1, no
    output, and no line on stderr but Wine's (a child's would come with the parent's own)."""
    lines = err.strip().splitlines()
    return rc == 1 and not out and lines and all(START_FAILED in line for line in lines)


def wine_env(extra=None):
    env = dict(os.environ)
    env.pop("BM_PICKER_SCRIPT", None)
    # Wine's errors of a process's set-up on, so that a start that failed there says so.
    if env.get("WINEDEBUG", "-all") == "-all":
        env["WINEDEBUG"] = "-all,err+virtual"
    env.update(extra or {})
    return env


def run_wine(*args, timeout_s=60, env=None):
    """Runs a Windows program to its end; gives (exit code, stdout, stderr). Its output goes
    through files, not pipes: a Wine service that the program happens to start keeps the
    program's handles, and a pipe would then never reach its end. A start that Wine could not
    set up is made again."""
    for _ in range(STARTS):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                rc = subprocess.run(["wine", *map(str, args)], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, timeout=timeout_s,
                                    env=wine_env(env)).returncode
            except subprocess.TimeoutExpired:
                raise Failure(f"{Path(str(args[0])).name} {args[1] if len(args) > 1 else ''} "
                              f"did not finish in {timeout_s} s")
            out.seek(0)
            err.seek(0)
            result = (rc, out.read().decode("utf-8", "replace"),
                      err.read().decode("utf-8", "replace").strip())
        if not start_failed(*result):
            break
        said_again(args[0])
    return result


def said_again(program):
    """Says that a start is made again, so that how often Wine fails to set a process up shows
    in the run's output."""
    print(f"  Wine could not set up {Path(str(program)).name}: started again", flush=True)


def ended(name, rc, out, err, seconds):
    """What to say of a Windows program that failed: its own complaint when it made one, else
    how it ended and what it wrote to stdout. Under Wine the exit code is the Windows status's
    low byte (a status whose low byte is zero gives 1); a negative one is the Unix signal that
    ended the process. The time tells a wait that ran out from an end that came at once."""
    how = f"signal {-rc}" if rc < 0 else f"exit code {rc:#x}"
    if err:
        return f"{err} ({name}: {how} after {seconds:.1f} s)"
    shown = out.strip()
    return (f"{name} ended with {how} after {seconds:.1f} s and wrote nothing to stderr; "
            + (f"stdout: {shown!r}" if shown else "nothing to stdout either"))


def private_profile(folder):
    """The command that runs a Windows program with LOCALAPPDATA set to folder (made here), so
    that a case's journals are its own: Wine sets that variable from the prefix's profile for
    every program started from Linux, so a batch file sets it inside the prefix, and the program
    inherits it. Put the program (a Windows path) and its arguments after it."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    bat = folder.parent / f"{folder.name}.bat"
    bat.write_bytes((f'@set "LOCALAPPDATA={winpath(folder)}"\r\n@%*\r\n'
                     '@exit /b %ERRORLEVEL%\r\n').encode())
    return ["cmd", "/c", winpath(bat)]


def bmp_to_png(bmp, png):
    """Writes a 24-bit bottom-up BMP (as ui_driver's shot writes it) as an RGB PNG."""
    data = Path(bmp).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24 or width <= 0 or height <= 0:
        raise Failure(f"{bmp} is not a picture of the kind expected")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        line = data[offset + y * stride:offset + y * stride + width * 3]
        rgb = bytearray(line)
        rgb[0::3], rgb[2::3] = line[2::3], line[0::3]  # BGR to RGB
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    Path(png).write_bytes(b"\x89PNG\r\n\x1a\n" +
                          chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                          chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
                          chunk(b"IEND", b""))
    return width, height


def shoot_window(png, title=TITLE):
    """A picture of the visible window with this title, frame included, saved as PNG."""
    with tempfile.TemporaryDirectory(dir=ROOT / "build") as work:
        bmp = Path(work) / "window.bmp"
        rc, _, err = run_wine(DRIVER, "shot", title, winpath(bmp), timeout_s=120, env=DRIVER_ENV)
        if rc != 0:
            raise Failure(f"no picture of the window: {err}")
        return bmp_to_png(bmp, png)


def wait_text(text, title=TITLE, timeout_s=60):
    """Waits until a visible control of the window shows text containing `text`."""
    deadline = time.monotonic() + timeout_s
    while True:
        rc, out, _ = run_wine(DRIVER, "list", title, timeout_s=120, env=DRIVER_ENV)
        for line in out.splitlines() if rc == 0 else []:
            f = line.split("\t", 9)
            if f[0] == "child" and len(f) > 9 and f[8] == "1" and text in f[9]:
                return
        if time.monotonic() >= deadline:
            raise Failure(f"no control of the window showed {text!r} within {timeout_s} s")
        time.sleep(0.2)


def shoot_and_close(png, title=TITLE, timeout_ms=60000):
    """With BM_SCREENSHOT_WAIT set, the picture is taken once a control shows that text."""
    rc, _, err = run_wine(DRIVER, "wait-window", title, timeout_ms,
                          timeout_s=timeout_ms // 1000 + 60, env=DRIVER_ENV)
    if rc != 0:
        raise Failure(f"the window did not appear: {err}")
    try:  # the shot waits for the window to paint and come to rest
        if os.environ.get("BM_SCREENSHOT_WAIT"):
            wait_text(os.environ["BM_SCREENSHOT_WAIT"], title)
        return shoot_window(png, title)
    finally:
        run_wine(DRIVER, "close", title, env=DRIVER_ENV)


def run_cases(cases, argv, make_case, work, missing=()):
    """Runs the cases named in argv[1:], or all of them, each on its own case object (closed
    afterwards when it has a close()). Prints "PASS <case>" or "FAIL <case>: <reason>" per case and
    last "N passed, M failed"; gives the exit code."""
    wanted = argv[1:]
    unknown = [w for w in wanted if w not in dict(cases)]
    if unknown:
        print(f"unknown case(s): {' '.join(unknown)}; known: {' '.join(n for n, _ in cases)}")
        return 2
    passed = failed = 0
    started = time.monotonic()
    work.mkdir(parents=True, exist_ok=True)
    for name, run in cases:
        if wanted and name not in wanted:
            continue
        case = None
        try:
            if missing:
                raise Failure(f"not built: {', '.join(missing)}")
            case = make_case(name)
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
            if case is not None and hasattr(case, "close"):
                case.close()
    print(f"run time {time.monotonic() - started:.0f} s")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "shoot":
        try:
            width, height = shoot_and_close(argv[2])
        except Failure as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        print(f"{width}x{height}")
        return 0
    print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Holds a Wine prefix's desktop for as long as a part of the benchmarks runs."""

import subprocess
import tempfile
import time
from pathlib import Path

from winebed import STARTS, said_again, start_failed

WIN = Path(__file__).resolve().parents[1] / "build" / "windows"


class DesktopHold:
    """A program that keeps the prefix's desktop in use: the e2e bed's UI driver, as the e2e run
    has it. Without one, Wine closes the desktop a second after the last program on it ends, and
    the next program pays for a new desktop (about 0.3 s under Xvfb), or races with the old one's
    end. env: the environment of the prefix to hold (default: this process's)."""

    def __init__(self, env=None):
        self.env = env
        self.process = None

    def __enter__(self):
        # A start that Wine could not set up ends at once with its one line on stderr: it is made
        # again.
        for attempt in range(STARTS):
            self.out = tempfile.TemporaryFile()
            self.err = tempfile.TemporaryFile()
            self.process = subprocess.Popen(["wine", str(WIN / "ui_driver.exe"), "hold"],
                                            stdin=subprocess.DEVNULL, stdout=self.out,
                                            stderr=self.err, env=self.env)
            deadline = time.monotonic() + 120
            while True:
                self.out.seek(0)
                if b"holding" in self.out.read():
                    return self
                rc = self.process.poll()
                if rc is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            self.out.seek(0)
            self.err.seek(0)
            failed_start = rc is not None and start_failed(
                rc, self.out.read().decode(errors="replace"),
                self.err.read().decode(errors="replace"))
            self.__exit__()
            if not failed_start or attempt + 1 == STARTS:
                raise RuntimeError("ui_driver.exe hold did not take the desktop")
            said_again(WIN / "ui_driver.exe")

    def __exit__(self, *_):
        self.process.kill()
        self.process.wait(timeout=60)
        self.out.close()
        self.err.close()

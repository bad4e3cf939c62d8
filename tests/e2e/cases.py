#!/usr/bin/python3
"""End-to-end cases for brindlemark.exe under Wine.

Run by scripts/e2e, which builds, prepares the prefix, provides a display and a persistent
wineserver, and stops them afterwards. Each case works on its own copy of samples/ under
build/e2e-work/<case>/, so the repository never changes. Prints "PASS <case>" or
"FAIL <case>: <reason>" per case and last the line "N passed, M failed".

The cases live by concern in <concern>_cases.py; what they share is window_bed.py.
"""

import sys

import commit_cases
import hardening_cases
import pick_new_cases
import repair_cases
import row_cases
import scroll_cases
import startup_cases
# Some of these are for batch_cases.py, which takes them from here.
from winebed import BUILD, ROOT, Failure, run_cases, run_wine, winpath  # noqa: F401
from window_bed import (DRIVER, PROGRAM, SAMPLES, WORK, Case, check,  # noqa: F401
                        reference_paths, regsvr32)

CASES = (startup_cases.CASES + row_cases.CASES + commit_cases.CASES + pick_new_cases.CASES +
         scroll_cases.CASES + repair_cases.CASES + hardening_cases.CASES)


def main(argv):
    missing = [p.name for p in (PROGRAM, DRIVER) if not p.exists()]
    return run_cases(CASES, argv, Case, WORK, missing)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

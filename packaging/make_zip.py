#!/usr/bin/python3
"""Writes a reproducible zip and its SHA256SUMS line; run by scripts/package.

    make_zip.py ZIP EPOCH NAME=SOURCE...

Every entry gets the same time (EPOCH, seconds since 1970, as UTC), the same permissions and the
same compression, and the entries are written in sorted order, so the same inputs always give the
same bytes. Text entries (*.txt) get CR LF line ends, for Notepad. The zip is written beside its
final name and renamed over it, so an interrupted run leaves no half-written zip. SHA256SUMS in
the zip's folder gets the line that `sha256sum -c` checks.
"""

import hashlib
import os
import sys
import time
import zipfile
from pathlib import Path

# The oldest time a zip entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def entry(name, epoch):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, ZIP_EPOCH))[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that the permissions below are read
    info.external_attr = 0o100644 << 16
    return info


def contents(name, source):
    data = Path(source).read_bytes()
    if name.lower().endswith(".txt"):
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    target = Path(argv[1])
    epoch = int(argv[2])
    files = {}
    for arg in argv[3:]:
        name, sep, source = arg.partition("=")
        if not sep or not name or not source:
            print(f"not NAME=SOURCE: {arg}", file=sys.stderr)
            return 2
        if name in files:
            print(f"named twice: {name}", file=sys.stderr)
            return 2
        files[name] = source

    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_name(target.name + ".partial")
    with zipfile.ZipFile(partial, "w") as zf:
        for name in sorted(files):
            zf.writestr(entry(name, epoch), contents(name, files[name]), compresslevel=9)
    os.replace(partial, target)

    digest = hashlib.sha256(target.read_bytes()).hexdigest()
    sums = target.parent / "SHA256SUMS"
    sums.write_text(f"{digest}  {target.name}\n", encoding="ascii")
    print(f"{digest}  {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

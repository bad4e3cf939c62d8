#!/usr/bin/python3
"""End-to-end cases for brindlemark-batch.exe under Wine, against the replacement document server.

Run by scripts/e2e after the window program's cases (same prefix, display and wineserver). Each
case works on its own copy of samples/ under build/e2e-work/<case>/. Prints "PASS <case>" or
"FAIL <case>: <reason>" per case and last the line "N passed, M failed".
"""

import csv
import io
import os
import shlex
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cases import (BUILD, ROOT, SAMPLES, WORK, Failure, check, reference_paths,  # noqa: E402
                   regsvr32, run_cases, run_wine, winpath)
from slurm_bed import OneNodeSlurm  # noqa: E402

BATCH = BUILD / "brindlemark-batch.exe"
LIST_HEADER = ["document", "index", "target", "exists"]
REPOINT_HEADER = ["document", "index", "old", "new", "action", "detail"]


class BatchCase:
    def __init__(self, name):
        self.dir = WORK / name
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.copytree(SAMPLES, self.dir)
        self.frame = self.dir / "Frame"

    def fresh(self):
        """The samples again, as they were, at the same place."""
        shutil.rmtree(self.dir)
        shutil.copytree(SAMPLES, self.dir)

    def files(self):
        """Every file under the case's folder with its bytes."""
        return {p.relative_to(self.dir): p.read_bytes()
                for p in sorted(self.dir.rglob("*")) if p.is_file()}


def batch(*args, timeout_s=120):
    """Runs the batch program; gives (exit code, CSV records of stdout, stderr)."""
    rc, out, err = run_wine(BATCH, *args, timeout_s=timeout_s)
    check("\r\n" in out or out == "", f"the report's lines do not end in CR LF: {out[:200]!r}")
    return rc, list(csv.reader(io.StringIO(out, newline=""))), err


def documents_in_order(folder):
    """The sample documents under folder, in the order of their Windows paths regardless of
    case."""
    docs = [p for p in folder.rglob("*") if p.suffix.lower() in (".ipt", ".iam", ".idw")]
    return sorted((winpath(p) for p in docs), key=lambda w: (w.upper(), w))


def rows_of(records, header):
    check(records and records[0] == header, f"the report starts {records[:1]!r}, not {header}")
    return records[1:]


# ---- the cases ----------------------------------------------------------------------------

def case_list_samples(case):
    rc, records, err = batch("list", winpath(case.dir))
    rows = rows_of(records, LIST_HEADER)
    want = []
    for doc in documents_in_order(case.dir):
        for i, target in enumerate(reference_paths(doc.replace("Z:", "", 1).replace("\\", "/")),
                                   1):
            want.append([doc, str(i), winpath(target), "yes" if os.path.exists(target) else "no"])
    check(rows == want, f"the rows are {rows!r}, not {want!r}")
    check(any(r[3] == "no" for r in rows), "the samples have no missing target")
    check(rc == 1, f"exit code {rc} with missing targets")
    check("Summary: 6 documents; 4 references: 2 exist, 2 missing." in err, f"stderr {err!r}")


def case_dry_run(case):
    before = case.files()
    rc, records, err = batch("repoint", "--search", winpath(case.frame / "Moved"),
                             "--replace", f"{winpath(case.frame)}=C:\\Elsewhere", "--dry-run",
                             winpath(case.dir))
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 0, f"exit code {rc}: {err}")
    check({r[4] for r in rows} == {"would-change"}, f"actions {[r[4] for r in rows]}")
    check(case.files() == before, "a dry run changed a file")


def case_replace_and_map(case):
    frame = winpath(case.frame)
    idw = (case.frame / "Frame.idw").read_bytes()
    mapfile = case.dir / "map.csv"
    mapfile.write_text(f"old,new\r\n{frame}\\Bracket.ipt,{frame}\\Moved\\Bracket.ipt\r\n",
                       encoding="utf-8")
    rc, records, err = batch("repoint", "--replace", f"{frame}\\hardware={frame}\\Moved",
                             "--map", winpath(mapfile), winpath(case.frame / "Frame.iam"),
                             winpath(case.frame / "Frame.idw"))
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 0, f"exit code {rc}: {err}")
    actions = [(r[1], r[4]) for r in rows]
    check(actions == [("1", "unchanged"), ("2", "changed"), ("3", "changed"), ("1", "unchanged")],
          f"the rows are {rows!r}")
    got = reference_paths(case.frame / "Frame.iam")
    want = [str(case.frame / "Plate.ipt"), str(case.frame / "Moved" / "Bracket.ipt"),
            str(case.frame / "Moved" / "Bolt.ipt")]
    check(got == want, f"Frame.iam names {got}, not {want}")
    check((case.frame / "Frame.idw").read_bytes() == idw, "Frame.idw was saved unchanged")


def case_search_moved_files(case):
    rc, records, err = batch("repoint", "--search", winpath(case.frame / "Moved"),
                             winpath(case.frame))
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 0, f"exit code {rc}: {err}")
    changed = {r[2]: r[3] for r in rows if r[4] == "changed"}
    want = {winpath(case.frame / "Bracket.ipt"): winpath(case.frame / "Moved" / "Bracket.ipt"),
            winpath(case.frame / "Hardware" / "Bolt.ipt"):
                winpath(case.frame / "Moved" / "Bolt.ipt")}
    check(changed == want, f"changed {changed}, not {want}")
    for path in reference_paths(case.frame / "Frame.iam"):
        check(os.path.exists(path), f"Frame.iam still names the missing {path}")
    rc, records, _ = batch("list", winpath(case.frame))
    check(rc == 0 and all(r[3] == "yes" for r in records[1:]), "a target is still missing")


def case_read_only_document(case):
    doc = case.frame / "Frame.iam"
    before = doc.read_bytes()
    os.chmod(doc, 0o444)
    try:
        rc, records, err = batch("repoint", "--search", winpath(case.frame / "Moved"),
                                 winpath(doc))
    finally:
        os.chmod(doc, 0o644)
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 1, f"exit code {rc}: {err}")
    check([r[4] for r in rows] == ["unchanged", "save-failed", "save-failed"], f"rows {rows!r}")
    check(all("read-only" in r[5] for r in rows[1:]), f"details {[r[5] for r in rows]}")
    check(doc.read_bytes() == before, "the read-only document changed")
    leftovers = [p.name for p in case.frame.iterdir() if p.name.endswith(".tmp")]
    check(not leftovers, f"temporary files were left: {leftovers}")


def make_vault(case, copies):
    """copies of the sample folder side by side, so there is work for several processes."""
    for i in range(copies):
        shutil.copytree(case.frame, case.dir / "Vault" / f"Project {i:02d}")
    return case.dir / "Vault"


def case_jobs_same_report(case):
    reports, results = [], []
    for jobs in ("1", "4"):
        case.fresh()
        vault = make_vault(case, 12)
        rc, records, err = batch("repoint", "--search", winpath(case.frame / "Moved"),
                                 "--jobs", jobs, winpath(vault))
        check(rc == 0, f"--jobs {jobs}: exit code {rc}: {err}")
        reports.append(records)
        results.append({p: b for p, b in case.files().items() if "Vault" in str(p)})
    check(len(reports[0]) == 1 + 12 * 4, f"{len(reports[0]) - 1} rows")
    check(reports[1] == reports[0], "--jobs 4 gives another report than --jobs 1")
    check(results[1] == results[0], "--jobs 4 leaves other documents than --jobs 1")


def case_shards_join(case):
    vault = make_vault(case, 5)
    _, whole, _ = batch("list", winpath(vault))
    parts = [batch("list", "--shard", f"{k}/3", winpath(vault))[1] for k in range(3)]
    rows = [r for p in parts for r in p[1:]]
    check(all(p[0] == LIST_HEADER for p in parts), "a shard's report has no header")
    docs = [r[0] for r in rows]
    check(sorted(set(docs)) == sorted(set(r[0] for r in whole[1:])), "the shards miss documents")
    order = {d: i for i, d in enumerate(documents_in_order(vault))}
    joined = sorted(rows, key=lambda r: (order[r[0]], int(r[1])))
    check(joined == whole[1:], "the shards' rows, in document order, are not one run's rows")


def case_slurm_array_job(case):
    """repoint --shard auto as a 4-task Slurm array job under Wine, then merge: the same report
    and the same documents as one run."""
    args = ["repoint", "--search", winpath(case.frame / "Moved")]
    vault = make_vault(case, 6)
    rc, whole, err = batch(*args, winpath(vault))
    check(rc == 0, f"one run: exit code {rc}: {err}")
    one_run = {p: b for p, b in case.files().items() if "Vault" in str(p)}
    case.fresh()
    vault = make_vault(case, 6)

    out = case.dir / "slurm"
    out.mkdir()
    script = out / "task.sh"
    report = f"{winpath(out)}\\part-${{SLURM_ARRAY_TASK_ID}}.csv"
    command = " ".join(shlex.quote(a) for a in ["wine", str(BATCH), *args, "--shard", "auto",
                                                 "--report"])
    script.write_text(f"""#!/bin/bash
{command} "{report}" {shlex.quote(winpath(vault))} </dev/null >/dev/null \\
    2>"{out}/stderr-$SLURM_ARRAY_TASK_ID.txt"
echo $? >"{out}/exit-$SLURM_ARRAY_TASK_ID"
""")
    script.chmod(0o755)

    slurm = OneNodeSlurm(ROOT / "build" / "slurm")
    try:
        slurm.start()
        job = slurm.submit(script, "0-3", str(out / "slurm-%a.log"))
        tasks = slurm.wait(job, 4, limit_s=240)
    finally:
        slurm.stop()
    for k in range(4):
        state = tasks.get(str(k))
        err = (out / f"stderr-{k}.txt").read_text(errors="replace") if (
            out / f"stderr-{k}.txt").exists() else ""
        check(state == ("COMPLETED", "0:0"), f"array task {k}: {state}: {err}")
        check(err.startswith(f"Shard {k}/4, from Slurm's array job (SLURM_ARRAY_TASK_ID {k})"),
              f"array task {k} took another shard: {err!r}")

    parts = [winpath(out / f"part-{k}.csv") for k in range(4)]
    rc, merged, err = batch("merge", *parts)
    check(rc == 0, f"merge: exit code {rc}: {err}")
    check(err.startswith("Merged 4 reports: "), f"merge's stderr {err!r}")
    check(merged == whole, "the merged report is not one run's report")
    check({p: b for p, b in case.files().items() if "Vault" in str(p)} == one_run,
          "the array job left other documents than one run")


def case_bad_rule(case):
    before = case.files()
    rc, records, err = batch("repoint", "--replace", "=C:\\New", winpath(case.dir))
    check(rc == 2, f"exit code {rc}")
    check(err.startswith("brindlemark-batch: --replace =C:\\New: OLD is empty.\n"), f"{err!r}")
    check("Usage:" in err and records == [], "no usage, or a report")
    rc, _, err = batch("repoint", "--search", winpath(case.dir / "Nowhere"), winpath(case.dir))
    check(rc == 2 and "does not exist" in err, f"exit code {rc}: {err!r}")
    check(case.files() == before, "a file changed")


def case_no_document_server(case):
    (Path(os.environ["WINEPREFIX"]) / ".bm-registered-bm_docserver.dll").unlink(missing_ok=True)
    regsvr32("/u")
    try:
        rc, records, err = batch("list", "--jobs", "2", winpath(case.dir))
        check(rc == 3, f"exit code {rc}: {err}")
        check("the document server can't be created" in err, f"stderr {err!r}")
        check(records[1:] == [], f"rows {records[1:]!r}")
    finally:
        regsvr32()


CASES = [
    ("batch-list-samples", case_list_samples),
    ("batch-dry-run", case_dry_run),
    ("batch-replace-and-map", case_replace_and_map),
    ("batch-search-moved-files", case_search_moved_files),
    ("batch-read-only-document", case_read_only_document),
    ("batch-jobs-same-report", case_jobs_same_report),
    ("batch-shards-join", case_shards_join),
    ("batch-slurm-array-job", case_slurm_array_job),
    ("batch-bad-rule", case_bad_rule),
    ("batch-no-document-server", case_no_document_server),
]


def main(argv):
    missing = [] if BATCH.exists() else [BATCH.name]
    return run_cases(CASES, argv, BatchCase, WORK, missing)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

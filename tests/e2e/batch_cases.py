#!/usr/bin/python3
"""End-to-end cases for brindlemark-batch.exe under Wine, against the replacement document server.

Run by scripts/e2e after the window program's cases (same prefix, display and wineserver). Each
case works on its own copy of samples/ under build/e2e-work/<case>/. Prints "PASS <case>" or
"FAIL <case>: <reason>" per case and last the line "N passed, M failed".
"""

import csv
import io
import json
import os
import re
import shlex
import shutil
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cases import (BUILD, ROOT, SAMPLES, WORK, Failure, check, reference_paths,  # noqa: E402
                   regsvr32, run_cases, run_wine, winpath)
from slurm_bed import OneNodeSlurm  # noqa: E402
from winebed import START_FAILED, private_profile  # noqa: E402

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


def batch(*args, timeout_s=120, profile=None):
    """Runs the batch program; gives (exit code, CSV records of stdout, stderr). profile: a
    LOCALAPPDATA folder of the case's own."""
    if profile is None:
        rc, out, err = run_wine(BATCH, *args, timeout_s=timeout_s)
    else:
        rc, out, err = run_wine(*private_profile(profile), winpath(BATCH), *args,
                                timeout_s=timeout_s)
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
    check("Summary: 12 documents; 11 references: 8 exist, 3 missing." in err, f"stderr {err!r}")


def case_dry_run(case):
    """The dry run makes the real run's calls: a target that the server refuses is failed with
    the server's reason in both, and the dry run changes no file."""
    frame = winpath(case.frame)
    mapfile = case.dir / "map.csv"
    # Another part than the one the reference expects: the server refuses it.
    mapfile.write_text(f"old,new\r\n{frame}\\Plate.ipt,{frame}\\Moved\\Bracket.ipt\r\n",
                       encoding="utf-8")
    args = ("--map", winpath(mapfile), "--search", winpath(case.frame / "Moved"),
            winpath(case.frame / "Frame.iam"))
    before = case.files()
    rc, records, err = batch("repoint", "--dry-run", *args)
    dry = rows_of(records, REPOINT_HEADER)
    check(rc == 1, f"exit code {rc}: {err}")
    check([r[4] for r in dry] == ["failed", "would-change", "would-change"], f"rows {dry!r}")
    check("is not the part this reference expects" in dry[0][5], f"detail {dry[0][5]!r}")
    check(case.files() == before, "a dry run changed a file")
    rc, records, err = batch("repoint", *args)
    real = rows_of(records, REPOINT_HEADER)
    check(rc == 1, f"exit code {rc}: {err}")
    check(real[0] == dry[0], f"the real run says {real[0]!r}, the dry run {dry[0]!r}")
    check([r[4] for r in real[1:]] == ["changed", "changed"], f"rows {real!r}")


def case_report_over_an_input(case):
    """A report named as a document of the run or its map, however spelt, is refused before
    anything is written."""
    doc = case.frame / "Frame.iam"
    mapfile = case.dir / "map.csv"
    mapfile.write_text("old,new\r\nC:\\Old\\,C:\\New\\\r\n", encoding="utf-8")
    before = case.files()
    moved = winpath(case.frame / "Moved")
    for args in (("list", "--report", winpath(doc), winpath(case.frame)),
                 ("list", "--report", winpath(doc).upper(), winpath(doc)),
                 ("repoint", "--search", moved, "--report", "\\\\?\\" + winpath(doc),
                  winpath(case.frame)),
                 ("repoint", "--map", winpath(mapfile), "--report", winpath(mapfile).upper(),
                  winpath(case.frame))):
        rc, records, err = batch(*args)
        check(rc == 2, f"{args}: exit code {rc}: {err}")
        check("writing the report would destroy it." in err, f"{args}: stderr {err!r}")
        check(records == [], f"{args}: a report {records!r}")
        check(case.files() == before, f"{args}: a file changed")


def case_concurrent_runs(case):
    """Two runs re-point the same documents at once, to two part folders: no document is changed
    in both reports, and each is on disk as the report that claims it says."""
    projects = 20
    for jobs in ("1", "4"):
        case.fresh()
        vault = case.dir / "Vault"
        for i in range(projects):
            p = vault / f"Project {i:02d}"
            p.mkdir(parents=True)
            shutil.copy(case.frame / "Frame.iam", p / "Frame.iam")
            shutil.copy(case.frame / "Plate.ipt", p / "Plate.ipt")
        folders = ("NewParts", "NewParts2")
        for name in folders:
            (case.dir / name).mkdir()
            for part in ("Bracket.ipt", "Bolt.ipt"):
                shutil.copy(case.frame / "Moved" / part, case.dir / name / part)
        with ThreadPoolExecutor(2) as pool:
            runs = [pool.submit(batch, "repoint", "--search", winpath(case.dir / name),
                                "--jobs", jobs, winpath(vault)) for name in folders]
            results = [r.result() for r in runs]
        claims = {}
        for name, (rc, records, err) in zip(folders, results):
            check(rc in (0, 1), f"--jobs {jobs}, {name}: exit code {rc}: {err}")
            for r in rows_of(records, REPOINT_HEADER):
                check(r[4] in ("changed", "unchanged", "save-failed", "open-failed"),
                      f"--jobs {jobs}, {name}: row {r!r}")
                if r[4] == "changed":
                    claims.setdefault(r[0], set()).add(name)
        both = sorted(d for d, c in claims.items() if len(c) > 1)
        check(not both, f"--jobs {jobs}: changed in both reports: {both}")
        check(claims, f"--jobs {jobs}: neither run changed anything")
        for i in range(projects):
            doc = vault / f"Project {i:02d}" / "Frame.iam"
            got = reference_paths(doc)[1:]
            claimed = claims.get(winpath(doc))
            if claimed:
                (name,) = claimed
                want = [str(case.dir / name / "Bracket.ipt"), str(case.dir / name / "Bolt.ipt")]
            else:
                want = [str(doc.parent / "Bracket.ipt"), str(doc.parent / "Hardware" / "Bolt.ipt")]
            check(got == want, f"--jobs {jobs}: {doc.parent.name} names {got}, not {want}")
        left = [p.name for p in vault.rglob("*") if p.name.endswith((".tmp", ".~save", ".~lock"))]
        check(not left, f"--jobs {jobs}: files were left: {left}")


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


def case_rule_forms_and_unused_rule(case):
    """A rule written with "/", ".." and a trailing space still matches, a long-form NEW is
    reported in its short form, and a rule that matched nothing is named, with two workers."""
    frame = winpath(case.frame)
    old, new = f"{frame}/Sub/../Hardware ", f"\\\\?\\{frame}\\Moved"
    rc, records, err = batch("repoint", "--replace", f"{old}={new}", "--replace", "C:/Typo=C:\\New",
                             "--jobs", "2",
                             winpath(case.frame / "Frame.iam"), winpath(case.frame / "Frame.idw"))
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 1, f"exit code {rc} with Bracket.ipt missing: {err}")
    actions = [(r[1], r[4], r[3]) for r in rows]
    want = [("1", "unchanged", ""), ("2", "missing", ""),
            ("3", "changed", f"{frame}\\Moved\\Bolt.ipt"), ("1", "unchanged", "")]
    check(actions == want, f"the rows are {rows!r}")
    check(reference_paths(case.frame / "Frame.iam")[2] == str(case.frame / "Moved" / "Bolt.ipt"),
          "Frame.iam does not name Moved/Bolt.ipt")
    warning = "Warning: rule C:\\Typo\\=C:\\New\\ matched no reference (--replace)."
    check(err.count("Warning: rule") == 1 and warning in err, f"stderr {err!r}")
    check("Rules that matched no reference: 1." in err, f"stderr {err!r}")


def case_where_used(case):
    """Where a part and a folder of the samples are used: whole names, either case and
    separator; the same with two workers; nothing is written."""
    frame = winpath(case.frame)
    before = case.files()
    targets = [f"{frame}\\Plate.ipt", f"{frame}/hardware/", f"{frame}\\Plat"]
    reports = []
    for jobs in ("1", "2"):
        # The Frame sample's folder: the summary's counts are its own, whatever other samples
        # come beside it.
        rc, records, err = batch("where-used", "--jobs", jobs, "--in", frame, *targets)
        check(rc == 0, f"--jobs {jobs}: exit code {rc}: {err}")
        reports.append(records)
    refs = [winpath(p) for p in reference_paths(case.frame / "Frame.iam")]
    iam = winpath(case.frame / "Frame.iam")
    want = [["target", "document", "index", "reference"],
            [targets[0], iam, "1", refs[0]],
            [targets[1], iam, "3", refs[2]]]
    check(reports[0] == want, f"the report is {reports[0]!r}, not {want!r}")
    check(reports[1] == reports[0], "--jobs 2 gives another report than --jobs 1")
    check(re.search(r"Summary: \d+ documents; \d+ references, 2 of them to a target\.", err),
          f"stderr {err!r}")
    check(case.files() == before, "where-used changed a file")
    rc, _, err = batch("where-used", winpath(case.dir))
    check(rc == 2 and "where-used needs at least one --in" in err, f"exit code {rc}: {err!r}")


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
    # A start that Wine could not set up (see START_FAILED) is made again, as run_wine does.
    script.write_text(f"""#!/bin/bash
err="{out}/stderr-$SLURM_ARRAY_TASK_ID.txt"
for attempt in 1 2 3 4 5; do
    {command} "{report}" {shlex.quote(winpath(vault))} </dev/null >/dev/null 2>"$err"
    rc=$?
    [[ $rc == 1 && -s $err ]] && ! grep -qv {shlex.quote(START_FAILED)} "$err" || break
done
echo $rc >"{out}/exit-$SLURM_ARRAY_TASK_ID"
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


TREE_HEADER = ["depth", "document", "index", "target", "exists"]


def own_lines(err):
    """stderr without what the host's loader writes under Wine ("Inconsistency detected by
    ld.so: ..."), which is not the program's."""
    return [line for line in err.splitlines() if not line.startswith("Inconsistency detected")]


def case_tree_three_levels(case):
    before = case.files()
    trolley = case.dir / "Trolley"
    top, chassis, axle = (winpath(trolley / "Trolley.iam"), winpath(trolley / "Chassis.iam"),
                          winpath(trolley / "Axle" / "Axle.iam"))
    rc, out, err = run_wine(BATCH, "tree", top, timeout_s=120)
    rows = rows_of(list(csv.reader(io.StringIO(out, newline=""))), TREE_HEADER)
    want = [["0", top, "1", chassis, "yes"],
            ["1", chassis, "1", axle, "yes"],
            ["2", axle, "1", winpath(trolley / "Axle" / "Wheel.ipt"), "yes"],
            ["2", axle, "2", winpath(trolley / "Axle" / "Bearing.ipt"), "no"],
            ["1", chassis, "2", winpath(trolley / "Deck.ipt"), "yes"],
            ["0", top, "2", axle, "yes"],
            ["0", top, "3", winpath(trolley / "Handle.ipt"), "yes"]]
    check(rows == want, f"the rows are {rows!r}, not {want!r}")
    check(rc == 1, f"exit code {rc} with a missing part")
    check(own_lines(err)[-1:] == ["Summary: 6 documents; 7 references: 1 missing, 0 unreachable; "
                                  "0 cycles."], f"stderr {err!r}")
    rc3, out3, err3 = run_wine(BATCH, "tree", "--jobs", "3", top, timeout_s=120)
    # Only the program's own lines: Wine's loader may add one of its own as a process ends.
    check((rc3, out3, own_lines(err3)) == (rc, out, own_lines(err)),
          f"--jobs 3 gives another result: {out3!r} {err3!r}")
    # For a spreadsheet: the same rows, UTF-16LE with a byte-order mark, tabs between the cells.
    sheet = case.dir / "tree.csv"
    run_wine(BATCH, "tree", "--report-format", "excel", "--report", winpath(sheet), top)
    data = sheet.read_bytes()
    check(data.startswith(b"\xff\xfe"), f"the sheet starts {data[:4]!r}")
    lines = data[2:].decode("utf-16-le").split("\r\n")
    check([l.split("\t") for l in lines] == [TREE_HEADER] + want + [[""]],
          f"the sheet holds {lines!r}")
    sheet.unlink()
    check(case.files() == before, "tree changed a file")
    # A cycle is named and not followed.
    for name, other in (("A", "B"), ("B", "A")):
        (case.dir / f"{name}.iam").write_text(json.dumps({
            "format": "brindlemark-document", "version": 1, "kind": "assembly",
            "identity": name, "references": [{"path": f"{other}.iam", "expects": other}]}))
    a, b = winpath(case.dir / "A.iam"), winpath(case.dir / "B.iam")
    rc, records, err = batch("tree", a)
    check(rows_of(records, TREE_HEADER) == [["0", a, "1", b, "yes"], ["1", b, "1", a, "yes"]],
          f"the cycle's rows are {records!r}")
    check(rc == 1 and f"cycle: {a} -> {b} -> {a}" in err, f"exit code {rc}, stderr {err!r}")


def case_help(case):
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
    block = readme.split("### The program's help", 1)[1].split("```text\n", 1)[1]
    block = block.split("```\n", 1)[0]
    rc, out, err = run_wine(BATCH, "--help")
    check(rc == 0 and own_lines(err) == [], f"--help: exit code {rc}, stderr {err!r}")
    check(out.replace("\r\n", "\n") == block, "--help does not print the README's text")
    for args in (("help", "tree"), ("tree", "--help", "C:\\Nowhere.iam")):
        rc, part, _ = run_wine(BATCH, *args)
        check(rc == 0 and part.startswith("tree\n") and part in out,
              f"{' '.join(args)}: exit code {rc}, {part[:80]!r}")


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


def case_repoint_then_undo(case):
    profile = WORK / f"{case.dir.name}-profile"
    shutil.rmtree(profile, ignore_errors=True)
    vault = make_vault(case, 3)
    before = case.files()
    rc, records, err = batch("repoint", "--search", winpath(case.frame / "Moved"), "--jobs", "2",
                             winpath(vault), profile=profile)
    check(rc == 0, f"exit code {rc}: {err}")
    check(sum(r[4] == "changed" for r in records[1:]) == 6, f"rows {records!r}")
    check(case.files() != before, "the run changed nothing")
    journals = sorted((profile / "Brindlemark" / "journal").iterdir())
    check(len(journals) == 1, f"journals: {journals}")
    check(f'; journal "{winpath(journals[0])}".' in err, f"the summary names no journal: {err!r}")

    rc, records, err = batch("undo", "--last", profile=profile)
    check(rc == 0, f"undo: exit code {rc}: {err}")
    check(records[0] == ["document", "action", "detail"], f"the undo report starts {records[:1]}")
    check([r[1] for r in records[1:]] == ["restored"] * 3, f"undo rows {records[1:]!r}")
    check(case.files() == before, "after undo the documents are not as they were")
    rc, records, err = batch("undo", winpath(journals[0]), profile=profile)
    check(rc == 0 and [r[1] for r in records[1:]] == ["unchanged"] * 3,
          f"a second undo: exit code {rc}, rows {records[1:]!r}: {err}")
    check(case.files() == before, "a second undo changed a file")

    # A document changed after the run is left alone, and undo says so.
    rc, _, err = batch("repoint", "--search", winpath(case.frame / "Moved"), winpath(vault),
                       profile=profile)
    check(rc == 0, f"exit code {rc}: {err}")
    edited = vault / "Project 01" / "Frame.iam"
    edited.write_bytes(edited.read_bytes() + b"\n")
    kept = edited.read_bytes()
    rc, records, err = batch("undo", "--last", profile=profile)
    check(rc == 1, f"undo of an edited document: exit code {rc}: {err}")
    check([r[1] for r in records[1:]] == ["restored", "changed-since", "restored"],
          f"undo rows {records[1:]!r}")
    check(edited.read_bytes() == kept, "undo wrote over a document changed since")
    leftovers = [p for p in vault.rglob("*") if p.name.endswith(".tmp")]
    check(not leftovers, f"temporary files were left: {leftovers}")


def add_hardware(case):
    """Frame/Hardware as Frame.iam expects it: the bolt, and a kit assembly inside the folder
    that uses it, and the plate outside it by a path relative to itself."""
    hardware = case.frame / "Hardware"
    hardware.mkdir()
    shutil.copy(case.frame / "Moved" / "Bolt.ipt", hardware / "Bolt.ipt")
    kit = {"format": "brindlemark-document", "version": 1, "kind": "assembly",
           "identity": "Kit, rev A",
           "references": [{"path": "Bolt.ipt", "expects": "Bolt M8x20"},
                          {"path": "../Plate.ipt", "expects": "Plate, rev A"}]}
    (hardware / "Kit.iam").write_text(json.dumps(kit, indent=2) + "\n", encoding="utf-8")
    return hardware


def case_move_then_undo(case):
    """A folder moved one level down with its documents, every user re-pointed, the kit's
    relative reference out of the folder kept at its file, then undone: the project is byte for
    byte as it was."""
    profile = WORK / f"{case.dir.name}-profile"
    shutil.rmtree(profile, ignore_errors=True)
    hardware = add_hardware(case)
    (case.frame / "Library").mkdir()
    fasteners = case.frame / "Library" / "Hardware"
    before = case.files()
    rc, records, err = batch("move", "--in", winpath(case.frame), winpath(hardware),
                             winpath(fasteners), profile=profile)
    check(rc == 0, f"exit code {rc}: {err}")
    rows = rows_of(records, REPOINT_HEADER)
    # In the order of the documents' paths after the move; the plate's reference keeps its file,
    # so it is no row.
    want = [[winpath(case.frame / "Frame.iam"), "3", winpath(hardware / "Bolt.ipt"),
             winpath(fasteners / "Bolt.ipt"), "changed", ""],
            [winpath(fasteners / "Kit.iam"), "1", winpath(hardware / "Bolt.ipt"),
             winpath(fasteners / "Bolt.ipt"), "changed", ""]]
    check(rows == want, f"rows {rows!r}, not {want!r}")
    check(not hardware.exists() and (fasteners / "Bolt.ipt").exists(), "the folder did not move")
    check(str(fasteners / "Bolt.ipt") in reference_paths(case.frame / "Frame.iam"),
          "Frame.iam does not use the moved bolt")
    check(reference_paths(fasteners / "Kit.iam") == [str(fasteners / "Bolt.ipt"),
                                                      str(case.frame / "Plate.ipt")],
          f"the kit uses {reference_paths(fasteners / 'Kit.iam')}")
    leftovers = [p for p in case.dir.rglob("*") if p.name.endswith((".tmp", ".~lock"))]
    check(not leftovers, f"files were left: {leftovers}")

    rc, records, err = batch("undo", "--last", profile=profile)
    check(rc == 0, f"undo: exit code {rc}: {err}")
    check([r[1] for r in records[1:]] == ["restored", "restored", "restored"],
          f"undo rows {records[1:]!r}")
    check(case.files() == before, "after undo the project is not as it was")
    check(not fasteners.exists(), "the moved folder is still there after undo")


def case_move_refused_read_only(case):
    """A document that must change but is read-only refuses the move at its plan: nothing is
    touched."""
    profile = WORK / f"{case.dir.name}-profile"
    shutil.rmtree(profile, ignore_errors=True)
    hardware = add_hardware(case)
    doc = case.frame / "Frame.iam"
    before = case.files()
    os.chmod(doc, 0o444)
    try:
        rc, records, err = batch("move", "--in", winpath(case.frame), winpath(hardware),
                                 winpath(case.frame / "Fasteners"), profile=profile)
    finally:
        os.chmod(doc, 0o644)
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 1, f"exit code {rc}: {err}")
    check(rows == [[winpath(doc), "3", winpath(hardware / "Bolt.ipt"),
                    winpath(case.frame / "Fasteners" / "Bolt.ipt"), "save-failed",
                    "The document is read-only."]], f"rows {rows!r}")
    check("nothing was touched" in err, f"stderr {err!r}")
    check(case.files() == before, "a refused move changed a file")
    check(not (case.frame / "Fasteners").exists(), "a refused move made DEST")
    journal = profile / "Brindlemark" / "journal"
    check(not journal.exists() or not any(journal.iterdir()), "a refused move left a journal")


def case_move_rolled_back(case):
    """The last document's re-pointing is refused by the server after the move, when the other
    documents are saved (its reference expects another bolt than the one moved): every saved
    document is put back, the folder moved back, and every row says rolled-back."""
    profile = WORK / f"{case.dir.name}-profile"
    shutil.rmtree(profile, ignore_errors=True)
    hardware = add_hardware(case)
    last = case.frame / "Zz"
    last.mkdir()
    user = {"format": "brindlemark-document", "version": 1, "kind": "assembly",
            "identity": "User, rev A",
            "references": [{"path": "../Hardware/Bolt.ipt", "expects": "Bolt M10x40"}]}
    (last / "User.iam").write_text(json.dumps(user, indent=2) + "\n", encoding="utf-8")
    before = case.files()
    rc, records, err = batch("move", "--in", winpath(case.frame), winpath(hardware),
                             winpath(case.frame / "Fasteners"), profile=profile)
    rows = rows_of(records, REPOINT_HEADER)
    check(rc == 1, f"exit code {rc}: {err}")
    # In the order of the documents' paths after the move; User.iam is the last one.
    want = [winpath(case.frame / "Fasteners" / "Kit.iam"), winpath(case.frame / "Frame.iam"),
            winpath(last / "User.iam")]
    check([r[0] for r in rows] == want, f"rows {rows!r}")
    check(all(r[4] == "rolled-back" for r in rows), f"rows {rows!r}")
    check(all("User.iam" in r[5] and "could not be re-pointed" in r[5] for r in rows),
          f"details {[r[5] for r in rows]}")
    check("rolled back" in err, f"stderr {err!r}")
    check(case.files() == before, "after the rollback the project is not as it was")
    check(hardware.exists() and not (case.frame / "Fasteners").exists(),
          "the move was not undone")
    journal = profile / "Brindlemark" / "journal"
    check(not journal.exists() or not any(journal.iterdir()),
          "a rolled-back move left a journal to undo")

CASES = [
    ("batch-list-samples", case_list_samples),
    ("batch-dry-run", case_dry_run),
    ("batch-report-over-an-input", case_report_over_an_input),
    ("batch-concurrent-runs", case_concurrent_runs),
    ("batch-replace-and-map", case_replace_and_map),
    ("batch-search-moved-files", case_search_moved_files),
    ("batch-read-only-document", case_read_only_document),
    ("batch-jobs-same-report", case_jobs_same_report),
    ("batch-shards-join", case_shards_join),
    ("batch-rule-forms-and-unused-rule", case_rule_forms_and_unused_rule),
    ("batch-where-used", case_where_used),
    ("batch-slurm-array-job", case_slurm_array_job),
    ("batch-bad-rule", case_bad_rule),
    ("batch-tree-three-levels", case_tree_three_levels),
    ("batch-help", case_help),
    ("batch-no-document-server", case_no_document_server),
    ("batch-repoint-then-undo", case_repoint_then_undo),
    ("batch-move-then-undo", case_move_then_undo),
    ("batch-move-refused-read-only", case_move_refused_read_only),
    ("batch-move-rolled-back", case_move_rolled_back),
]


def main(argv):
    missing = [] if BATCH.exists() else [BATCH.name]
    return run_cases(CASES, argv, BatchCase, WORK, missing)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""brindlemark-batch.exe under Wine: documents per second over a generated vault, with --jobs 1,
4 and 8 in one run, and each one's ratio to --jobs 1; then where-used of one part over the same
documents at --jobs 1 and 8, beside the list rate at the same --jobs as its calibration; and tree over a project three
levels deep. Called by run_bench.py."""

import json
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WIN = ROOT / "build" / "windows"
BATCH = WIN / "brindlemark-batch.exe"
JOBS = (1, 4, 8)
WHERE_USED_JOBS = (1, 8)
REFERENCES = 20
PARTS = 200
TREE_TOPS, TREE_SUBS, TREE_PARTS, TREE_REFS = 10, 10, 890, 20


def winpath(p):
    return "Z:" + str(Path(p).resolve()).replace("/", "\\")


def make_vault(work, documents):
    """documents assemblies of REFERENCES references each, to parts in Old/ that also exist, with
    the same identities, in New/ (the server checks a new target's identity)."""
    if work.exists():
        shutil.rmtree(work)
    for folder in ("Old", "New"):
        (work / folder).mkdir(parents=True)
        for p in range(PARTS):
            part = {"format": "brindlemark-document", "version": 1, "kind": "part",
                    "identity": f"Part {p}", "references": []}
            (work / folder / f"P{p:03d}.ipt").write_text(json.dumps(part))
    template = work / "template"
    template.mkdir()
    for d in range(documents):
        refs = [{"path": f"Z:{str((work / 'Old').resolve())}/P{(d * 7 + r) % PARTS:03d}.ipt"
                          .replace("/", "\\"),
                 "expects": f"Part {(d * 7 + r) % PARTS}"} for r in range(REFERENCES)]
        doc = {"format": "brindlemark-document", "version": 1, "kind": "assembly",
               "identity": f"Assembly {d}", "references": refs}
        folder = template / f"Project {d // 50:02d}"
        folder.mkdir(exist_ok=True)
        (folder / f"A{d:04d}.iam").write_text(json.dumps(doc))
    return template


def timed(args, timeout):
    """Seconds that a run of the batch program takes, measured from here."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        r = subprocess.run(["wine", str(BATCH), *args], stdin=subprocess.DEVNULL, stdout=out,
                           stderr=err, timeout=timeout)
        seconds = time.perf_counter() - start
        err.seek(0)
        if r.returncode != 0:
            raise RuntimeError(f"brindlemark-batch {args[0]}: exit {r.returncode}: "
                               f"{err.read().decode(errors='replace')[-500:]}")
    return seconds


def run(rows, smoke, work_root):
    documents = 40 if smoke else 1000
    runs = 1 if smoke else 3
    work = work_root / "batch"
    template = make_vault(work, documents)
    vault = work / "vault"
    report = work / "report.csv"
    list_rates = {}
    for command in ("list", "repoint"):
        rates = {}
        for jobs in JOBS:
            samples = []
            for _ in range(runs):
                if vault.exists():
                    shutil.rmtree(vault)
                shutil.copytree(template, vault)
                args = [command]
                if command == "repoint":
                    args += ["--replace", f"{winpath(work / 'Old')}={winpath(work / 'New')}"]
                args += ["--quiet", "--report", winpath(report), "--jobs", str(jobs),
                         winpath(vault)]
                samples.append(documents / timed(args, timeout=1800))
            rates[jobs] = statistics.median(samples)
        if command == "list":
            list_rates = rates
        for jobs in JOBS:
            rows.append({
                "measure": f"batch {command}, documents/s, --jobs {jobs}",
                "n": f"{documents} x {REFERENCES}", "value": round(rates[jobs], 1),
                "calibration": round(rates[1], 1), "ratio": round(rates[jobs] / rates[1], 2),
                "note": "calibration: --jobs 1" + ("; re-points and saves every document"
                                                   if command == "repoint" else "")})
    # where-used of one part that about a tenth of the documents use, on an untouched copy.
    if vault.exists():
        shutil.rmtree(vault)
    shutil.copytree(template, vault)
    target = winpath(work / "Old" / "P007.ipt")
    for jobs in WHERE_USED_JOBS:
        samples = []
        for _ in range(runs):
            args = ["where-used", "--quiet", "--report", winpath(report), "--jobs", str(jobs),
                    "--in", winpath(vault), target]
            samples.append(documents / timed(args, timeout=1800))
        rate = statistics.median(samples)
        rows.append({
            "measure": f"batch where-used of one part, documents/s, --jobs {jobs}",
            "n": f"{documents} x {REFERENCES}", "value": round(rate, 1),
            "calibration": round(list_rates[jobs], 1),
            "ratio": round(rate / list_rates[jobs], 2),
            "note": f"calibration: list of the same documents, --jobs {jobs}"})


def make_tree(work, smoke):
    """A project three levels deep: top assemblies, each of sub-assemblies of its own, each
    sub-assembly of TREE_REFS parts shared among them. 10 + 100 + 890 = 1000 documents (smoke: 40).
    Gives the project's folder and its top assemblies."""
    tops, subs, parts = (2, 4, 30) if smoke else (TREE_TOPS, TREE_SUBS, TREE_PARTS)
    if work.exists():
        shutil.rmtree(work)
    folder = work / "project"
    (folder / "Parts").mkdir(parents=True)

    def write(path, kind, identity, refs):
        doc = {"format": "brindlemark-document", "version": 1, "kind": kind,
               "identity": identity,
               "references": [{"path": winpath(p), "expects": e} for p, e in refs]}
        path.write_text(json.dumps(doc))

    for p in range(parts):
        write(folder / "Parts" / f"P{p:03d}.ipt", "part", f"Part {p}", [])
    top_paths = []
    for t in range(tops):
        sub_refs = []
        for s in range(subs):
            k = t * subs + s
            sub = folder / f"Top {t:02d}" / f"S{k:03d}.iam"
            sub.parent.mkdir(exist_ok=True)
            refs = [(folder / "Parts" / f"P{(k * 9 + r) % parts:03d}.ipt",
                     f"Part {(k * 9 + r) % parts}") for r in range(TREE_REFS)]
            write(sub, "assembly", f"Sub {k}", refs)
            sub_refs.append((sub, f"Sub {k}"))
        top = folder / f"Top {t:02d}" / f"T{t:02d}.iam"
        write(top, "assembly", f"Top {t}", sub_refs)
        top_paths.append(top)
    return folder, top_paths, tops + tops * subs + parts


def run_tree(rows, smoke, work_root):
    """tree over the whole project from its top assemblies, calibrated by list over the same
    documents at the same --jobs."""
    runs = 1 if smoke else 3
    work = work_root / "tree"
    folder, tops, documents = make_tree(work, smoke)
    report = work / "report.csv"
    rates = {}
    for command in ("tree", "list"):
        for jobs in (1, 8):
            targets = [winpath(t) for t in tops] if command == "tree" else [winpath(folder)]
            args = [command, "--quiet", "--report", winpath(report), "--jobs", str(jobs),
                    *targets]
            rates[command, jobs] = statistics.median(
                documents / timed(args, timeout=1800) for _ in range(runs))
    for jobs in (1, 8):
        rows.append({
            "measure": f"batch tree, documents/s, --jobs {jobs}",
            "n": f"{documents} in 3 levels", "value": round(rates["tree", jobs], 1),
            "calibration": round(rates["list", jobs], 1),
            "ratio": round(rates["tree", jobs] / rates["list", jobs], 2),
            "note": f"calibration: list of the same documents, --jobs {jobs}"})


MOVE_DOCUMENTS = 500


def make_move_vault(work, documents):
    """documents assemblies of REFERENCES references each, every one to a part in
    Lib/Hardware, the folder that is moved; Lib/New holds the same parts for repoint's
    calibration (the server checks a new target's identity)."""
    if work.exists():
        shutil.rmtree(work)
    template = work / "template"
    for folder in ("Hardware", "New"):
        (template / "Lib" / folder).mkdir(parents=True)
        for p in range(PARTS):
            part = {"format": "brindlemark-document", "version": 1, "kind": "part",
                    "identity": f"Part {p}", "references": []}
            (template / "Lib" / folder / f"P{p:03d}.ipt").write_text(json.dumps(part))
    for d in range(documents):
        refs = [{"path": f"../Lib/Hardware/P{(d * 7 + r) % PARTS:03d}.ipt",
                 "expects": f"Part {(d * 7 + r) % PARTS}"} for r in range(REFERENCES)]
        doc = {"format": "brindlemark-document", "version": 1, "kind": "assembly",
               "identity": f"Assembly {d}", "references": refs}
        folder = template / f"Project {d // 50:02d}"
        folder.mkdir(exist_ok=True)
        (folder / f"A{d:04d}.iam").write_text(json.dumps(doc))
    return template


def run_move(rows, smoke, work_root):
    """move of a folder that every document uses, at --jobs 1 and 8, beside repoint of the same
    references in the same documents (to a copy of the folder) as its calibration."""
    documents = 20 if smoke else MOVE_DOCUMENTS
    runs = 1 if smoke else 3
    work = work_root / "move"
    template = make_move_vault(work, documents)
    vault = work / "vault"
    report = work / "report.csv"
    rates = {}
    for command in ("repoint", "move"):
        for jobs in (1, 8):
            samples = []
            for _ in range(runs):
                if vault.exists():
                    shutil.rmtree(vault)
                shutil.copytree(template, vault)
                hardware = winpath(vault / "Lib" / "Hardware")
                args = [command, "--quiet", "--report", winpath(report), "--jobs", str(jobs)]
                if command == "repoint":
                    args += ["--replace", f"{hardware}={winpath(vault / 'Lib' / 'New')}",
                             winpath(vault)]
                else:
                    args += ["--in", winpath(vault), hardware,
                             winpath(vault / "Lib" / "Fasteners")]
                samples.append(documents / timed(args, timeout=1800))
            rates[command, jobs] = statistics.median(samples)
    for jobs in (1, 8):
        rows.append({
            "measure": f"batch move of a folder, documents/s, --jobs {jobs}",
            "n": f"{documents} x {REFERENCES}", "value": round(rates["move", jobs], 1),
            "calibration": round(rates["repoint", jobs], 1),
            "ratio": round(rates["move", jobs] / rates["repoint", jobs], 2),
            "note": f"calibration: repoint of the same references, --jobs {jobs}; goal: "
                    f"ratio >= 0.67 (within 1.5x)"})

"""brindlemark-batch.exe under Wine: documents per second over a generated vault, with --jobs N
in one Wine prefix (one machine: one wineserver serves every worker) and N shards each in a Wine
prefix of its own (N machines: one wineserver each), at once on this machine's cores and, at the
largest N, each alone in turn (N machines that share nothing), and each one's ratio to --jobs 1;
at the largest N all at once again, each shard and its wineserver held to a core of its own, beside
one shard held to one core; then
where-used of one part over the same documents at --jobs 1 and 8, beside the list rate at the same
--jobs as its calibration; and tree over a project three levels deep. Called by run_bench.py."""

import contextlib
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from desktop_hold import DesktopHold
from winebed import STARTS, run_wine, said_again, start_failed

ROOT = Path(__file__).resolve().parents[1]
WIN = ROOT / "build" / "windows"
BATCH = WIN / "brindlemark-batch.exe"
JOBS = (1, 2, 4, 8)
SHARDS = (1, 2, 4, 8)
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


def timed(args, timeout, prefix=None):
    """Seconds that a run of the batch program takes, measured from here, in the main prefix or
    in prefix. A start that Wine could not set up is made again (`run_wine`); it ends at once, so
    the time is that of the run."""
    start = time.perf_counter()
    rc, _, err = run_wine(BATCH, *args, timeout_s=timeout,
                          env={"WINEPREFIX": str(prefix)} if prefix else None)
    seconds = time.perf_counter() - start
    if rc != 0:
        raise RuntimeError(f"brindlemark-batch {args[0]}: exit {rc}: {err[-500:]}")
    return seconds


def shard_prefixes(work, count):
    """count copies of the test prefix, components registered, for a wineserver each. The
    programs' files are hard links (Wine only reads them); the registry is copied."""
    base = Path(os.environ["WINEPREFIX"])
    prefixes = []
    for k in range(count):
        prefix = work / "prefixes" / f"machine{k}"
        if not (prefix / ".bm-initialised").exists():
            shutil.rmtree(prefix, ignore_errors=True)
            prefix.mkdir(parents=True)
            subprocess.run(["cp", "-al", str(base / "drive_c"), str(prefix / "drive_c")],
                           check=True)
            subprocess.run(["cp", "-a", str(base / "dosdevices"), str(prefix)], check=True)
            for f in base.iterdir():
                if f.is_file() and f.name != "wineserver" and f.name != ".bm-initialised":
                    shutil.copy2(f, prefix / f.name)
            # The first program in a new copy may bring the prefix up to date: let that finish
            # and its wineserver end before any figure is taken.
            subprocess.run(["wine", "cmd", "/c", "exit"], env=prefix_env(prefix), timeout=300,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=prefix_env(prefix), timeout=300,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            (prefix / ".bm-initialised").touch()
        prefixes.append(prefix)
    return prefixes


def prefix_env(prefix):
    return {**os.environ, "WINEPREFIX": str(prefix)}


def start_servers(prefixes, held):
    """A persistent wineserver per prefix, its services started and its desktop held, as the one
    prefix has (each of N machines already up); held (an ExitStack) stops them again."""
    held.callback(stop_servers, prefixes)
    for prefix in prefixes:
        subprocess.run(["wineserver", "-p"], env=prefix_env(prefix),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=prefix_env(prefix), timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        held.enter_context(DesktopHold(prefix_env(prefix)))


def stop_servers(prefixes):
    for prefix in prefixes:
        subprocess.run(["wineserver", "-k"], env=prefix_env(prefix), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=prefix_env(prefix), timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def shard_args(args, k, n, report):
    """args (the command, its options, then the vault) as shard k of n, its report to report."""
    return [args[0], *args[1:-1], "--shard", f"{k}/{n}", "--report", winpath(report), args[-1]]


def timed_shards_alone(args, reports, prefixes, timeout):
    """The slowest shard's seconds when each of N shards runs alone in prefix k, one after
    another: N machines with nothing shared but the documents, where timed_shards has them share
    this machine's cores."""
    n = len(prefixes)
    return max(timed(shard_args(args, k, n, reports[k]), timeout, prefixes[k]) for k in range(n))


def wineserver_pid(prefix=None):
    """The wineserver of prefix (by default this run's; wineserver or wineserver64): it works in
    a folder named after the prefix's device and inode, server-<dev>-<inode>."""
    stat = Path(prefix or os.environ["WINEPREFIX"]).stat()
    folder = f"server-{stat.st_dev:x}-{stat.st_ino:x}"
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if ((entry / "comm").read_text().startswith("wineserver") and
                    Path(os.readlink(entry / "cwd")).name == folder):
                return int(entry.name)
        except OSError:
            continue
    raise RuntimeError(f"no wineserver working in {folder}")


def pin_server(prefix, cpus):
    """Holds every thread of prefix's wineserver to cpus."""
    pid = wineserver_pid(prefix)
    for task in Path(f"/proc/{pid}/task").iterdir():
        with contextlib.suppress(ProcessLookupError):
            os.sched_setaffinity(int(task.name), cpus)


@contextlib.contextmanager
def pinned(prefixes):
    """Prefix k's wineserver held to core k while inside; gives the cores, one per prefix, for
    timed_shards to hold shard k's program to the same core, as a machine of its own would have
    them. Without it the scheduler spreads a program and its wineserver over this machine's
    cores, and each request to the server then wakes another core."""
    every = os.sched_getaffinity(0)
    cores = sorted(every)[:len(prefixes)]
    try:
        for prefix, core in zip(prefixes, cores):
            pin_server(prefix, {core})
        yield cores
    finally:
        for prefix in prefixes:
            pin_server(prefix, every)


def timed_shards(args, reports, prefixes, timeout, cores=None):
    """Seconds from starting shard k of N in prefix k, for every k at once, to the last one's
    end; with cores, shard k held to cores[k]. A shard whose start Wine could not set up is
    started again at once (it ends before any of its work, so the time still ends with the last
    shard's work)."""
    n = len(prefixes)
    with tempfile.TemporaryDirectory() as logs:

        def start_shard(k):
            err = open(Path(logs) / f"err{k}", "w+b")
            shard = shard_args(args, k, n, reports[k])
            hold = None
            if cores:
                def hold(core=cores[k]):
                    os.sched_setaffinity(0, {core})
            return subprocess.Popen(["wine", str(BATCH), *shard], env=prefix_env(prefixes[k]),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, preexec_fn=hold), err

        start = time.perf_counter()
        runs = [start_shard(k) for k in range(n)]
        failures = []
        for k in range(n):
            for attempt in range(STARTS):
                p, err = runs[k]
                rc = p.wait(timeout=timeout)
                err.seek(0)
                text = err.read().decode(errors="replace")
                err.close()
                if attempt + 1 == STARTS or not start_failed(rc, "", text):
                    break
                said_again(BATCH)
                runs[k] = start_shard(k)
            if rc != 0:
                failures.append(f"shard {k}/{n} in {prefixes[k]}: exit {rc}: {text[-300:]!r}")
        seconds = time.perf_counter() - start
    if failures:
        raise RuntimeError("brindlemark-batch: " + "; ".join(failures))
    return seconds


def run(rows, smoke, work_root):
    documents = 40 if smoke else 1000
    runs = 1 if smoke else 3
    jobs_counts = (1, 2) if smoke else JOBS
    shard_counts = (2,) if smoke else SHARDS
    work = work_root / "batch"
    template = make_vault(work, documents)
    vault = work / "vault"
    report = work / "report.csv"
    list_rates = {}
    prefixes = shard_prefixes(work_root, max(shard_counts))
    with contextlib.ExitStack() as held:
        start_servers(prefixes, held)
        for command in ("list", "repoint"):
            args = [command]
            if command == "repoint":
                args += ["--replace", f"{winpath(work / 'Old')}={winpath(work / 'New')}"]
            args += ["--quiet"]

            def fresh_vault():
                if vault.exists():
                    shutil.rmtree(vault)
                shutil.copytree(template, vault)

            # In rounds, each round one run of every figure, so that a machine whose load drifts
            # (a shared one) weighs on the figures alike and not on one row more than its
            # calibration.
            jobs_samples = {jobs: [] for jobs in jobs_counts}
            shard_samples = {n: [] for n in shard_counts}
            alone_samples = []
            most = max(shard_counts)
            # A core of its own for each shard needs that many cores.
            pin = len(os.sched_getaffinity(0)) >= most
            pinned_samples = {1: [], most: []}
            for _ in range(runs):
                for jobs in jobs_counts:
                    fresh_vault()
                    jobs_samples[jobs].append(documents / timed(
                        args + ["--report", winpath(report), "--jobs", str(jobs),
                                winpath(vault)], timeout=1800))
                for n in shard_counts:
                    reports = [work / f"shard-report-{k}.csv" for k in range(n)]
                    fresh_vault()
                    shard_samples[n].append(documents / timed_shards(
                        args + [winpath(vault)], reports, prefixes[:n], timeout=1800))
                # Each shard touches only its own documents, so one fresh vault serves them all.
                reports = [work / f"shard-report-{k}.csv" for k in range(most)]
                fresh_vault()
                alone_samples.append(documents / timed_shards_alone(
                    args + [winpath(vault)], reports, prefixes[:most], timeout=1800))
                for n in pinned_samples if pin else ():
                    fresh_vault()
                    with pinned(prefixes[:n]) as cores:
                        pinned_samples[n].append(documents / timed_shards(
                            args + [winpath(vault)], reports, prefixes[:n], timeout=1800,
                            cores=cores))
            jobs_rates = {jobs: statistics.median(v) for jobs, v in jobs_samples.items()}
            shard_rates = {n: statistics.median(v) for n, v in shard_samples.items()}
            if command == "list":
                list_rates = jobs_rates
            note = "; re-points and saves every document" if command == "repoint" else ""
            for jobs in jobs_counts:
                rows.append({
                    "measure": f"batch {command}, documents/s, --jobs {jobs} (one machine)",
                    "n": f"{documents} x {REFERENCES}", "value": round(jobs_rates[jobs], 1),
                    "calibration": round(jobs_rates[1], 1),
                    "ratio": round(jobs_rates[jobs] / jobs_rates[1], 2),
                    "note": "calibration: --jobs 1" + note})
            for n in shard_counts:
                goal = "; goal at 8: 0.75 x 8 = 6.0" if command == "repoint" and n == 8 else ""
                rows.append({
                    "measure": f"batch {command}, documents/s, {n} shards in {n} Wine prefixes "
                               f"(as on {n} machines)",
                    "n": f"{documents} x {REFERENCES}", "value": round(shard_rates[n], 1),
                    "calibration": round(jobs_rates[1], 1),
                    "ratio": round(shard_rates[n] / jobs_rates[1], 2),
                    "note": "calibration: --jobs 1 in one prefix" + note + goal})
            alone = statistics.median(alone_samples)
            rows.append({
                "measure": f"batch {command}, documents/s, {most} shards, each alone in its "
                           f"prefix in turn (as on {most} machines that share nothing)",
                "n": f"{documents} x {REFERENCES}", "value": round(alone, 1),
                "calibration": round(jobs_rates[1], 1),
                "ratio": round(alone / jobs_rates[1], 2),
                "note": "calibration: --jobs 1 in one prefix; the rate of the slowest shard's "
                        "time" + note})
            if not pin:
                print(f"  {command}: {most} shards held to a core each need {most} cores; "
                      f"this machine gives {len(os.sched_getaffinity(0))}: no such row")
                continue
            held_one = statistics.median(pinned_samples[1])
            held = statistics.median(pinned_samples[most])
            rows.append({
                "measure": f"batch {command}, documents/s, {most} shards all at once, each with "
                           f"its prefix's wineserver held to a core of its own",
                "n": f"{documents} x {REFERENCES}", "value": round(held, 1),
                "calibration": round(held_one, 1),
                "ratio": round(held / held_one, 2),
                "note": "calibration: 1 shard (all the documents) held to one core the same "
                        "way" + note})
    # where-used of one part that about a tenth of the documents use, on an untouched copy.
    if vault.exists():
        shutil.rmtree(vault)
    shutil.copytree(template, vault)
    target = winpath(work / "Old" / "P007.ipt")
    for jobs in (j for j in WHERE_USED_JOBS if j in list_rates):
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


TREE_TOPS, TREE_SUBS, TREE_PARTS, TREE_REFS = 10, 10, 890, 20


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
    samples = {}
    for _ in range(runs):
        for jobs in (1, 8):
            for command in ("tree", "list"):
                targets = [winpath(t) for t in tops] if command == "tree" else [winpath(folder)]
                args = [command, "--quiet", "--report", winpath(report), "--jobs", str(jobs),
                        *targets]
                samples.setdefault((command, jobs), []).append(
                    documents / timed(args, timeout=1800))
    rates = {key: statistics.median(v) for key, v in samples.items()}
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
    # In rounds, as the batch rows are, so that a drifting load weighs on move and its
    # calibration alike.
    samples = {}
    for _ in range(runs):
        for jobs in (1, 8):
            for command in ("repoint", "move"):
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
                samples.setdefault((command, jobs), []).append(
                    documents / timed(args, timeout=1800))
    rates = {key: statistics.median(v) for key, v in samples.items()}
    for jobs in (1, 8):
        rows.append({
            "measure": f"batch move of a folder, documents/s, --jobs {jobs}",
            "n": f"{documents} x {REFERENCES}", "value": round(rates["move", jobs], 1),
            "calibration": round(rates["repoint", jobs], 1),
            "ratio": round(rates["move", jobs] / rates["repoint", jobs], 2),
            "note": f"calibration: repoint of the same references, --jobs {jobs}; goal: "
                    f"ratio >= 0.67 (within 1.5x)"})

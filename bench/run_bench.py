#!/usr/bin/python3
"""Runs the benchmarks and prints the table; called by scripts/bench."""

import csv
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# The e2e bed's way of running a Windows program, for this and the other parts.
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import batch_bench  # noqa: E402
from desktop_hold import DesktopHold  # noqa: E402
from winebed import TITLE, Failure, run_wine, winpath  # noqa: E402

WIN = ROOT / "build" / "windows"
OUT = ROOT / "build" / "bench"
WORK = OUT / "work"
SMOKE = "--smoke" in sys.argv


def wine(*args, timeout=900):
    """Runs a Windows program to its end and gives the key=value lines it printed."""
    rc, stdout, stderr = run_wine(*args, timeout_s=timeout)
    values = {}
    for line in stdout.splitlines():
        if "=" in line:
            k, v = line.strip().split("=", 1)
            values[k] = v
    if "error" in values or rc != 0:
        raise RuntimeError(f"{args[0]} {args[1]}: exit {rc}: {stdout.strip()} {stderr[-500:]}")
    return values


def make_document(n, share=None):
    """An assembly with n references, each to a part of its own beside it; or, with share, to
    parts of that (unreachable) share."""
    folder = WORK / (f"doc{n}" if share is None else f"share-doc{n}")
    if folder.exists():
        shutil.rmtree(folder)
    (folder / "parts").mkdir(parents=True)
    refs = []
    for i in range(1, n + 1):
        ident = f"Part {i}, rev A"
        part = {"format": "brindlemark-document", "version": 1, "kind": "part",
                "identity": ident, "references": []}
        (folder / "parts" / f"P{i}.ipt").write_text(json.dumps(part))
        where = f"parts/P{i}.ipt" if share is None else f"{share}\\parts\\P{i}.ipt"
        refs.append({"path": where, "expects": ident})
    doc = {"format": "brindlemark-document", "version": 1, "kind": "assembly",
           "identity": f"Bench {n}", "references": refs}
    path = folder / f"Bench{n}.iam"
    path.write_text(json.dumps(doc))
    return path


def core(rows):
    exe = ROOT / "build" / "bench" / "bench" / "core_bench"
    sizes = "10" if SMOKE else "10|100|1000|10000"
    reps = 1 if SMOKE else 5
    r = subprocess.run([str(exe), f"--benchmark_filter=/({sizes})$",
                        f"--benchmark_repetitions={reps}", "--benchmark_format=json",
                        "--benchmark_min_time=0.05" if SMOKE else "--benchmark_min_time=0.3"],
                       capture_output=True, text=True, check=True)
    data = json.loads(r.stdout)
    per = {}
    for b in data["benchmarks"]:
        if reps > 1 and b.get("aggregate_name") != "median":
            continue
        name, n = b["run_name"].split("/")
        per[(name, int(n))] = b["ns_per_ref"]
    for (name, n), ns in sorted(per.items()):
        if name == "BM_CalibrationControls":
            continue
        cal = per.get(("BM_CalibrationControls", n))
        base = per.get((name, 100))
        rows.append({
            "measure": f"core {name[3:]} ns/reference", "n": n, "value": round(ns, 1),
            "calibration": round(cal, 1) if cal else "", "ratio": round(ns / cal, 2) if cal else "",
            "note": f"x{ns / base:.2f} of n=100" if base else ""})


def floors(exe, first_screen):
    """Launch floors, each adding one thing to the one before, in ms: an empty exe (start to
    exit), the same loading exe's DLLs, then one visible window, then one window holding
    first_screen (the program's count of visible controls and its window's size) as visible
    bare controls (launch to visible). And the working set of that last one."""
    empty = wine(WIN / "bench_driver.exe", "start", WIN / "bench_empty.exe", "-")
    imports = wine(WIN / "bench_driver.exe", "start", WIN / "calibration.exe",
                   f'imports "{winpath(exe)}"')
    for step in (empty, imports):
        if step["exit_code"] != "0":
            raise RuntimeError(f"floor: exit {step['exit_code']}")
    window = wine(WIN / "bench_driver.exe", "rows", WIN / "calibration.exe",
                  f'visible "{winpath(exe)}"', "Brindlemark calibration")
    count, width, height = first_screen
    controls = wine(WIN / "bench_driver.exe", "rows", WIN / "calibration.exe",
                    f'controls "{winpath(exe)}" {count} {width} {height}',
                    "Brindlemark calibration")
    if int(controls["visible_child_windows"]) != count:
        raise RuntimeError(f"floor: {controls['visible_child_windows']} controls shown, not {count}")
    return {"empty": float(empty["start_to_exit_ms"]),
            "imports": float(imports["start_to_exit_ms"]),
            "window": float(window["launch_to_visible_ms"]),
            "controls": float(controls["launch_to_visible_ms"]),
            "controls_mib": float(controls["peak_mib"])}


def wine_runs(rows):
    sizes = [10] if SMOKE else [10, 1000, 10000, 32767]
    # Five: the same first screen's floor alone spread by a sixth over three runs.
    runs = 1 if SMOKE else 5
    exe = WIN / "brindlemark.exe"
    docs, first_screens = {}, {}
    visible, exits, peaks, timed, floor = ({n: [] for n in sizes} for _ in range(5))
    for n in sizes:
        docs[n] = make_document(n)
        # The first screen as the program shows it: the controls of its window, counted.
        shown = wine(WIN / "bench_driver.exe", "rows", exe, winpath(docs[n]), TITLE,
                     timeout=1800)
        first_screens[n] = (int(shown["visible_child_windows"]), int(shown["window_width"]),
                            int(shown["window_height"]), int(shown["child_windows"]))
        floor[n] = {k: [] for k in ("empty", "imports", "window", "controls", "controls_mib")}

    def fresh_copy(n):
        work = WORK / f"run{n}"
        if work.exists():
            shutil.rmtree(work)
        shutil.copytree(docs[n].parent, work)
        return work / docs[n].name

    # In rounds, each round one run at every size, so that a load that drifts weighs on every
    # size alike and not on the ratio of one size to another.
    for _ in range(runs):
        for n in sizes:
            v = wine(WIN / "bench_driver.exe", "run", exe, winpath(fresh_copy(n)), TITLE)
            visible[n].append(float(v["launch_to_visible_ms"]))
            exits[n].append(float(v["click_to_exit_ms"]))
            peaks[n].append(float(v["peak_mib"]))
            for k, value in floors(exe, first_screens[n][:3]).items():
                floor[n][k].append(value)
            # The same click in the build that times its calls into the document server.
            t = wine(WIN / "bench_driver.exe", "run", WIN / "brindlemark_server_timing.exe",
                     winpath(fresh_copy(n)), TITLE)
            timed[n].append((float(t["click_to_exit_ms"]), float(t["server_ms"]),
                             int(t["server_calls"])))
    launch_at_10 = statistics.median(visible[10]) if 10 in visible else None
    for n in sizes:
        report_size(rows, n, first_screens[n], visible[n], exits[n], peaks[n], timed[n],
                    floor[n], launch_at_10)


def report_size(rows, n, first_screen, visible, exits, peaks, timed, floor, launch_at_10):
    f = {k: statistics.median(v) for k, v in floor.items()}
    mv = statistics.median(visible)
    count = first_screen[0]
    ladder = (("an empty exe, start to exit", f["empty"], None),
              ("the same, loading the program's DLLs, start to exit", f["imports"],
               f["empty"]),
              ("the same, plus one visible window, launch to visible", f["window"],
               f["imports"]),
              (f"the same, plus {count} visible bare controls (the program's first screen), "
               "launch to visible", f["controls"], f["window"]))
    for what, value, below in ladder:
        rows.append({"measure": f"wine floor: {what}, ms", "n": n, "value": round(value, 1),
                     "calibration": round(below, 1) if below else "",
                     "ratio": round(value / below, 2) if below else "",
                     "note": "calibration: the floor before" if below else ""})
    note = f"floor: a window with {count} visible bare controls"
    if launch_at_10 and n != 10:
        note += f"; x{mv / launch_at_10:.2f} of n=10"
    rows.append({"measure": "wine launch to window visible, ms", "n": n, "value": round(mv, 1),
                 "calibration": round(f["controls"], 1),
                 "ratio": round(mv / f["controls"], 2), "note": note})
    total = statistics.median(exits)
    t_total, t_server, t_calls = sorted(timed)[len(timed) // 2]
    own = t_total - t_server
    rows.append({"measure": "wine Set And Close click to exit, ms", "n": n,
                 "value": round(total, 1), "calibration": round(t_server, 1),
                 "ratio": round(total / t_server, 2) if t_server else "",
                 "note": "re-points n references and saves; floor: the time in the document "
                         f"server's {t_calls} calls, from a run of the build that times them "
                         f"(click to exit {t_total:.1f}); the program's own share: "
                         f"{own:.1f} ms, {1000 * own / n:.1f} us/reference"})
    rows.append({"measure": "wine peak working set, MiB", "n": n,
                 "value": round(statistics.median(peaks), 1),
                 "calibration": round(f["controls_mib"], 1),
                 "ratio": round(statistics.median(peaks) / f["controls_mib"], 2),
                 "note": "before the click; floor: the window of bare controls"})
    rows.append({"measure": "wine native child windows at launch", "n": n,
                 "value": first_screen[3], "calibration": "", "ratio": "",
                 "note": f"{count} of them visible: the rows near the view, the fixed controls "
                         "and the row area"})


def repair_checks(rows):
    """Launch to window visible while every reference is checked for existence: on a local
    disk, with checks slowed to 2 s each, and on an unreachable share; the runs interleaved."""
    n = 10 if SMOKE else 1000
    runs = 1 if SMOKE else 3
    local, dead = make_document(n), make_document(n, share="\\\\server\\share")
    variants = [("local disk", WIN / "brindlemark.exe", local),
                ("checks slowed to 2 s each", WIN / "brindlemark_slow_checks.exe", local),
                ("unreachable \\\\server\\share", WIN / "brindlemark.exe", dead)]
    visible = {name: [] for name, _, _ in variants}
    closing = {name: [] for name, _, _ in variants}
    for _ in range(runs):
        for name, exe, doc in variants:
            v = wine(WIN / "bench_driver.exe", "rows", exe, winpath(doc), TITLE)
            visible[name].append(float(v["launch_to_visible_ms"]))
            closing[name].append(float(v["close_to_exit_ms"]))
    base = statistics.median(visible["local disk"])
    for name, _, _ in variants:
        mv = statistics.median(visible[name])
        rows.append({"measure": f"wine launch to window visible with checks, {name}, ms", "n": n,
                     "value": round(mv, 1), "calibration": round(base, 1),
                     "ratio": round(mv / base, 2),
                     "note": "calibration: the same on a local disk; title bar close to exit "
                             f"{statistics.median(closing[name]):.0f} ms"})


def responsive(rows):
    """The window's thread while the checks of a long list start: the longest span between two
    messages handled in the first 10 s from the window visible (floor: a window that does
    nothing else, in the same run), and "Set And Close" clicked as soon as the window shows
    (floor: brindlemark-batch re-pointing and saving the same document, no window)."""
    n = 100 if SMOKE else 32767
    seconds = 2 if SMOKE else 10
    runs = 1 if SMOKE else 3
    doc = make_document(n)
    gaps, floors, clicks, batch_floors = [], [], [], []
    for _ in range(runs):
        v = wine(WIN / "bench_driver.exe", "gap", WIN / "brindlemark.exe", winpath(doc), TITLE,
                 str(seconds))
        gaps.append(float(v["longest_gap_ms"]))
        c = wine(WIN / "bench_driver.exe", "gap", WIN / "calibration.exe", "window",
                 "Brindlemark calibration", str(seconds))
        floors.append(float(c["longest_gap_ms"]))
        work = WORK / f"click{n}"
        if work.exists():
            shutil.rmtree(work)
        shutil.copytree(doc.parent, work)
        v = wine(WIN / "bench_driver.exe", "run", WIN / "brindlemark.exe",
                 winpath(work / doc.name), TITLE)
        clicks.append(float(v["click_to_exit_ms"]))
        shutil.rmtree(work)
        shutil.copytree(doc.parent, work)
        shutil.copytree(work / "parts", work / "parts2")
        start = time.perf_counter()
        r = subprocess.run(["wine", str(WIN / "brindlemark-batch.exe"), "repoint", "--replace",
                            f"{winpath(work / 'parts')}={winpath(work / 'parts2')}", "--report",
                            winpath(work / "report.csv"), winpath(work / doc.name)],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=1800)
        batch_floors.append((time.perf_counter() - start) * 1000)
        if r.returncode != 0:
            raise RuntimeError(f"batch floor: exit {r.returncode}: {r.stderr[-500:]!r}")
    gap, floor = statistics.median(gaps), statistics.median(floors)
    rows.append({"measure": f"wine longest gap between two messages handled, first {seconds} s, ms",
                 "n": n, "value": round(gap, 1), "calibration": round(floor, 1),
                 "ratio": round(gap / floor, 2) if floor else "",
                 "note": "calibration: a bare window that does nothing else; the most of "
                         f"{runs} runs: {max(gaps):.1f}"})
    click, batch = statistics.median(clicks), statistics.median(batch_floors)
    rows.append({"measure": "wine Set And Close clicked as the window shows, click to exit, ms",
                 "n": n, "value": round(click, 1), "calibration": round(batch, 1),
                 "ratio": round(click / batch, 2) if batch else "",
                 "note": "calibration: brindlemark-batch repoint of the same document, start to "
                         "exit (no window, no checks)"})


def proc_cpu_seconds(exe, pid=None):
    """(pid, CPU seconds) of the newest Linux process running this exe under Wine, or of pid."""
    best = None
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or (pid is not None and int(entry.name) != pid):
            continue
        try:
            cmdline = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="ignore")
            if str(exe) not in cmdline or "bench_driver" in cmdline:
                continue
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        found = (int(entry.name), (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
        if best is None or found[0] > best[0]:
            best = found
    return best


def idle_cpu(exe, args, title, seconds):
    """Idle CPU in % of one core: GetProcessTimes as the driver reads it, then /proc's count of
    the program and of the prefix's wineserver over the same span, which serves the program's
    requests (and nothing else's while the driver sleeps)."""
    server = batch_bench.wineserver_pid()
    with tempfile.NamedTemporaryFile("w+", delete=False) as out:
        name = out.name
    with open(name, "w") as out:
        p = subprocess.Popen(["wine", str(WIN / "bench_driver.exe"), "idle", str(exe), args, title,
                              str(seconds)], stdout=out, stderr=subprocess.DEVNULL)
    start = time.time()
    while "idle_start" not in Path(name).read_text():
        if time.time() - start > 300 or p.poll() is not None:
            p.kill()
            raise RuntimeError(f"idle: {Path(name).read_text()}")
        time.sleep(0.05)
    first, s0, t0 = proc_cpu_seconds(exe), proc_cpu_seconds("", server), time.time()
    time.sleep(seconds)
    last, s1 = (proc_cpu_seconds(exe, first[0]) if first else None), proc_cpu_seconds("", server)
    t1 = time.time()
    p.wait(timeout=120)
    values = dict(line.strip().split("=", 1) for line in Path(name).read_text().splitlines()
                  if "=" in line)
    os.unlink(name)
    if not (first and last and s0 and s1):
        raise RuntimeError(f"idle: {exe.name} or its wineserver not found in /proc")
    return (float(values.get("idle_cpu_percent", "nan")), 100 * (last[1] - first[1]) / (t1 - t0),
            100 * (s1[1] - s0[1]) / (t1 - t0))


def idle(rows):
    seconds = 2 if SMOKE else 10
    doc = make_document(10)
    program = idle_cpu(WIN / "brindlemark.exe", winpath(doc), TITLE, seconds)
    spin = idle_cpu(WIN / "calibration.exe", "spin", "Brindlemark spin calibration", seconds)
    rows.append({"measure": f"idle CPU over {seconds} s, % of one core (GetProcessTimes)", "n": 10,
                 "value": program[0], "calibration": spin[0], "ratio": "",
                 "note": "calibration: a pump loop that never waits"})
    rows.append({"measure": f"idle CPU over {seconds} s, % of one core (/proc, with the "
                            "wineserver)", "n": 10,
                 "value": round(program[1] + program[2], 3),
                 "calibration": round(spin[1] + spin[2], 1), "ratio": "",
                 "note": f"the same span, read from Linux: the program {program[1]:.3f} + its "
                         f"wineserver {program[2]:.3f}; the spinning loop {spin[1]:.1f} + its "
                         f"wineserver {spin[2]:.1f}"})


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    WORK.mkdir(parents=True, exist_ok=True)
    rows = []
    # --only PART[,PART...] runs those parts: core, wine, repair, responsive, idle, batch, tree
    # or move.
    only = set(sys.argv[sys.argv.index("--only") + 1].split(",")) if "--only" in sys.argv else None
    with DesktopHold():
        for name, part in (("core", core), ("wine", wine_runs), ("repair", repair_checks),
                           ("responsive", responsive), ("idle", idle),
                           ("batch", lambda r: batch_bench.run(r, SMOKE, WORK)),
                           ("tree", lambda r: batch_bench.run_tree(r, SMOKE, WORK)),
                           ("move", lambda r: batch_bench.run_move(r, SMOKE, WORK))):
            if only is None or name in only:
                part(rows)
    fields = ["measure", "n", "value", "calibration", "ratio", "note"]
    with open(OUT / "results.csv", "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields)
        w.writeheader()
        w.writerows(rows)
    print("| " + " | ".join(fields) + " |")
    print("|" + "---|" * len(fields))
    for r in rows:
        print("| " + " | ".join(str(r[k]) for k in fields) + " |")
    print(f"written to {OUT / 'results.csv'}")


if __name__ == "__main__":
    main()

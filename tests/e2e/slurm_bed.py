"""A one-node Slurm cluster on the test machine, for the batch program's array-job case.

Everything lives under build/slurm/: the munge key and socket, slurm.conf, the state and spool
folders and the daemons' logs. start() starts munged, slurmctld and slurmd in the foreground as
children of this process, and stop() ends exactly those. Commands that talk to the cluster get its
slurm.conf through SLURM_CONF. A cluster that can't be started raises Failure with the reason.
"""

import getpass
import os
import shutil
import socket
import subprocess
import time
from pathlib import Path

from winebed import Failure

NODE = "bmnode"
TOOLS = ("munged", "mungekey", "munge", "slurmctld", "slurmd", "sbatch", "sinfo", "scontrol")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tail(path, lines=15):
    try:
        return "\n".join(Path(path).read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


def wait_for(condition, what, limit_s):
    """Waits until condition() is true, checking every 0.2 s, for at most limit_s seconds."""
    deadline = time.monotonic() + limit_s
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"{what} within {limit_s} s")
        time.sleep(0.2)


class OneNodeSlurm:
    def __init__(self, root):
        self.dir = Path(root)
        self.conf = self.dir / "slurm.conf"
        self.socket = self.dir / "munge" / "munge.socket"
        self.daemons = []  # (name, Popen, log path)

    def env(self):
        return {**os.environ, "SLURM_CONF": str(self.conf)}

    def run(self, *args, timeout_s=30):
        r = subprocess.run(args, capture_output=True, text=True, env=self.env(),
                           timeout=timeout_s)
        return r.returncode, r.stdout, r.stderr

    def start(self):
        missing = [t for t in TOOLS if not shutil.which(t)]
        if missing:
            raise Failure("Slurm can't be started on this machine: not installed: "
                          f"{', '.join(missing)} (scripts/deps installs slurm-wlm and munge)")
        shutil.rmtree(self.dir, ignore_errors=True)
        for sub in ("munge", "state", "spool"):
            (self.dir / sub).mkdir(parents=True)
        (self.dir / "munge").chmod(0o700)
        key = self.dir / "munge" / "munge.key"
        subprocess.run(["mungekey", "--create", f"--keyfile={key}"], check=True,
                       capture_output=True)
        key.chmod(0o600)
        self.daemon("munged", ["munged", "--foreground", "--force", f"--socket={self.socket}",
                               f"--key-file={key}", f"--pid-file={self.dir / 'munge/munged.pid'}",
                               f"--seed-file={self.dir / 'munge/munged.seed'}",
                               f"--log-file={self.dir / 'munge/munged.log'}"])
        wait_for(lambda: subprocess.run(["munge", "-n", "-S", str(self.socket)],
                                        capture_output=True).returncode == 0,
                 self.failed("munged did not answer"), 30)

        host = socket.gethostname().split(".")[0]
        d = self.dir
        self.conf.write_text(f"""\
ClusterName=brindlemark
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.socket}
SlurmUser={getpass.getuser()}
SlurmdUser={getpass.getuser()}
StateSaveLocation={d / "state"}
SlurmdSpoolDir={d / "spool"}
SlurmctldPidFile={d / "slurmctld.pid"}
SlurmdPidFile={d / "slurmd.pid"}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MinJobAge=600
NodeName={NODE} NodeAddr=127.0.0.1 CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=brindlemark Nodes={NODE} Default=YES MaxTime=INFINITE State=UP
""")
        self.daemon("slurmctld", ["slurmctld", "-D", "-c", "-f", str(self.conf)])
        self.daemon("slurmd", ["slurmd", "-D", "-N", NODE, "-f", str(self.conf)])

        def idle():
            rc, out, _ = self.run("sinfo", "-h", "-N", "-o", "%T")
            return rc == 0 and out.strip() == "idle"
        wait_for(idle, self.failed("the node did not become idle"), 60)

    def daemon(self, name, args):
        log = self.dir / f"{name}.out"
        with open(log, "wb") as out:
            p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, env=self.env())
        self.daemons.append((name, p, log))
        time.sleep(0.2)
        if p.poll() is not None:
            raise Failure(self.failed(f"{name} ended at once (exit {p.returncode})"))

    def failed(self, what):
        """A reason that says Slurm could not be started, with the daemons' last words."""
        logs = "\n".join(f"--- {name}:\n{tail(log)}" for name, _, log in self.daemons)
        return f"Slurm can't be started on this machine: {what}\n{logs}"

    def submit(self, script, array, out_pattern):
        rc, out, err = self.run("sbatch", "--parsable", f"--array={array}", f"--output={out_pattern}",
                                f"--chdir={self.dir}", str(script))
        if rc != 0:
            raise Failure(f"sbatch refused the job: {err.strip()}")
        return out.strip().split(";")[0]

    def tasks(self, job):
        """{array task id: (state, exit code)} of an array job, from scontrol."""
        rc, out, _ = self.run("scontrol", "-o", "show", "job", job)
        found = {}
        if rc != 0:
            return found
        for line in out.splitlines():
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            if "ArrayTaskId" in fields:
                found[fields["ArrayTaskId"]] = (fields.get("JobState"), fields.get("ExitCode"))
        return found

    def wait(self, job, count, limit_s):
        """Waits for every task of the array job to end; gives tasks()."""
        ended = ("COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY")

        def done():
            t = self.tasks(job)
            return len(t) == count and all(state in ended for state, _ in t.values())
        wait_for(done, f"the array job {job} did not end (tasks: {self.tasks(job)})", limit_s)
        return self.tasks(job)

    def stop(self):
        for _, p, _ in reversed(self.daemons):
            if p.poll() is None:
                p.terminate()
        for _, p, _ in reversed(self.daemons):
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=20)
        self.daemons.clear()

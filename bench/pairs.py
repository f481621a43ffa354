#!/usr/bin/env python3
"""Times korval against its floor in interleaved pairs.

Each pair runs korval once and then the floor (cat of the given files to
/dev/null) once, in the box directory with KORVAL_NOW set; the median of
the pairs' ratios is the figure, so that load on the machine hits both
sides alike. With --cold every file below the box directory is dropped
from the page cache (posix_fadvise DONTNEED) before each run of either
side. With --floor-args (comma-separated) the floor is korval itself with
those arguments (the plain run that an output form adds to) instead of
cat. Prints one line: korval median ms, floor median ms, median ratio,
and the largest ru_maxrss of the korval runs in KiB (which counts the
forked interpreter before the exec; run.sh takes the RSS from time -f %M).
"""
import argparse
import os
import statistics
import subprocess
import time


def evict(box):
    for root, _, names in os.walk(box):
        for name in names:
            path = os.path.join(root, name)
            try:
                fd = os.open(path, os.O_RDONLY)
            except OSError:
                continue
            try:
                os.fsync(fd)
            except OSError:
                pass
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)


def timed(cmd, cwd, env):
    """Wall time in ms and peak RSS in KiB of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000.0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit("%s ended with %d" % (" ".join(cmd), proc.returncode))
    return elapsed, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--warmup", type=int, default=2)
    ap.add_argument("--cold", action="store_true")
    ap.add_argument("--now", required=True)
    ap.add_argument("--cpus", default="", help="run both sides on these cores (taskset -c)")
    ap.add_argument("--files", help="file with the floor's files, one a line")
    ap.add_argument("--floor-args", default=None,
                    help="the floor is korval with these comma-separated arguments")
    ap.add_argument("korval", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    korval = a.korval[1:] if a.korval and a.korval[0] == "--" else a.korval
    prefix = ["taskset", "-c", a.cpus] if a.cpus else []
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "KORVAL_NOW": a.now}
    kcmd = prefix + korval
    if a.floor_args is not None:
        fcmd = prefix + korval[:1] + [x for x in a.floor_args.split(",") if x]
    else:
        if not a.files:
            raise SystemExit("--files or --floor-args is needed")
        files = [l.rstrip("\n") for l in open(a.files) if l.strip()]
        fcmd = prefix + ["cat"] + files
    if not a.cold:
        for _ in range(a.warmup):
            timed(kcmd, a.dir, env)
            timed(fcmd, a.dir, env)
    ks, fs, rs, rss = [], [], [], 0
    for _ in range(a.runs):
        if a.cold:
            evict(a.dir)
        k, r = timed(kcmd, a.dir, env)
        if a.cold:
            evict(a.dir)
        f, _ = timed(fcmd, a.dir, env)
        ks.append(k)
        fs.append(f)
        rs.append(k / f)
        rss = max(rss, r)
    print("%.2f %.2f %.2f %d" % (statistics.median(ks), statistics.median(fs),
                                 statistics.median(rs), rss))


if __name__ == "__main__":
    main()

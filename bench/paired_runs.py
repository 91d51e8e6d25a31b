#!/usr/bin/env python3
"""Paired whole-process runs of two builds of orvik_textile_mesh (or any program that works in its
working folder) on one cell, in turn (A B, B A, A B, ...), each in a fresh copy of the cell folder.

Per run: wall time, processor time of the whole process tree (/usr/bin/time -v), of the parent alone
(perf stat --no-inherit task-clock), the parent's own peak resident memory (VmHWM, polled) and the
largest peak of the tree (/usr/bin/time -v, which is a fill child's when that is larger: a child counts
the parent's pages it shares). Then medians and, per pair, the ratio B/A, whose median is the figure
to quote on a shared machine.

    bench/paired_runs.py --pairs 9 CELL_FOLDER PROGRAM_A PROGRAM_B
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def children_of(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def vm_hwm_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(program, cell, scratch):
    folder = tempfile.mkdtemp(dir=os.path.abspath(scratch))
    try:
        work = os.path.join(folder, "cell")
        shutil.copytree(cell, work)
        cmd = ["/usr/bin/time", "-v", "-o", os.path.join(folder, "time.txt"), "perf", "stat", "--no-inherit",
               "-x,", "-e", "task-clock", "-o", os.path.join(folder, "perf.txt"), os.path.abspath(program)]
        load = os.getloadavg()[0]
        with open(os.path.join(folder, "out.txt"), "w") as out:
            proc = subprocess.Popen(cmd, cwd=work, stdout=out, stderr=subprocess.STDOUT)
            target, hwm = None, 0
            while proc.poll() is None:
                if target is None:  # time -> perf -> program
                    perf = children_of(proc.pid)
                    programs = children_of(perf[0]) if perf else []
                    target = programs[0] if programs else None
                if target is not None:
                    hwm = max(hwm, vm_hwm_kib(target))
                time.sleep(0.005)
        timing = open(os.path.join(folder, "time.txt")).read()

        def field(name):
            return re.search(re.escape(name) + r": (.*)", timing).group(1).strip()

        parts = [float(x) for x in field("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":")]
        wall = sum(x * 60 ** (len(parts) - 1 - k) for k, x in enumerate(parts))
        perf_line = open(os.path.join(folder, "perf.txt")).read().strip().splitlines()[-1]
        return {
            "status": proc.returncode,
            "wall": wall,
            "parent": float(perf_line.split(",")[0]) / 1000.0,
            "tree": float(field("User time (seconds)")) + float(field("System time (seconds)")),
            "parent_peak": hwm / 1024.0,
            "tree_peak": int(field("Maximum resident set size (kbytes)")) / 1024.0,
            "load": load,
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--scratch", default=".", help="folder for the run folders (default: .)")
    parser.add_argument("cell")
    parser.add_argument("program_a")
    parser.add_argument("program_b")
    args = parser.parse_args()
    keys = ("wall", "parent", "tree", "parent_peak", "tree_peak")
    results = {"A": [], "B": []}
    for i in range(args.pairs):
        order = ("A", "B") if i % 2 == 0 else ("B", "A")
        for which in order:
            program = args.program_a if which == "A" else args.program_b
            r = run_once(program, args.cell, args.scratch)
            results[which].append(r)
            print(f"pair {i} {which}: status {r['status']} wall {r['wall']:.2f} s, parent {r['parent']:.2f} s, "
                  f"tree {r['tree']:.2f} s, parent peak {r['parent_peak']:.1f} MiB, tree peak "
                  f"{r['tree_peak']:.1f} MiB (load {r['load']:.1f})", flush=True)
    for key in keys:
        a = statistics.median(r[key] for r in results["A"])
        b = statistics.median(r[key] for r in results["B"])
        ratios = [y[key] / x[key] for x, y in zip(results["A"], results["B"]) if x[key] > 0]
        print(f"{key:12s} median A {a:8.2f}  B {b:8.2f}  pair ratios B/A "
              f"{' '.join(f'{q:.2f}' for q in ratios)}  median {statistics.median(ratios):.3f}")


if __name__ == "__main__":
    main()

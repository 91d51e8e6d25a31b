#!/usr/bin/env python3
"""Time the textile run's refusal of a cell whose tows cross against the run on the same cell without
the overlap.

Writes two cells with scripts/weave_cell.py from the same options: the valid one, and its twin with
--interpenetration DEPTH (every pair of crossing tows overlaps by DEPTH at the middle of the crossing;
tows running the same way keep their clearance, so the cells have the same size and resolution). Then
runs the program on each in turn (valid, crossing; crossing, valid; ...), every run in a fresh copy of
its cell. Per run: exit status, wall time and the processor time of the whole process tree (the fill
processes included), and whether standard error starts with the run's own "error: " line. Last, the
medians and, per pair, the ratio crossing / valid: a refusal that takes no longer than a valid run has
a median wall ratio of at most 1.

    bench/crossing_refusal.py --rounds 5
    bench/crossing_refusal.py --cell "--pattern basket --tows-per-direction 8 --cell-size 16 \\
        --points-around 12 --points-along 49" --depth 0.04 --program build/app/orvik_textile_mesh

Exits with status 1 when a valid run fails or a crossing run does not end with status 1 (the times are
reported, not judged).
"""
import argparse
import os
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_CELL = "--pattern twill --tows-per-direction 4 --cell-size 8 --points-around 18 --points-along 31"


def python():
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def make_cell(folder, options):
    os.makedirs(folder)
    cmd = [python(), os.path.join(ROOT, "scripts", "weave_cell.py"), "--output-dir", folder] + options
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("weave_cell.py %s failed:\n%s%s" % (" ".join(options), done.stdout, done.stderr))


def run_once(program, cell, scratch):
    folder = tempfile.mkdtemp(dir=scratch)
    try:
        work = os.path.join(folder, "cell")
        shutil.copytree(cell, work)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        with open(os.path.join(folder, "out.txt"), "w") as out, open(os.path.join(folder, "err.txt"), "w") as err:
            status = subprocess.run([program], cwd=work, stdout=out, stderr=err).returncode
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        with open(os.path.join(folder, "err.txt")) as err:
            first = err.readline().rstrip("\n")
        return {
            "status": status,
            "wall": wall,
            "tree": (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime),
            "first": first,
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cell", default=DEFAULT_CELL, help="weave_cell.py options of both cells")
    parser.add_argument("--depth", type=float, default=0.04, help="overlap of the crossing cell's tows")
    parser.add_argument("--rounds", type=int, default=3, help="pairs of runs")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "app", "orvik_textile_mesh"))
    parser.add_argument("--scratch", default=None, help="folder for the cells and runs (default: a temporary one)")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        sys.exit("no program at %s (build the target orvik_textile_mesh)" % program)
    scratch = tempfile.mkdtemp(prefix="orvik-crossing-", dir=args.scratch)
    try:
        options = shlex.split(args.cell)
        cells = {"valid": os.path.join(scratch, "valid"), "crossing": os.path.join(scratch, "crossing")}
        make_cell(cells["valid"], options)
        make_cell(cells["crossing"], options + ["--interpenetration", repr(args.depth)])
        print("cell: %s; crossing twin: --interpenetration %g" % (args.cell, args.depth), flush=True)
        results = {"valid": [], "crossing": []}
        wrong = False
        for i in range(args.rounds):
            for which in ("valid", "crossing") if i % 2 == 0 else ("crossing", "valid"):
                r = run_once(program, cells[which], scratch)
                results[which].append(r)
                expected = 0 if which == "valid" else 1
                wrong = wrong or r["status"] != expected
                if which == "crossing" and r["first"].startswith("error: "):
                    stderr_note = "starts with the run's message"
                elif which == "valid" and r["first"] == "":
                    stderr_note = "empty"
                else:
                    stderr_note = "starts with %r" % r["first"][:80]
                print("round %d %-8s: status %d%s, wall %.2f s, tree %.2f s, standard error %s" % (
                    i, which, r["status"], "" if r["status"] == expected else " (expected %d)" % expected,
                    r["wall"], r["tree"], stderr_note), flush=True)
        for key in ("wall", "tree"):
            valid = statistics.median(r[key] for r in results["valid"])
            crossing = statistics.median(r[key] for r in results["crossing"])
            ratios = [c[key] / v[key] for v, c in zip(results["valid"], results["crossing"]) if v[key] > 0]
            print("%-5s median valid %7.2f s  crossing %7.2f s  ratios crossing/valid %s  median %.2f" % (
                key, valid, crossing, " ".join("%.2f" % q for q in ratios), statistics.median(ratios)))
        return 1 if wrong else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

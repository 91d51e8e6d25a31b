#!/usr/bin/env python3
"""The textile run beside its parallel floor, TetGen alone and gmsh, in one run.

For each cell (made with scripts/weave_cell.py) and each round (the cells in turn, round after round),
runs orvik_textile_mesh in a fresh copy of the cell and watches its process tree from outside, every
--poll seconds through /proc (the program's outputs are not touched):
- wall: the run's wall time;
- floor: the longest single fill, measured from the fill children (the processes the fill servers fork,
  grandchildren of the run): from the poll that first sees the child to the last poll at which its
  processor time had grown (a child that has finished TetGen and waits for the run to read its result
  does not count); the matrix fill is the first child of the first server;
- peak memory: the largest sum of the resident sets of the whole tree at one poll, and the run's own
  peak (VmHWM), in bytes per quadratic element (the element count of TextileMesh_Quadratic.trelm);
- the timeline: when each progress line arrived, when the fill children ran, when the main output
  files were last written, relative to the start.
Then, on the same run's surfaces (MatrixSurfaceMesh.vtk and every tow*_Surface.vtk, as written: six
significant digits), TetGen alone (build/bench/tetgenfill_bench, the run's TetGen switches, the fills one
after another in one process, only TetGen's call timed) and gmsh (`gmsh -3 -nt 1`, its default algorithm,
as bench/gmsh_compare.py runs it) one surface after another and --gmsh-jobs surfaces at a time.

Ratios per round, medians over the rounds: run wall / floor, run wall / TetGen serial, run wall /
TetGen's longest fill, run wall / gmsh serial, run wall / gmsh N at a time. gmsh's column is left empty
(and said so) when gmsh is not installed.

    bench/run_floor.py --rounds 3 --cells medium,twill16,large,basket16 [--no-gmsh] [--gmsh-rounds 1] [--timeline]
    bench/run_floor.py --rounds 3 --no-gmsh --no-tetgen --program OLD,NEW     # paired rounds
    bench/run_floor.py --list
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gmsh_compare  # noqa: E402  (the surface conversion and gmsh's call)

# name -> (tows, weave_cell.py arguments). small, medium and large are textilepipeline_bench's cells.
CELLS = {
    "small": (4, "--points-around 12 --points-along 9 --tows-per-direction 2"),
    "medium": (8, "--points-around 18 --points-along 31 --tows-per-direction 4 --cell-size 8"),
    "large8": (8, "--points-around 40 --points-along 61 --tows-per-direction 4 --cell-size 8"),
    "twill16": (16, "--pattern twill --points-around 18 --points-along 61 --tows-per-direction 8 --cell-size 16"),
    "large": (16, "--points-around 40 --points-along 121 --tows-per-direction 8 --cell-size 16"),
    "basket16": (16, "--pattern basket --points-around 40 --points-along 121 --tows-per-direction 8 --cell-size 16"),
}

PAGE = os.sysconf("SC_PAGE_SIZE")
# The files whose last write the timeline shows, in the order the run writes them.
TIMELINE_FILES = ["TowSurfaces.vtk", "BoundaryMesh.vtk", "MatrixBoundary.vtk", "MatrixSurfaceMesh.vtk",
                  "TowAreas.txt", "TextileMesh_Boundary.vtk", "TextileMesh_Linear.trelx",
                  "TextileMesh_Quadratic.trelx", "TextileMesh.trelx"]


def children_of(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    found += [int(c) for c in f.read().split()]
            except OSError:
                pass
    except OSError:
        pass
    return found


def proc_sample(pid):
    """(state, processor ticks, resident bytes) or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        with open(f"/proc/{pid}/statm") as f:
            resident = int(f.read().split()[1]) * PAGE
    except (OSError, IndexError, ValueError):
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return fields[0], int(fields[11]) + int(fields[12]), resident


def vm_hwm(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def quadratic_elements(folder):
    """The element count of the quadratic set (header: int32 version, uint64 nodes, uint64 elements)."""
    try:
        with open(os.path.join(folder, "TextileMesh_Quadratic.trelm"), "rb") as f:
            head = f.read(20)
        return struct.unpack_from("<Q", head, 12)[0]
    except (OSError, struct.error):
        return 0


def watch_run(program, folder, poll):
    """Runs the program in folder, watching its tree; returns the measurements."""
    procs = {}  # pid -> record
    lines = []
    start_real = time.time()
    start = time.monotonic()
    with open(os.path.join(folder, "run.stderr"), "wb") as err:
        proc = subprocess.Popen([program], cwd=folder, stdout=subprocess.PIPE, stderr=err)

    def read_lines():
        with open(os.path.join(folder, "run.stdout"), "wb") as out:
            for line in proc.stdout:
                lines.append((time.monotonic() - start, line.decode(errors="replace").rstrip("\n")))
                out.write(line)

    reader = threading.Thread(target=read_lines)
    reader.start()
    root = proc.pid
    tree_peak = 0
    root_peak = 0
    while proc.poll() is None:
        now = time.monotonic() - start
        seen = {root: (None, 0)}
        todo = [root]
        while todo:
            pid = todo.pop()
            for child in children_of(pid):
                if child not in seen:
                    seen[child] = (pid, seen[pid][1] + 1)
                    todo.append(child)
        total = 0
        for pid, (parent, depth) in seen.items():
            sample = proc_sample(pid)
            rec = procs.get(pid)
            if rec is None:
                rec = procs[pid] = {"pid": pid, "parent": parent, "depth": depth, "first": now,
                                    "ticks": 0, "busy_end": now, "end": None}
            if sample is None:
                continue
            state, ticks, resident = sample
            if state == "Z":
                rec["end"] = rec["end"] if rec["end"] is not None else now
                continue
            if ticks > rec["ticks"]:
                rec["ticks"] = ticks
                rec["busy_end"] = now
            rec["last"] = now
            total += resident
        for pid, rec in procs.items():
            if pid not in seen and rec["end"] is None:
                rec["end"] = now
        tree_peak = max(tree_peak, total)
        root_peak = max(root_peak, vm_hwm(root))
        time.sleep(poll)
    reader.join()
    wall = time.monotonic() - start
    status = proc.returncode
    tick = os.sysconf("SC_CLK_TCK")
    servers = sorted((r for r in procs.values() if r["depth"] == 1), key=lambda r: (r["first"], r["pid"]))
    fills = sorted((r for r in procs.values() if r["depth"] >= 2), key=lambda r: (r["first"], r["pid"]))
    for r in fills:
        r["busy"] = r["busy_end"] - r["first"]
        r["cpu"] = r["ticks"] / tick
        r["end"] = r["end"] if r["end"] is not None else wall
    matrix = None
    if servers:
        firsts = [r for r in fills if r["parent"] == servers[0]["pid"]]
        matrix = firsts[0] if firsts else None
    longest = max(fills, key=lambda r: r["busy"]) if fills else None
    files = []
    for name in TIMELINE_FILES:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            files.append((os.path.getmtime(path) - start_real, name))
    files.sort()
    elements = quadratic_elements(folder)
    return {
        "status": status, "wall": wall, "elements": elements, "tree_peak": tree_peak, "root_peak": root_peak,
        "fills": len(fills), "floor": longest["busy"] if longest else 0.0,
        "floor_is_matrix": longest is matrix,
        "matrix": matrix, "lines": lines, "files": files, "fill_records": fills,
    }


def write_smesh(path, pts, tris):
    with open(path, "w") as f:
        f.write("%d 3 0 0\n" % len(pts))
        for k, p in enumerate(pts):
            f.write("%d %s %s %s\n" % (k, p[0], p[1], p[2]))
        f.write("%d 0\n" % len(tris))
        for t in tris:
            f.write("3 %d %d %d\n" % t)


def run_surfaces(folder):
    surfaces = [os.path.join(folder, "MatrixSurfaceMesh.vtk")]
    tows = [p for p in os.listdir(folder) if re.fullmatch(r"tow\d+_Surface\.vtk", p)]
    tows.sort(key=lambda p: int(re.search(r"tow(\d+)_", p).group(1)))
    return surfaces + [os.path.join(folder, p) for p in tows]


def tetgen_alone(tetgenfill, folder):
    work = os.path.join(folder, "tetgen_alone")
    os.makedirs(work, exist_ok=True)
    files = []
    for s in run_surfaces(folder):
        pts, tris = gmsh_compare.read_vtk_triangles(s)
        out = os.path.join(work, os.path.basename(s)[:-4] + ".smesh")
        write_smesh(out, pts, tris)
        files.append(out)
    r = subprocess.run([tetgenfill] + files, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return None
    times = [float(line.split()[1]) for line in r.stdout.splitlines() if not line.startswith("total ")]
    shutil.rmtree(work)
    return {"serial": sum(times), "longest": max(times), "matrix": times[0]}


def gmsh_one(gmsh, work, surface):
    name = os.path.basename(surface)[:-4]
    pts, tris = gmsh_compare.read_vtk_triangles(surface)
    surf = os.path.join(work, name + ".msh")
    gmsh_compare.write_msh2(surf, pts, tris)
    geo = os.path.join(work, name + ".geo")
    with open(geo, "w") as f:
        f.write('Merge "%s";\n' % os.path.basename(surf))
        f.write("Surface Loop(1) = {1};\nVolume(1) = {1};\nPhysical Volume(1) = {1};\n")
    return geo


def gmsh_fill(gmsh, geo):
    out = geo[:-4] + "_vol.msh"
    start = time.monotonic()
    r = subprocess.run([gmsh, "-3", "-nt", "1", "-format", "msh22", "-o", out, geo], cwd=os.path.dirname(geo),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    ok = r.returncode == 0 and os.path.exists(out)
    if ok:
        os.remove(out)
    return elapsed if ok else None


def gmsh_times(gmsh, folder, jobs, serial):
    work = os.path.join(folder, "gmsh")
    os.makedirs(work, exist_ok=True)
    geos = [gmsh_one(gmsh, work, s) for s in run_surfaces(folder)]
    result = {}
    if serial:
        times = [gmsh_fill(gmsh, g) for g in geos]
        result["serial"] = None if None in times else sum(times)
        result["longest"] = None if None in times else max(times)
    if jobs > 0:
        start = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            # The largest first, as the run starts the matrix fill first.
            times = list(pool.map(lambda g: gmsh_fill(gmsh, g), geos))
        result["parallel"] = None if None in times else time.monotonic() - start
    shutil.rmtree(work)
    return result


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def print_timeline(name, rnd, m):
    print(f"\ntimeline of {name}, round {rnd} (seconds from the start; wall {m['wall']:.2f} s)")
    events = [(t, "line: " + text) for t, text in m["lines"] if text and not text.startswith("  ")
              and not text.startswith("Processing tow file") and not text.startswith("Adjusting nodes")]
    events += [(t, "file written last: " + f) for t, f in m["files"]]
    fills = m["fill_records"]
    if fills:
        mx = m["matrix"]
        if mx is not None:
            events.append((mx["first"], "matrix fill child starts"))
            events.append((mx["busy_end"], "matrix fill child done (%.2f s, %.2f s processor)" %
                           (mx["busy"], mx["cpu"])))
            events.append((mx["end"], "matrix fill child ends"))
        others = [r for r in fills if r is not mx]
        if others:
            events.append((min(r["first"] for r in others), "first tow fill child starts"))
            events.append((max(r["busy_end"] for r in others), "last tow fill child done (%d children)" %
                           len(others)))
    # Lines that came in a burst are listed once with the first of them.
    events.sort(key=lambda e: e[0])
    for t, text in events:
        print(f"  {t:7.2f}  {text}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", default=os.path.join(ROOT, "build/app/orvik_textile_mesh"),
                    help="the program; several, comma-separated: each cell is run by each in turn (paired "
                         "rounds), and the table gives each program's medians and the per-round ratios of "
                         "the wall time of every later program to the first's")
    ap.add_argument("--tetgen-alone", default=os.path.join(ROOT, "build/bench/tetgenfill_bench"))
    ap.add_argument("--gmsh", default="gmsh")
    ap.add_argument("--no-gmsh", action="store_true")
    ap.add_argument("--no-tetgen", action="store_true")
    ap.add_argument("--gmsh-jobs", type=int, default=os.cpu_count(),
                    help="surfaces gmsh fills at a time for the parallel figure (0: none)")
    ap.add_argument("--no-gmsh-serial", action="store_true")
    ap.add_argument("--gmsh-rounds", type=int, default=None,
                    help="run gmsh (and TetGen alone) in the first N rounds only (default: every round)")
    ap.add_argument("--cells", default="medium,twill16,large,basket16")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--poll", type=float, default=0.01)
    ap.add_argument("--scratch", default=None, help="folder for the runs (default: a temporary one)")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--timeline", action="store_true", help="print each run's timeline")
    ap.add_argument("--json", default=None, help="write every measurement to this file")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    if args.list:
        for name, (tows, cell) in CELLS.items():
            print(f"{name}: {tows} tows, weave_cell.py {cell}")
        return
    names = args.cells.split(",")
    for n in names:
        if n not in CELLS:
            raise SystemExit(f"unknown cell {n} (--list)")
    gmsh = None if args.no_gmsh else shutil.which(args.gmsh)
    if gmsh is None and not args.no_gmsh:
        print("gmsh is not installed: its columns are left empty")
    scratch = os.path.abspath(tempfile.mkdtemp(prefix="run_floor_", dir=args.scratch))
    cells = {}
    for n in names:
        folder = os.path.join(scratch, "cell_" + n)
        os.makedirs(folder)
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts/weave_cell.py"), "--output-dir", folder]
                       + CELLS[n][1].split(), check=True, stdout=subprocess.DEVNULL)
        cells[n] = folder
    programs = [os.path.abspath(p) for p in args.program.split(",")]
    keys = [(n, k) for n in names for k in range(len(programs))]
    results = {key: [] for key in keys}
    for rnd in range(1, args.rounds + 1):
        for n, k in keys:
            program = programs[k]
            label = n if len(programs) == 1 else f"{n} [{k}]"
            folder = os.path.join(scratch, f"r{rnd}_{n}_{k}")
            shutil.copytree(cells[n], folder)
            load = os.getloadavg()[0]
            m = watch_run(program, folder, args.poll)
            m["load"] = load
            others = args.gmsh_rounds is None or rnd <= args.gmsh_rounds
            m["tetgen"] = (None if args.no_tetgen or m["status"] != 0 or not others
                           else tetgen_alone(args.tetgen_alone, folder))
            m["gmsh"] = None
            if gmsh is not None and m["status"] == 0 and others:
                m["gmsh"] = gmsh_times(gmsh, folder, args.gmsh_jobs, not args.no_gmsh_serial)
            results[(n, k)].append(m)
            mx = m["matrix"]
            print(f"round {rnd} {label}: status {m['status']}, load {load:.1f}, wall {m['wall']:.2f} s, "
                  f"floor {m['floor']:.2f} s ({'the matrix fill' if m['floor_is_matrix'] else 'a tow fill'}"
                  f"; matrix fill {fmt(mx['first'] if mx else None)}-{fmt(mx['busy_end'] if mx else None)} s), "
                  f"{m['fills']} fills, {m['elements']} quadratic elements, tree peak "
                  f"{m['tree_peak'] / max(1, m['elements']):.0f} B/element, run's own "
                  f"{m['root_peak'] / max(1, m['elements']):.0f}"
                  + (f"; TetGen serial {fmt(m['tetgen']['serial'])} s, longest {fmt(m['tetgen']['longest'])} s"
                     if m["tetgen"] else "")
                  + (f"; gmsh serial {fmt(m['gmsh'].get('serial'))} s, {args.gmsh_jobs} at a time "
                     f"{fmt(m['gmsh'].get('parallel'))} s" if m["gmsh"] else ""), flush=True)
            if args.timeline:
                print_timeline(label, rnd, m)
            if not args.keep:
                shutil.rmtree(folder)

    def med(values):
        values = [v for v in values if v is not None]
        return statistics.median(values) if values else None

    def ratio(a, b):
        return a / b if a is not None and b else None

    if len(programs) > 1:
        print("\nprograms: " + ", ".join(f"[{k}] {p}" for k, p in enumerate(programs)))
    print("\nmedians over the rounds (ratios taken per round)")
    header = ("| cell | tows | quadratic elements | run wall s | floor s | wall / floor | TetGen serial s | "
              "before the matrix fill s | after it s | "
              "wall / TetGen serial | wall / TetGen longest | gmsh serial s | wall / gmsh serial | "
              f"wall / gmsh {args.gmsh_jobs} at a time | tree peak B/element | run's peak B/element | "
              "wall / first program's |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for n, k in keys:
        label = n if len(programs) == 1 else f"{n} [{k}]"
        ms = [m for m in results[(n, k)] if m["status"] == 0]
        if not ms:
            print(f"| {label} | run failed |")
            continue
        pairs = [(m, f) for m, f in zip(results[(n, k)], results[(n, 0)]) if m["status"] == 0 and f["status"] == 0]
        tg = [m["tetgen"] or {} for m in ms]
        gm = [m["gmsh"] or {} for m in ms]
        row = [label, str(CELLS[n][0]), str(ms[0]["elements"]),
               fmt(med([m["wall"] for m in ms])), fmt(med([m["floor"] for m in ms])),
               fmt(med([ratio(m["wall"], m["floor"]) for m in ms])),
               fmt(med([t.get("serial") for t in tg])),
               fmt(med([m["matrix"]["first"] if m["matrix"] else None for m in ms])),
               fmt(med([m["wall"] - m["matrix"]["busy_end"] if m["matrix"] else None for m in ms])),
               fmt(med([ratio(m["wall"], t.get("serial")) for m, t in zip(ms, tg)])),
               fmt(med([ratio(m["wall"], t.get("longest")) for m, t in zip(ms, tg)])),
               fmt(med([g.get("serial") for g in gm])),
               fmt(med([ratio(m["wall"], g.get("serial")) for m, g in zip(ms, gm)])),
               fmt(med([ratio(m["wall"], g.get("parallel")) for m, g in zip(ms, gm)])),
               fmt(med([m["tree_peak"] / m["elements"] for m in ms if m["elements"]]), 0),
               fmt(med([m["root_peak"] / m["elements"] for m in ms if m["elements"]]), 0),
               fmt(med([m["wall"] / f["wall"] for m, f in pairs])) if k > 0 else "-"]
        print("| " + " | ".join(row) + " |")
    if args.json:
        for key in keys:
            for m in results[key]:
                m.pop("fill_records", None)
                m["matrix"] = None if m["matrix"] is None else {k: m["matrix"][k] for k in
                                                                ("first", "busy_end", "busy", "cpu", "end")}
        with open(args.json, "w") as f:
            json.dump({f"{n} [{k}]": results[(n, k)] for n, k in keys}, f, indent=1)
    if not args.keep:
        shutil.rmtree(scratch)
    else:
        print(f"kept: {scratch}")


if __name__ == "__main__":
    main()

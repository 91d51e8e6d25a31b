#!/usr/bin/env python3
"""Times gmsh on the closed surfaces a textile run filled with TetGen.

Reads the matrix surface (MatrixSurfaceMesh.vtk) and every tow surface (tow*_Surface.vtk) that a run of
orvik_textile_mesh (or textilepipeline_bench --keep) left in a folder, writes each as a gmsh mesh file
(shared nodes, one discrete surface), and lets gmsh fill each with tetrahedra (`gmsh -3`, one thread,
gmsh's default 3-D algorithm and settings, only the tetrahedra saved), one after another. Prints per
surface and in total the wall time of the gmsh processes and the tetrahedra they made. Conversion time is not counted.

usage: gmsh_compare.py RUN_FOLDER [--gmsh PATH] [--keep]
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import time


def read_vtk_triangles(path):
    """Points and triangles of a legacy ASCII VTK unstructured grid of triangles."""
    with open(path) as f:
        tokens = f.read().split()
    i = tokens.index("POINTS")
    n = int(tokens[i + 1])
    pts = [tuple(tokens[i + 3 + 3 * k : i + 6 + 3 * k]) for k in range(n)]
    i = tokens.index("CELLS")
    m = int(tokens[i + 1])
    tris = []
    j = i + 3
    for _ in range(m):
        c = int(tokens[j])
        if c != 3:
            raise SystemExit(f"{path}: a cell with {c} nodes (triangles expected)")
        tris.append((int(tokens[j + 1]), int(tokens[j + 2]), int(tokens[j + 3])))
        j += 4
    return pts, tris


def write_msh2(path, pts, tris):
    with open(path, "w") as f:
        f.write("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n%d\n" % len(pts))
        for k, p in enumerate(pts):
            f.write("%d %s %s %s\n" % (k + 1, p[0], p[1], p[2]))
        f.write("$EndNodes\n$Elements\n%d\n" % len(tris))
        for k, t in enumerate(tris):
            f.write("%d 2 2 1 1 %d %d %d\n" % (k + 1, t[0] + 1, t[1] + 1, t[2] + 1))
        f.write("$EndElements\n")


def count_tets(msh):
    with open(msh) as f:
        text = f.read()
    body = text.split("$Elements\n", 1)[1].split("$EndElements", 1)[0].splitlines()[1:]
    return sum(1 for line in body if line.split()[1] == "4")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("run_folder")
    ap.add_argument("--gmsh", default="gmsh")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    surfaces = [os.path.join(args.run_folder, "MatrixSurfaceMesh.vtk")]
    tows = glob.glob(os.path.join(args.run_folder, "tow*_Surface.vtk"))
    tows.sort(key=lambda p: int(re.search(r"tow(\d+)_Surface", p).group(1)))
    surfaces += tows
    work = os.path.abspath(tempfile.mkdtemp(prefix="gmsh_compare_", dir=args.run_folder))
    total_s = 0.0
    total_tets = 0
    for s in surfaces:
        name = os.path.basename(s)[:-4]
        pts, tris = read_vtk_triangles(s)
        surf = os.path.join(work, name + ".msh")
        write_msh2(surf, pts, tris)
        geo = os.path.join(work, name + ".geo")
        with open(geo, "w") as f:
            f.write('Merge "%s";\n' % os.path.basename(surf))
            f.write("Surface Loop(1) = {1};\nVolume(1) = {1};\nPhysical Volume(1) = {1};\n")
        out = os.path.join(work, name + "_vol.msh")
        start = time.monotonic()
        r = subprocess.run(
            [args.gmsh, "-3", "-nt", "1", "-format", "msh22", "-o", out, geo],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        )
        elapsed = time.monotonic() - start
        if r.returncode != 0 or not os.path.exists(out):
            sys.stdout.write(r.stdout[-2000:])
            raise SystemExit(f"gmsh failed on {name}")
        tets = count_tets(out)
        total_s += elapsed
        total_tets += tets
        print(f"{name}: {len(tris)} triangles, {tets} tetrahedra, {elapsed:.2f} s")
    print(f"gmsh total: {total_tets} tetrahedra, {total_s:.2f} s")
    if not args.keep:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)


if __name__ == "__main__":
    main()

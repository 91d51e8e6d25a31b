#!/usr/bin/python3
"""Reads a .pvtu summary and its .vtu pieces with VTK's own XML readers and dumps them as text.

Usage: read_pvtu.py SUMMARY.pvtu DUMP.txt

The dump has one item per line (numbers in repr form, which round-trips doubles):
  summary_pieces N                     pieces the parallel reader reports
  summary_totals CELLS POINTS          sizes of the grid the parallel reader assembles
  piece I SOURCE                       the I-th <Piece Source=...> of the summary
  points COUNT DATATYPE                point count and the VTK type name of the point coordinates
  pointarray NAME COMPONENTS           point data arrays in file order
  cellarray NAME COMPONENTS            cell data arrays in file order
  point X Y Z V...                     one per point: coordinates, then the point arrays' values
  cell TYPE NPTS X Y Z ... V...        one per cell: VTK type, its points' coordinates in cell order,
                                       then the cell arrays' values
  fail TEXT                            a geometric check that failed
Geometric checks, made with VTK's own edge and face definitions of each cell:
  - every 3-point edge has its middle point at the midpoint of its ends;
  - every face of a 3-D cell has its right-hand normal pointing away from the cell's centroid;
  - every 2-D cell's right-hand normal points towards +z (the test fixtures lay them out so).
Exit status 0 after a dump (failed checks are reported in it), 2 on a reading error.
"""

import os
import sys
import xml.etree.ElementTree as ET

import vtk


def corners(cell):
    """Point ids of the corners: quadratic cells list them first, as many as their linear shape has."""
    linear = {21: 2, 22: 3, 23: 4, 24: 4, 25: 8, 26: 6, 27: 5}
    n = linear.get(cell.GetCellType(), cell.GetNumberOfPoints())
    return [cell.GetPointId(i) for i in range(n)]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def newell_normal(pts):
    n = [0.0, 0.0, 0.0]
    for i in range(len(pts)):
        a, b = pts[i], pts[(i + 1) % len(pts)]
        n[0] += (a[1] - b[1]) * (a[2] + b[2])
        n[1] += (a[2] - b[2]) * (a[0] + b[0])
        n[2] += (a[0] - b[0]) * (a[1] + b[1])
    return n


def mean(pts):
    return [sum(p[i] for p in pts) / len(pts) for i in range(3)]


def check_cell(grid, c, fails):
    cell = grid.GetCell(c)
    point = grid.GetPoint
    for e in range(cell.GetNumberOfEdges()):
        edge = cell.GetEdge(e)
        if edge.GetNumberOfPoints() == 3:
            a, b, m = (point(edge.GetPointId(i)) for i in range(3))
            scale = max(1.0, max(abs(v) for v in a + b))
            if any(abs(m[i] - 0.5 * (a[i] + b[i])) > 1e-12 * scale for i in range(3)):
                fails.append("cell %d type %d edge %d: middle point is not at the midpoint" %
                             (c, cell.GetCellType(), e))
    centroid = mean([point(i) for i in corners(cell)])
    if cell.GetCellDimension() == 3:
        for f in range(cell.GetNumberOfFaces()):
            face = cell.GetFace(f)
            pts = [point(i) for i in corners(face)]
            normal = newell_normal(pts)
            outward = sum(normal[i] * (mean(pts)[i] - centroid[i]) for i in range(3))
            if outward <= 0.0:
                fails.append("cell %d type %d face %d: normal points into the cell" % (c, cell.GetCellType(), f))
    elif cell.GetCellDimension() == 2:
        if newell_normal([point(i) for i in corners(cell)])[2] <= 0.0:
            fails.append("cell %d type %d: normal does not point towards +z" % (c, cell.GetCellType()))


def values(data, index):
    out = []
    for a in range(data.GetNumberOfArrays()):
        array = data.GetArray(a)
        out.extend(array.GetTuple(index))
    return out


def dump_piece(grid, lines):
    points = grid.GetPoints()
    lines.append("points %d %s" % (grid.GetNumberOfPoints(), points.GetData().GetDataTypeAsString()))
    pd, cd = grid.GetPointData(), grid.GetCellData()
    for a in range(pd.GetNumberOfArrays()):
        lines.append("pointarray %s %d" % (pd.GetArrayName(a), pd.GetArray(a).GetNumberOfComponents()))
    for a in range(cd.GetNumberOfArrays()):
        lines.append("cellarray %s %d" % (cd.GetArrayName(a), cd.GetArray(a).GetNumberOfComponents()))
    for p in range(grid.GetNumberOfPoints()):
        lines.append("point " + " ".join(repr(v) for v in list(grid.GetPoint(p)) + values(pd, p)))
    fails = []
    for c in range(grid.GetNumberOfCells()):
        cell = grid.GetCell(c)
        coords = []
        for i in range(cell.GetNumberOfPoints()):
            coords.extend(grid.GetPoint(cell.GetPointId(i)))
        lines.append("cell %d %d %s" % (cell.GetCellType(), cell.GetNumberOfPoints(),
                                         " ".join(repr(v) for v in coords + values(cd, c))))
        check_cell(grid, c, fails)
    lines.extend("fail " + f for f in fails)


def main():
    summary, dump = sys.argv[1], sys.argv[2]
    errors = vtk.vtkStringOutputWindow()
    vtk.vtkOutputWindow.SetInstance(errors)

    reader = vtk.vtkXMLPUnstructuredGridReader()
    reader.SetFileName(summary)
    reader.Update()
    if reader.GetErrorCode() != 0 or "ERROR" in errors.GetOutput():
        sys.stderr.write("reading %s failed: %s\n" % (summary, errors.GetOutput()))
        return 2
    whole = reader.GetOutput()
    lines = ["summary_pieces %d" % reader.GetNumberOfPieces(),
             "summary_totals %d %d" % (whole.GetNumberOfCells(), whole.GetNumberOfPoints())]

    sources = [p.get("Source") for p in ET.parse(summary).getroot().iter("Piece")]
    for i, source in enumerate(sources):
        lines.append("piece %d %s" % (i, source))
        piece = vtk.vtkXMLUnstructuredGridReader()
        piece.SetFileName(os.path.join(os.path.dirname(summary), source))
        piece.Update()
        if piece.GetErrorCode() != 0 or "ERROR" in errors.GetOutput():
            sys.stderr.write("reading piece %s failed: %s\n" % (source, errors.GetOutput()))
            return 2
        dump_piece(piece.GetOutput(), lines)

    with open(dump, "w") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

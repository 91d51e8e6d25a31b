#!/usr/bin/env python3
"""Reads a legacy VTK unstructured grid with VTK's own Python reader and writes what it found as text.

Usage: dump_legacy_vtk.py INPUT.vtk OUTPUT.txt
Exit status 2 when the vtk module is missing (the caller skips), 1 when the file cannot be read.

Output lines:
  points N            then N lines "x y z" (repr of each double)
  cells M             then M lines "type n id0 ... id(n-1)"
  celldata NAME C     then M lines of C values, for every cell array in reader order
  pointdata NAME C    then N lines of C values, for every point array
"""
import sys

try:
    import vtk
except ImportError:
    sys.exit(2)


def main(source, target):
    reader = vtk.vtkUnstructuredGridReader()
    reader.SetFileName(source)
    reader.ReadAllScalarsOn()
    reader.ReadAllVectorsOn()
    reader.Update()
    grid = reader.GetOutput()
    if grid is None or reader.GetErrorCode() != 0:
        return 1
    lines = []
    points = grid.GetPoints()
    count = 0 if points is None else points.GetNumberOfPoints()
    lines.append("points %d" % count)
    for i in range(count):
        lines.append(" ".join(repr(v) for v in points.GetPoint(i)))
    lines.append("cells %d" % grid.GetNumberOfCells())
    for i in range(grid.GetNumberOfCells()):
        ids = grid.GetCell(i).GetPointIds()
        lines.append(" ".join(str(v) for v in [grid.GetCellType(i), ids.GetNumberOfIds()] +
                              [ids.GetId(k) for k in range(ids.GetNumberOfIds())]))
    for kind, data, size in (("celldata", grid.GetCellData(), grid.GetNumberOfCells()),
                             ("pointdata", grid.GetPointData(), count)):
        for a in range(data.GetNumberOfArrays()):
            array = data.GetArray(a)
            lines.append("%s %s %d" % (kind, array.GetName(), array.GetNumberOfComponents()))
            for i in range(size):
                lines.append(" ".join(repr(v) for v in array.GetTuple(i)))
    with open(target, "w") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

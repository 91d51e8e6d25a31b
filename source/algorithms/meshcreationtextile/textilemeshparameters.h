// TextileMeshParameters: the settings record of one textile run. The driver fills it, every stage of
// the textile pipeline reads it, and the tow surface stage (create_tow_surface_meshes) is the one
// stage that writes a field: it turns outOfPlaneDirection 1 into 2 after rotating the tows.
//
// Lengths are in the units of the scaled unit cell (the tow files are scaled so that the cell is
// unitCellThickness thick), angles in degrees. The constructor sets the defaults below; a run
// overwrites the fields it needs. No field is checked here: the stages refuse the values they cannot
// use (for example outOfPlaneDirection 0).
#pragma once

#include <cstdint>

namespace OrvikMesh {

struct TextileMeshParameters {
    // Mean fibre volume fraction of the tows.
    double fiberVolumeFraction = 0.6;
    // Axis index (0 x, 1 y, 2 z) of the fabric's thickness in the tow files; 1 is rotated onto z.
    std::int32_t outOfPlaneDirection = 1;
    // Size of the unit cell across the thickness after scaling.
    double unitCellThickness = 0.00525;
    // Matrix layer added to the tow stack, as a fraction of the stack height (half below, half above).
    double thicknessGapFraction = 0.1;
    // Fraction by which tows of material id other than 1 are narrowed towards their medial line
    // (nothing is narrowed when it is 0 or less).
    double towShrinkFraction = 0.03;
    // Largest tetrahedron volume of the matrix and tow volume meshes.
    double maxTetVolume = 0.001;
    // Smallest dihedral angle (degrees) asked of the tetrahedralizations.
    double minDihedralAngle = 14.0;
    // Largest radius-edge ratio asked of the tetrahedralizations.
    double maxRadiusEdgeRatio = 1.2;
    // Number of element sizes across the unit-cell height (element size of the unit-cell faces).
    std::int32_t elementsThroughThickness = 60;
    // Geometric partitions along x, y and z.
    std::int32_t numPartitionsX = 2;
    std::int32_t numPartitionsY = 2;
    std::int32_t numPartitionsZ = 1;
    // Debug files of the stages and the boundary surface of the joined mesh.
    bool writeIntermediateFiles = false;
    // Each tow's surface as "<tow file without extension>_Surface.vtk" with its medial listing.
    bool writeSurfaceVTK = false;
    // Each tow's volume mesh as legacy VTK.
    bool writeVolumeVTK = false;
    // Each tow's volume mesh as a native file set.
    bool writeTowTRELFiles = false;
    // A quadratic copy of each tow's volume mesh as a native file set.
    bool writeQuadraticTowTRELFiles = false;

    TextileMeshParameters() = default;
};

} // namespace OrvikMesh

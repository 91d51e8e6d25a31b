// The command-line front end of the tow mesher ("KOVA_Tetrahedralize"): meshes the one ".qyv" tow file
// it is given into a refined triangle surface and a quality tetrahedral volume, with a fixed parameter
// set, and writes what the tow surface and tow volume stages produce into the tow file's directory.
//
// Options (TCLAP; a blank separates an option from its value):
//   -f, --file <string>                 required: the ".qyv" file to mesh
//   -s, --surface-vtk                   write the tow surface as VTK with its medial listing
//   -i, --write-intermediate-files      write the stages' debug files
//   -v, --volume-vtk                    a switch that is on when absent: giving it turns the tow
//                                       volume VTK file off
//   -m, --max-element-volume <double>   largest tetrahedron volume; 0 (the default) or less means no
//                                       limit; an empty value is a parse error
//   -h, --help; --version (prints "1.0")
//
// run_command_line(argc, argv) -> exit status, 0 or 1
//   Parses the arguments with the parser's own messages: a parsing failure prints the parser's error
//   text with the usage on standard error and returns 1; help and version print their text and return
//   0; nothing is meshed then. Otherwise it makes the file path absolute, changes the working directory
//   to the file's directory, takes that folder's lock (FolderLock, source/misc/folderlock.h: while
//   another run holds it, this one stops there with status 1 and a message naming the folder), refuses
//   a positive -m below smallest_max_element_volume of the volume the tow's polygons enclose
//   (check_max_element_volume, nothing written) and runs create_tow_surface_meshes_no_modification and
//   create_tow_volume_meshes on the file with command_line_parameters (the volume meshes are dropped:
//   the result is the files written). "TowAreas.txt" is always written, "<tow base name>.vtk" unless
//   -v is given, the surface files with -s, the debug files with -i. Returns 0 when all of it is done.
//   The working directory stays changed.
//   Failures are reported on standard error and give status 1, after the console pause (which waits
//   only when standard input is a terminal): "error: <text> for arg <argument>" for an argument
//   exception past parsing, "error: " and the full text of an OrvikException (a tow file that cannot
//   be opened gives "Cannot find file <absolute path>"; a directory that cannot be entered gives
//   ERR_COULDNT_OPEN_STREAM "Cannot change the working directory to <dir> (<reason>)."), of a native
//   file library exception or of any other std::exception, and "error: TetGen failed with error code
//   <n>." for TetGen's int. Nothing escapes.
//
// check_max_element_volume(maxElementVolume, towVolume, towFile)
//   Throws ERR_PARAMETER_INVALID_VALUE "The maximum element volume <V> would allow more than 50000000
//   tetrahedra in the volume <|towVolume|> of the tow <towFile>; the smallest value allowed is <S> (or 0
//   for no limit)." when 0 < maxElementVolume < S = smallest_max_element_volume(towVolume) (numbers in
//   their shortest form that reads back unchanged, so S as printed is accepted).
// smallest_max_element_volume(towVolume) -> |towVolume| / kMaxTetrahedraPerTow
//
// parse_command_line(argc, argv, options) -> no value when the options were read, else the exit status
//   The parsing step of run_command_line, with its messages and statuses.
// command_line_parameters(options) -> the fixed parameter set: fiberVolumeFraction 0.7,
//   outOfPlaneDirection 1, unitCellThickness 0.001, thicknessGapFraction 0.1, towShrinkFraction 0.03,
//   maxTetVolume the option's value, minDihedralAngle 14, maxRadiusEdgeRatio 1.1,
//   elementsThroughThickness 10, one partition along each axis, writeIntermediateFiles, writeSurfaceVTK
//   and writeVolumeVTK from the switches, no tow native sets.
#pragma once

#include <optional>
#include <string>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"

namespace OrvikMesh {

struct CommandLineOptions {
    std::string file;
    bool surfaceVTK = false;
    bool writeIntermediateFiles = false;
    bool volumeVTK = true;
    double maxElementVolume = 0.0;
};

// Most tetrahedra a volume limit may allow in one tow.
inline constexpr double kMaxTetrahedraPerTow = 5e7;

double smallest_max_element_volume(double towVolume);

void check_max_element_volume(double maxElementVolume, double towVolume, const std::string& towFile);

std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLineOptions& options);

TextileMeshParameters command_line_parameters(const CommandLineOptions& options);

int run_command_line(int argc, char** argv);

} // namespace OrvikMesh

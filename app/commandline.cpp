// The command-line front end of the tow mesher. See commandline.h.

#include "app/commandline.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <tclap/CmdLine.h>

#include "app/failurereport.h"
#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile_run.h"
#include "source/misc/fileutils.h"
#include "source/misc/folderlock.h"

namespace OrvikMesh {

std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLineOptions& options) {
    TCLAP::CmdLine cmd(
        "KOVA_Tetrahedralize takes a directory with .qyv files within it and generates a refined "
        "triangle surface mesh, quality volume tetrahedral mesh, and compatible matrix mesh (if "
        "there is no overlap between tows).",
        ' ', "1.0", true);
    // The parser reports through exceptions, so that a failure, help or version returns a status
    // instead of ending the process.
    cmd.setExceptionHandling(false);
    TCLAP::ValueArg<std::string> fileArg("f", "file", ".qyv file to tetrahedralize.", true, "", "string",
                                         cmd);
    TCLAP::SwitchArg surfaceArg(
        "s", "surface-vtk", "A flag indicating if the tow surfaces will be output as VTK files.", cmd, false);
    TCLAP::SwitchArg intermediateArg(
        "i", "write-intermediate-files",
        "A flag indicating if intermediate files will be output (useful for debugging).", cmd, false);
    TCLAP::SwitchArg volumeArg(
        "v", "volume-vtk",
        "A flag indicating if tow volume mesh (using tetrahedral elements) will be output.", cmd, true);
    TCLAP::ValueArg<double> maxVolumeArg(
        "m", "max-element-volume",
        "Maximum volume for each element.  Note: the refinemnt of the surface has more influence than this "
        "parameter.",
        false, 0.0, "double", cmd);

    try {
        cmd.parse(argc, argv);
    } catch (TCLAP::ArgException& e) {
        // The parser's own failure text: the error, the short usage and the pointer to --help. It ends
        // by throwing the status it would have exited with.
        try {
            cmd.getOutput()->failure(cmd, e);
        } catch (const TCLAP::ExitException& exit) {
            return exit.getExitStatus();
        }
        return 1;
    } catch (const TCLAP::ExitException& exit) {
        // Help or version, already printed.
        return exit.getExitStatus();
    }

    options.file = fileArg.getValue();
    options.surfaceVTK = surfaceArg.getValue();
    options.writeIntermediateFiles = intermediateArg.getValue();
    options.volumeVTK = volumeArg.getValue();
    options.maxElementVolume = maxVolumeArg.getValue();
    return std::nullopt;
}

TextileMeshParameters command_line_parameters(const CommandLineOptions& options) {
    TextileMeshParameters params;
    params.fiberVolumeFraction = 0.7;
    params.outOfPlaneDirection = 1;
    params.unitCellThickness = 0.001;
    params.thicknessGapFraction = 0.1;
    params.towShrinkFraction = 0.03;
    params.maxTetVolume = options.maxElementVolume;
    params.minDihedralAngle = 14.0;
    params.maxRadiusEdgeRatio = 1.1;
    params.elementsThroughThickness = 10;
    params.numPartitionsX = 1;
    params.numPartitionsY = 1;
    params.numPartitionsZ = 1;
    params.writeIntermediateFiles = options.writeIntermediateFiles;
    params.writeSurfaceVTK = options.surfaceVTK;
    params.writeVolumeVTK = options.volumeVTK;
    params.writeTowTRELFiles = false;
    params.writeQuadraticTowTRELFiles = false;
    return params;
}

namespace {

// Meshes the tow file of the options in its own directory.
void mesh_tow_file(const CommandLineOptions& options) {
    TextileMeshParameters params = command_line_parameters(options);
    if (options.file.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The tow file name is empty.");
    }
    // Absolute first: the path names the file from where the program was started, not from the
    // directory entered below.
    const std::string file = std::filesystem::absolute(options.file).string();
    const std::string directory = get_parent_directory(file);
    if (OrvikPlatform::change_dir(directory) != 0) {
        const int error = errno;
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Cannot change the working directory to " + directory + " (" +
                                                 std::strerror(error) + ").");
    }
    // One run per folder: the tow's folder is this run's until it ends.
    const FolderLock lock(directory);
    std::vector<SurfPolyGeom> tows = create_tow_surface_meshes_no_modification({file}, params);
    create_tow_volume_meshes(tows, params);
}

} // namespace

int run_command_line(int argc, char** argv) {
    try {
        CommandLineOptions options;
        if (const std::optional<int> status = parse_command_line(argc, argv, options)) {
            return *status;
        }
        mesh_tow_file(options);
        return 0;
    } catch (const TCLAP::ArgException& e) {
        std::cerr << "error: " << e.error() << " for arg " << e.argId() << std::endl;
    } catch (...) {
        report_current_exception();
    }
    OrvikPlatform::pause_console();
    return 1;
}

} // namespace OrvikMesh

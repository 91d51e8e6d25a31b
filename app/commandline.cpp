// The command-line front end of the tow mesher. See commandline.h.

#include "app/commandline.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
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
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/fileutils.h"
#include "source/misc/folderlock.h"
#include "source/misc/surfpolygeom.h"

namespace OrvikMesh {

namespace {

// The value of "max-element-volume" as the parser takes it: a double read as the parser reads any
// number, except that an empty text is a parse error too (the parser's own reading takes "" as no
// value and keeps the default).
struct ElementVolumeValue {
    using ValueCategory = TCLAP::StringLike;

    double value = 0.0;

    ElementVolumeValue& operator=(const std::string& text) {
        if (text.empty()) {
            throw TCLAP::ArgParseException("Couldn't read argument value from string ''");
        }
        TCLAP::ExtractValue(value, text, TCLAP::ValueLike());
        return *this;
    }
};

// The shortest text that reads back as the same double.
std::string shortest_text(double value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

} // namespace

double smallest_max_element_volume(double towVolume) {
    return std::abs(towVolume) / kMaxTetrahedraPerTow;
}

void check_max_element_volume(double maxElementVolume, double towVolume, const std::string& towFile) {
    const double smallest = smallest_max_element_volume(towVolume);
    if (maxElementVolume > 0.0 && maxElementVolume < smallest) {
        ORVIK_THROW(
            ERR_PARAMETER_INVALID_VALUE,
            "The maximum element volume " + shortest_text(maxElementVolume) + " would allow more than " +
                std::to_string(static_cast<long long>(kMaxTetrahedraPerTow)) + " tetrahedra in the volume " +
                shortest_text(std::abs(towVolume)) + " of the tow " + towFile +
                "; the smallest value allowed is " + shortest_text(smallest) + " (or 0 for no limit).");
    }
}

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
    TCLAP::ValueArg<ElementVolumeValue> maxVolumeArg(
        "m", "max-element-volume",
        "Maximum volume for each element.  Note: the refinemnt of the surface has more influence than this "
        "parameter.",
        false, ElementVolumeValue{}, "double", cmd);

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
    options.maxElementVolume = maxVolumeArg.getValue().value;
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
    if (options.maxElementVolume > 0.0) {
        // The volume bound is checked on the tow's own polygons, before any stage writes or fills.
        SurfPolyGeom tow;
        tow.read_qyv_file(file);
        check_max_element_volume(options.maxElementVolume, get_enclosed_volume(tow.get_mesh()), file);
    }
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

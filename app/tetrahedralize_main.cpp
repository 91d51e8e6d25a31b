// The tow mesher's command-line program: meshes the one ".qyv" tow file named by -f into a surface and
// a tetrahedral volume mesh in the tow file's directory (see run_command_line in app/commandline.h).
// Exit status 0 on success, after --help and after --version; 1 after a failure, whose message goes to
// standard error.
#include "app/commandline.h"

int main(int argc, char** argv) {
    return OrvikMesh::run_command_line(argc, argv);
}

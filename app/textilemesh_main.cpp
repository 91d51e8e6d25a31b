// Entry point of the textile run: meshes the ".qyv" tow files of the working directory into the native
// file sets TextileMesh_Linear, TextileMesh_Quadratic and TextileMesh with their side files (see
// run_textile_mesh in source/algorithms/meshcreationtextile/run.h). The program takes no arguments: given
// any (--help included), it writes one usage line to standard error and exits with status 1 before it
// reads or writes a file. Exit status 0 on success; on any failure "error: " and the message go to
// standard error and the status is 1 (files written before the failure stay); when memory ran out, the
// message is the one line "out of memory while <stage>".
#include <iostream>

#include "app/failurereport.h"
#include "source/algorithms/meshcreationtextile/run.h"

int main(int argc, char** /*argv*/) {
    if (argc > 1) {
        std::cerr << "usage: orvik_textile_mesh (no arguments: meshes the .qyv tow files of the working "
                     "directory into TextileMesh_Linear, TextileMesh_Quadratic and TextileMesh there)"
                  << std::endl;
        return 1;
    }
    try {
        OrvikMesh::run_textile_mesh();
        return 0;
    } catch (...) {
        OrvikMesh::report_current_exception();
    }
    return 1;
}

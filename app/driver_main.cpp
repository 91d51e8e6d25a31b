// The single-purpose drivers as one program: "orvik_driver <name>" runs the driver of that name in the
// working directory (see app/drivers.h for what each reads, prints and writes). Without a name, with an
// unknown one or with more arguments it writes a usage line and the twelve names, one per line, to
// standard error and exits with status 1 before anything is read or written. A driver that writes
// native sets runs under the working directory's lock: while another run holds it, the program exits
// with status 1 and a message naming the folder before anything is read or written. Exit status 0
// when the driver finishes; on any failure "error: " and the message go to standard error and the
// status is 1 (files written before the failure stay).
#include <iostream>
#include <optional>

#include "app/drivers.h"
#include "app/failurereport.h"
#include "source/misc/folderlock.h"

int main(int argc, char** argv) {
    const OrvikMesh::Driver* driver = argc == 2 ? OrvikMesh::find_driver(argv[1]) : nullptr;
    if (driver == nullptr) {
        std::cerr << "usage: orvik_driver <driver>, one of:\n";
        for (const OrvikMesh::Driver& known : OrvikMesh::drivers()) {
            std::cerr << known.name << "\n";
        }
        std::cerr.flush();
        return 1;
    }
    try {
        // One run per folder for the drivers that write native sets: a second one refuses at once.
        std::optional<OrvikMesh::FolderLock> lock;
        if (driver->writesSets) {
            lock.emplace(".");
        }
        driver->run();
        return 0;
    } catch (...) {
        OrvikMesh::report_current_exception();
    }
    return 1;
}

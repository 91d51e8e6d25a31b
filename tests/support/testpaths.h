// Where the tests find the checkout, their data and the programs they start.
//
// The paths are compiled into one source generated in the build tree (testpaths.cpp.in), not into each
// test: the test objects then do not depend on where the checkout lies, and a compiler cache shares them
// between checkouts.
#pragma once

#include <string>

namespace OrvikTest {

// The checkout's top folder (no trailing slash).
std::string source_dir();

// The checkout's tests/data folder.
std::string test_data_dir();

// The textile program, the one-tow front end and the drivers' program of this build.
std::string textile_mesh_program();
std::string tetrahedralize_program();
std::string driver_program();

} // namespace OrvikTest

# Third-party libraries, all from Debian 12's packages (scripts/install-deps.sh installs them).
# Each one is wrapped in an interface target named orvik_<name> so that the library targets name
# their dependencies one way, whatever the package's own CMake support looks like.

find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(OpenMP REQUIRED)
find_package(MPI REQUIRED COMPONENTS CXX)
find_package(Threads REQUIRED)

add_library(orvik_rapidjson INTERFACE)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
target_include_directories(orvik_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

add_library(orvik_gmp INTERFACE)
find_library(GMP_LIBRARY gmp REQUIRED)
find_path(GMP_INCLUDE_DIR gmp.h REQUIRED)
target_include_directories(orvik_gmp SYSTEM INTERFACE ${GMP_INCLUDE_DIR})
# gmpxx: the C++ classes (mpz_class) of the engine's exact point coordinates and of the tests' oracles.
find_library(GMPXX_LIBRARY gmpxx REQUIRED)
target_link_libraries(orvik_gmp INTERFACE ${GMPXX_LIBRARY} ${GMP_LIBRARY})

add_library(orvik_tetgen INTERFACE)
find_library(TETGEN_LIBRARY tet REQUIRED)
find_path(TETGEN_INCLUDE_DIR tetgen.h REQUIRED)
target_include_directories(orvik_tetgen SYSTEM INTERFACE ${TETGEN_INCLUDE_DIR})
target_link_libraries(orvik_tetgen INTERFACE ${TETGEN_LIBRARY})

add_library(orvik_muparser INTERFACE)
find_library(MUPARSER_LIBRARY muparser REQUIRED)
find_path(MUPARSER_INCLUDE_DIR muParser.h PATH_SUFFIXES muParser REQUIRED)
target_include_directories(orvik_muparser SYSTEM INTERFACE ${MUPARSER_INCLUDE_DIR})
target_link_libraries(orvik_muparser INTERFACE ${MUPARSER_LIBRARY})

add_library(orvik_nanoflann INTERFACE)
find_path(NANOFLANN_INCLUDE_DIR nanoflann.hpp REQUIRED)
target_include_directories(orvik_nanoflann SYSTEM INTERFACE ${NANOFLANN_INCLUDE_DIR})

add_library(orvik_kdtree INTERFACE)
find_path(KDTREE_INCLUDE_DIR kdtree++/kdtree.hpp REQUIRED)
target_include_directories(orvik_kdtree SYSTEM INTERFACE ${KDTREE_INCLUDE_DIR})

add_library(orvik_tclap INTERFACE)
find_path(TCLAP_INCLUDE_DIR tclap/CmdLine.h REQUIRED)
target_include_directories(orvik_tclap SYSTEM INTERFACE ${TCLAP_INCLUDE_DIR})

add_library(orvik_cgal INTERFACE)
find_path(CGAL_INCLUDE_DIR CGAL/version.h REQUIRED)
find_library(MPFR_LIBRARY mpfr REQUIRED)
target_include_directories(orvik_cgal SYSTEM INTERFACE ${CGAL_INCLUDE_DIR})
target_link_libraries(orvik_cgal INTERFACE orvik_gmp ${MPFR_LIBRARY})

add_library(orvik_vtk INTERFACE)
find_package(VTK REQUIRED COMPONENTS CommonCore CommonDataModel IOXML IOParallelXML)
target_link_libraries(orvik_vtk INTERFACE ${VTK_LIBRARIES})

if(ORVIK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ORVIK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

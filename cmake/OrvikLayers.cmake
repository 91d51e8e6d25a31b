# The layers of the library, lowest first. Each orvik_layer call makes one library of the files it
# HOLDS (patterns over the files directly inside one folder, less its EXCEPT patterns) that links the
# layer declared before it and the outside libraries it names. A file may include files of its own
# layer and of the layers below it, never of a layer above: scripts/check_layers.py reads this list
# and refuses any include that points upward (and any source file that no layer holds).
# A folder named here must exist: configuring stops otherwise. A new folder joins a layer here.

# Operating-system services: processes, files, sockets.
orvik_layer(orvik_platform
  HOLDS common/platform/*)

# Strings, paths and directory listings, the coded exception, the vector helpers and comparators.
orvik_layer(orvik_foundation
  HOLDS common/utility/*
        source/misc/utility.* source/misc/comparators.*
        source/misc/naturalsort.* source/misc/fileutils.* source/misc/stagetimer.*)

# Rotations, curve and surface fits, the script reader and its transports.
orvik_layer(orvik_maths
  HOLDS common/math/rotation/* common/math/curvefit/* common/utility/scriptreader/* common/utility/ipc/*
  LINKS Eigen3::Eigen OpenMP::OpenMP_CXX orvik_muparser)

# The native file library (the .trel* files).
orvik_layer(orvik_trel
  HOLDS trel/source/*
  LINKS orvik_rapidjson MPI::MPI_CXX)

# The mesh model: nodes, elements, faces, edges and meshes, their geometry, the node trees, the tow
# surfaces read from .qyv files.
orvik_layer(orvik_model
  HOLDS source/topology/* source/misc/geometry.* source/misc/surfpolygeom.*
  LINKS orvik_nanoflann orvik_kdtree)

# The boolean engine.
orvik_layer(orvik_kerf
  HOLDS kerf/* kerf/accel/* kerf/isct/* kerf/mesh/*
  LINKS orvik_gmp orvik_cgal)
# Its light sources read the same headers: with ORVIK_LIBRARY_UNITY they are one translation unit
# (about 14 s against some 38 s compiled one by one); planartriangulation.cpp, CGAL's constrained
# triangulation, is compiled alone.
if(ORVIK_LIBRARY_UNITY)
  set(kerfUnit kerf.cpp quantization.cpp random.cpp ray.cpp report.cpp isct/edgecache.cpp isct/exterior.cpp
               isct/isctproblem.cpp isct/predicates.cpp isct/retriangulation.cpp isct/triangleproblem.cpp
               isct/wideint.cpp mesh/boolproblem.cpp mesh/mesh.cpp mesh/topocache.cpp mesh/unionfind.cpp)
  list(TRANSFORM kerfUnit PREPEND ${CMAKE_SOURCE_DIR}/kerf/)
  set_source_files_properties(${kerfUnit} PROPERTIES UNITY_GROUP orvik_kerf_0)
  set_target_properties(orvik_kerf PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endif()

# The mesh algorithms: creation, search, transformation, adaptivity, reading and writing, the bridges
# to the native file library and to VTK.
orvik_layer(orvik_algorithms
  HOLDS source/algorithms/* source/trel/* source/vtk_helpers/*
  EXCEPT source/algorithms/meshcreationtextile* source/algorithms/textilemeshparameters.*
  LINKS orvik_tetgen orvik_cgal orvik_nanoflann orvik_kdtree orvik_vtk)

# The textile pipeline: tow surfaces, unit-cell faces and matrix, tow volumes, tow data, the run.
orvik_layer(orvik_textile
  HOLDS source/algorithms/meshcreationtextile* source/algorithms/textilemeshparameters.*)

# The programs' own code (command-line front ends); the programs themselves are in app/CMakeLists.txt.
orvik_layer(orvik_programs
  HOLDS app/*
  MAINS app/*_main.cpp
  LINKS orvik_tclap)

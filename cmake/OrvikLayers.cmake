# The layers of the library, lowest first. Each orvik_layer call makes one library of the files it
# HOLDS (patterns over the files directly inside one folder, less its EXCEPT patterns) that links the
# layer declared before it and the outside libraries it names. A file may include files of its own
# layer and of the layers below it, never of a layer above: scripts/check_layers.py reads this list
# and refuses any include that points upward (and any source file that no layer holds).
# A folder named here must exist: configuring stops otherwise. A new folder joins a layer here. A
# family's internals (helpers its source files and tests share, kept out of its public header) live in
# an internal/ folder beside the family header, internal/<header name>.h, in the family's layer.
# With ORVIK_LIBRARY_UNITY a layer's .cpp files are compiled in batches of BATCH files (default 4) in the
# order of their paths; the files that include TetGen, CGAL, Eigen's eigenvalue solvers or VTK are
# compiled alone (orvik_compiled_alone in cmake/OrvikTargets.cmake). The light layers take larger
# batches: their files read the same headers, and a batch of them compiles in about the time of one
# heavy file. Files of one batch must not share a file-local name (see orvik_layer).

# Operating-system services: processes, files, sockets.
orvik_layer(orvik_platform
  HOLDS common/platform/*
  BATCH 16)

# Strings, paths and directory listings, the folder lock, the coded exception, the vector helpers and
# comparators, the hash tables' bit mixer.
orvik_layer(orvik_foundation
  HOLDS common/utility/*
        source/misc/utility.* source/misc/comparators.* source/misc/hashmix.*
        source/misc/naturalsort.* source/misc/fileutils.* source/misc/stagetimer.* source/misc/folderlock.*
        source/misc/internal/stagetimer.*
  BATCH 16)

# Rotations, curve and surface fits, the script reader and its transports.
orvik_layer(orvik_maths
  HOLDS common/math/rotation/* common/math/curvefit/* common/math/curvefit/internal/* common/utility/scriptreader/*
        common/utility/ipc/*
  LINKS Eigen3::Eigen OpenMP::OpenMP_CXX orvik_muparser
  BATCH 16)

# The native file library (the .trel* files).
orvik_layer(orvik_trel
  HOLDS trel/source/* trel/source/internal/*
  LINKS orvik_rapidjson MPI::MPI_CXX
  BATCH 16)

# The mesh model: nodes, elements, faces, edges and meshes, their geometry, the node trees, the tow
# surfaces read from .qyv files.
orvik_layer(orvik_model
  HOLDS source/topology/* source/topology/internal/* source/misc/geometry.* source/misc/surfpolygeom.*
  LINKS orvik_nanoflann orvik_kdtree
  BATCH 16)

# The boolean engine. Its light sources read the same headers: one batch (about 14 s against some
# 38 s compiled one by one); planartriangulation.cpp, CGAL's constrained triangulation, is alone.
orvik_layer(orvik_kerf
  HOLDS kerf/* kerf/accel/* kerf/isct/* kerf/mesh/*
  LINKS orvik_gmp orvik_cgal
  BATCH 16)

# The mesh algorithms: creation, search, transformation, adaptivity, reading and writing, the bridges
# to the native file library and to VTK.
orvik_layer(orvik_algorithms
  HOLDS source/algorithms/* source/algorithms/internal/* source/trel/* source/vtk_helpers/*
  EXCEPT source/algorithms/meshcreationtextile.h
  LINKS orvik_tetgen orvik_cgal orvik_nanoflann orvik_kdtree orvik_vtk)

# The textile pipeline, the folder source/algorithms/meshcreationtextile (tow surfaces, unit-cell faces
# and matrix, tow volumes, tow data, the run; the stages' internals in its internal/ folder) and its
# index, the family header beside the folder.
orvik_layer(orvik_textile
  HOLDS source/algorithms/meshcreationtextile/* source/algorithms/meshcreationtextile/internal/*
        source/algorithms/meshcreationtextile.h)

# The programs' own code (command-line front ends); the programs themselves are in app/CMakeLists.txt.
orvik_layer(orvik_programs
  HOLDS app/*
  MAINS app/*_main.cpp
  LINKS orvik_tclap
  BATCH 16)

# A failure names its source file (ORVIK_THROW, "source/algorithms/meshcreationtextile_run"); the textile
# stages keep the names they were reported under before they moved into their folder, so a run's error
# messages stay as they were. Both forms of the path are mapped: the absolute one, and the one relative to
# the build folder that a compiler cache with a base directory hands the compiler.
file(RELATIVE_PATH orvik_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/source)
target_compile_options(orvik_textile PRIVATE
  "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/source/algorithms/meshcreationtextile/=source/algorithms/meshcreationtextile_"
  "-fmacro-prefix-map=${orvik_source_from_build}/algorithms/meshcreationtextile/=source/algorithms/meshcreationtextile_")

# The layers of the library, lowest first. Each orvik_layer call makes one library of the files it
# HOLDS (patterns over the files directly inside one folder, less its EXCEPT patterns) that links the
# layer declared before it and the outside libraries it names. A file may include files of its own
# layer and of the layers below it, never of a layer above: scripts/check_layers.py reads this list
# and refuses any include that points upward (and any source file that no layer holds).
# A folder named here must exist: configuring stops otherwise. A new folder joins a layer here.
# GROUPS (ORVIK_LIBRARY_UNITY) packs a layer's .cpp files into translation units of several files,
# chosen by each file's own compile time so that no group takes much more than about 20 s; a file in
# no group is compiled alone: source/algorithms/triangle.cpp, meshcreationtextile/section.cpp and
# exactpredicates.cpp (CGAL's 2-D meshing, the section fits, CGAL's box search and exact intersection
# tests; each about as heavy as a group) and any new file until it joins one.
# Files of one group must not share a file-local name (see orvik_layer).

# Operating-system services: processes, files, sockets.
orvik_layer(orvik_platform
  HOLDS common/platform/*
  GROUPS "common/platform/platform.cpp common/platform/sockets.cpp common/platform/zeroedpages.cpp")

# Strings, paths and directory listings, the folder lock, the coded exception, the vector helpers and
# comparators.
orvik_layer(orvik_foundation
  HOLDS common/utility/*
        source/misc/utility.* source/misc/comparators.*
        source/misc/naturalsort.* source/misc/fileutils.* source/misc/stagetimer.* source/misc/folderlock.*
  GROUPS "common/utility/orvikexception.cpp common/utility/pathutils.cpp common/utility/stringutils.cpp
          source/misc/utility.cpp source/misc/naturalsort.cpp source/misc/fileutils.cpp
          source/misc/folderlock.cpp")

# Rotations, curve and surface fits, the script reader and its transports.
orvik_layer(orvik_maths
  HOLDS common/math/rotation/* common/math/curvefit/* common/utility/scriptreader/* common/utility/ipc/*
  LINKS Eigen3::Eigen OpenMP::OpenMP_CXX orvik_muparser
  GROUPS "common/math/rotation/rotation.cpp common/math/curvefit/curvefit.cpp
          common/math/curvefit/multivariatecurvefit.cpp common/math/curvefit/spatialfit.cpp
          common/math/curvefit/spline.cpp common/math/curvefit/spline_base.cpp
          common/utility/scriptreader/scriptreader.cpp common/utility/ipc/ipc.cpp
          common/utility/ipc/ipcfactory.cpp common/utility/ipc/ipcwinpipe.cpp
          common/utility/ipc/ipcwinsock.cpp")

# The native file library (the .trel* files).
orvik_layer(orvik_trel
  HOLDS trel/source/*
  LINKS orvik_rapidjson MPI::MPI_CXX
  GROUPS "trel/source/trelbaseio.cpp trel/source/trelbasereader.cpp trel/source/trelbasewriter.cpp
          trel/source/treldatareader.cpp trel/source/treldatawriter.cpp trel/source/trelexception.cpp
          trel/source/trelgroupreader.cpp trel/source/trelgroupwriter.cpp trel/source/trelmeshreader.cpp
          trel/source/trelmeshwriter.cpp trel/source/trelmetareader.cpp trel/source/trelmetawriter.cpp
          trel/source/treltypes.cpp")

# The mesh model: nodes, elements, faces, edges and meshes, their geometry, the node trees, the tow
# surfaces read from .qyv files.
orvik_layer(orvik_model
  HOLDS source/topology/* source/misc/geometry.* source/misc/surfpolygeom.*
  LINKS orvik_nanoflann orvik_kdtree
  GROUPS "source/topology/geomtypes.cpp source/misc/geometry.cpp source/misc/surfpolygeom.cpp")

# The boolean engine. Its light sources read the same headers: one group (about 14 s against some
# 38 s compiled one by one); planartriangulation.cpp, CGAL's constrained triangulation, is alone.
orvik_layer(orvik_kerf
  HOLDS kerf/* kerf/accel/* kerf/isct/* kerf/mesh/*
  LINKS orvik_gmp orvik_cgal
  GROUPS "kerf/kerf.cpp kerf/quantization.cpp kerf/random.cpp kerf/ray.cpp kerf/report.cpp
          kerf/isct/edgecache.cpp kerf/isct/exterior.cpp kerf/isct/isctproblem.cpp kerf/isct/predicates.cpp
          kerf/isct/retriangulation.cpp kerf/isct/triangleproblem.cpp kerf/isct/wideint.cpp
          kerf/mesh/boolproblem.cpp kerf/mesh/mesh.cpp kerf/mesh/topocache.cpp kerf/mesh/unionfind.cpp")

# The mesh algorithms: creation, search, transformation, adaptivity, reading and writing, the bridges
# to the native file library and to VTK.
orvik_layer(orvik_algorithms
  HOLDS source/algorithms/* source/trel/* source/vtk_helpers/*
  EXCEPT source/algorithms/meshcreationtextile.h
  LINKS orvik_tetgen orvik_cgal orvik_nanoflann orvik_kdtree orvik_vtk
  GROUPS "source/algorithms/crackinsertion.cpp source/algorithms/meshsearch.cpp"
         "source/algorithms/meshadaptivity.cpp source/algorithms/meshadaptivity_cut.cpp
          source/algorithms/meshboolean.cpp"
         "source/algorithms/meshboolean_crossing.cpp source/algorithms/meshtransform.cpp"
         "source/algorithms/meshcreation.cpp source/algorithms/tetgenwrapper.cpp"
         "source/algorithms/meshcreation_stepdown.cpp source/algorithms/meshcreation_structured.cpp
          source/algorithms/meshcreationfibermatrix.cpp"
         "source/algorithms/meshio_abaqus.cpp source/algorithms/meshio_elemat.cpp
          source/algorithms/meshio_off.cpp source/algorithms/meshio_plt.cpp source/algorithms/meshio_trel.cpp
          source/algorithms/meshiodistributed_partition.cpp source/algorithms/meshiodistributed_trel.cpp"
         "source/algorithms/meshio_orientation.cpp source/algorithms/meshio_vtk.cpp
          source/algorithms/meshiodistributed_vtu.cpp source/vtk_helpers/vtkhelpers.cpp"
         "source/algorithms/meshmanipulation.cpp source/algorithms/meshmanipulation_downsample.cpp
          source/algorithms/meshtransform_circle.cpp source/algorithms/meshtransform_extrude.cpp
          source/algorithms/meshtransform_transition.cpp")

# The textile pipeline, the folder source/algorithms/meshcreationtextile (tow surfaces, unit-cell faces
# and matrix, tow volumes, tow data, the run) and its index, the family header beside the folder.
orvik_layer(orvik_textile
  HOLDS source/algorithms/meshcreationtextile/* source/algorithms/meshcreationtextile.h
  GROUPS "source/algorithms/meshcreationtextile/matrix.cpp source/algorithms/meshcreationtextile/overlap.cpp
          source/algorithms/meshcreationtextile/run.cpp source/algorithms/meshcreationtextile/sidework.cpp"
         "source/algorithms/meshcreationtextile/towdata.cpp source/algorithms/meshcreationtextile/towsurface.cpp
          source/algorithms/meshcreationtextile/towvolume.cpp source/algorithms/meshcreationtextile/towwrites.cpp")

# The programs' own code (command-line front ends); the programs themselves are in app/CMakeLists.txt.
orvik_layer(orvik_programs
  HOLDS app/*
  MAINS app/*_main.cpp
  LINKS orvik_tclap
  GROUPS "app/commandline.cpp app/drivers.cpp app/drivers_sets.cpp app/drivers_surface.cpp
          app/failurereport.cpp")

# A failure names its source file (ORVIK_THROW, "source/algorithms/meshcreationtextile_run"); the textile
# stages keep the names they were reported under before they moved into their folder, so a run's error
# messages stay as they were. Both forms of the path are mapped: the absolute one, and the one relative to
# the build folder that a compiler cache with a base directory hands the compiler.
file(RELATIVE_PATH orvik_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/source)
target_compile_options(orvik_textile PRIVATE
  "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/source/algorithms/meshcreationtextile/=source/algorithms/meshcreationtextile_"
  "-fmacro-prefix-map=${orvik_source_from_build}/algorithms/meshcreationtextile/=source/algorithms/meshcreationtextile_")

# orvik_compiled_alone(OUT [LIBRARY] FILE...)
# The files among FILE (absolute paths) that a unity build compiles on their own, by what they include:
# tetgen.h, directly or through source/algorithms/tetgenwrapper.h or its internal/tetgenwrapper.h (its
# short macros, REAL among them, break the headers read after it), a CGAL header or Eigen's eigenvalue solvers (such a file alone takes
# about as long as a group of the others). With LIBRARY (FILE are library sources), also the files that
# include a VTK header, directly or through source/vtk_helpers/vtkhelpers.h: a program links the whole
# object of a batch when it needs one of the batch's files, so a VTK file in a batch would bring VTK's
# references, and with them VTK's shared libraries, loaded at every start (about 20 ms), into programs
# that never call VTK (the textile program). A test file is not: its program links VTK anyway. The rule
# reads the files when the project is configured: a file that starts or stops including one of these
# is placed anew at the next configuration.
function(orvik_compiled_alone out)
  cmake_parse_arguments(ARG "LIBRARY" "" "" ${ARGN})
  set(pattern "tetgen\\.h|source/algorithms/(internal/)?tetgenwrapper\\.h|CGAL/|Eigen/Eigenvalues")
  if(ARG_LIBRARY)
    string(APPEND pattern "|vtk[A-Za-z0-9_]*\\.h|source/vtk_helpers/vtkhelpers\\.h")
  endif()
  set(alone)
  foreach(file IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${pattern})")
    if(hits)
      list(APPEND alone ${file})
    endif()
  endforeach()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

# orvik_batch_lists(OUT BATCH FILE...)
# The unity batches of the files FILE (absolute paths) as orvik_file_batches forms them: OUT gets one
# element per batch, its files joined by commas, in the order of their paths, BATCH to a batch; the
# files orvik_compiled_alone names (as library sources) are in no batch.
function(orvik_batch_lists out batch)
  orvik_compiled_alone(alone LIBRARY ${ARGN})
  set(files ${ARGN})
  if(alone)
    list(REMOVE_ITEM files ${alone})
  endif()
  list(SORT files)
  set(batches)
  set(current)
  foreach(file IN LISTS files)
    list(APPEND current ${file})
    list(LENGTH current size)
    if(size EQUAL batch)
      list(JOIN current "," joined)
      list(APPEND batches ${joined})
      set(current)
    endif()
  endforeach()
  if(current)
    list(JOIN current "," joined)
    list(APPEND batches ${joined})
  endif()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# orvik_file_batches(TARGET BATCH FILE...)
# Compiles the files FILE of TARGET in unity batches formed from the files themselves: the files that
# orvik_compiled_alone names alone, the others in the order of their paths, BATCH to a translation unit
# (each batch the source property UNITY_GROUP TARGET_<index>). A new file joins the batches without an
# edit of any list.
function(orvik_file_batches target batch)
  orvik_batch_lists(batches ${batch} ${ARGN})
  set(index 0)
  foreach(group IN LISTS batches)
    string(REPLACE "," ";" files "${group}")
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${index})
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# orvik_layer(NAME HOLDS pattern... [EXCEPT pattern...] [MAINS pattern...] [LINKS target...] [BATCH n])
# One layer of the library (the list is cmake/OrvikLayers.cmake): a library of the .cpp files that the
# HOLDS patterns match (each a glob over the files directly inside one repository folder) and no
# EXCEPT or MAINS pattern matches (MAINS: the main files of programs built on the layer, which belong
# to it for the layer check but not to its library). It links the layer declared before it, and
# through it every lower layer, and the outside libraries of LINKS. A layer without .cpp files is an interface target. A pattern
# whose folder does not exist stops the configuration: a misspelt or not yet created folder would
# otherwise give a library that silently lacks its sources.
# With ORVIK_LIBRARY_UNITY, the layer's .cpp files are compiled in unity batches of BATCH files (default
# 4) in the order of their paths, and the heavy files and those that call VTK alone
# (orvik_file_batches). The layer's files read the same heavy headers (the mesh model, Eigen), which
# a batch reads, and whose templates it instantiates, once. A batch's files share one translation
# unit, so their file-local names (anonymous namespaces, statics, macros) must not meet, not even as
# overloads of one name.
function(orvik_layer name)
  cmake_parse_arguments(ARG "" "BATCH" "HOLDS;EXCEPT;MAINS;LINKS" ${ARGN})
  set(sources)
  foreach(pattern IN LISTS ARG_HOLDS)
    get_filename_component(dir ${pattern} DIRECTORY)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "orvik_layer(${name}): the folder ${dir} does not exist "
                          "(${CMAKE_SOURCE_DIR}/${dir}); create it or take it off the list of ${name}.")
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
    list(FILTER found INCLUDE REGEX "\\.cpp$")
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCEPT ARG_MAINS)
    file(GLOB excluded CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
    if(excluded)
      list(REMOVE_ITEM sources ${excluded})
    endif()
  endforeach()
  get_property(below GLOBAL PROPERTY ORVIK_TOP_LAYER)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(batch 4)
    if(ARG_BATCH)
      set(batch ${ARG_BATCH})
    endif()
    # The batch size stays on the library: a sanitized test program that compiles the layer's sources
    # again (INSTRUMENT of orvik_test_dir) forms the same batches from it.
    set_target_properties(${name} PROPERTIES ORVIK_BATCH ${batch})
    if(ORVIK_LIBRARY_UNITY)
      orvik_file_batches(${name} ${batch} ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${below} ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${below} ${ARG_LINKS})
  endif()
  set_property(GLOBAL PROPERTY ORVIK_TOP_LAYER ${name})
endfunction()

# orvik_test_flags(TARGET [SANITIZED])
# Test code is compiled lighter than the library: in RelWithDebInfo builds a test program, plain or
# slow, gets ORVIK_TEST_FLAGS (a sanitized program ORVIK_SANITIZE_TEST_FLAGS, also for the library
# sources it instruments) after the build type's -O2 -g, so the later flags hold. Most of a clean
# build's time went into compiling test bodies (typed tests over both mesh forms, many assertions) at
# full optimisation with full debug information, while the code they test is in the library, which
# keeps its flags and is linked as it is. ORVIK_TEST_FULL_FLAGS builds the tests with the library's
# flags.
function(orvik_test_flags target)
  cmake_parse_arguments(ARG "SANITIZED" "" "" ${ARGN})
  if(ORVIK_TEST_FULL_FLAGS)
    return()
  endif()
  if(ARG_SANITIZED)
    set(flags ${ORVIK_SANITIZE_TEST_FLAGS})
  else()
    set(flags ${ORVIK_TEST_FLAGS})
  endif()
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${flags}>")
endfunction()

# orvik_generated_units(SOURCES_VAR FOLDER NAME TITLE GROUP...)
# Each GROUP (file names relative to the absolute FOLDER, joined by commas, blanks ignored) becomes a
# source of the build tree, NAME_<index of the group>.cpp, that includes its files by absolute path (as
# CMake's own unity files do, so the files' names in exception texts stay the same) in place of them in
# the list SOURCES_VAR. TITLE goes into the unit's heading comment.
function(orvik_generated_units sourcesVar folder name title)
  set(sources ${${sourcesVar}})
  set(index 0)
  foreach(group IN LISTS ARGN)
    string(REGEX REPLACE "[ \t\r\n]" "" group "${group}")
    string(REPLACE "," ";" files "${group}")
    set(content "/* Unit ${index} of ${title}. */\n")
    foreach(file IN LISTS files)
      list(REMOVE_ITEM sources ${folder}/${file})
      string(APPEND content "#include \"${folder}/${file}\"\n")
    endforeach()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
    list(APPEND sources ${unit})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${sourcesVar} ${sources} PARENT_SCOPE)
endfunction()

# orvik_test_unity(TARGET KIND BATCH SANITIZE_BATCH)
# The unity batches of one test program of orvik_test_dir (see there), when ORVIK_TEST_UNITY is on.
function(orvik_test_unity target kind batch sanitizeBatch)
  if(NOT ORVIK_TEST_UNITY)
    return()
  endif()
  if(kind STREQUAL "sanitize")
    set(size ${sanitizeBatch})
    if(NOT size)
      set(size 1)
    endif()
  else()
    set(size ${batch})
    if(NOT size)
      set(size 4)
    endif()
  endif()
  if(size GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# orvik_instrument_batches(TARGET LIBRARIES SOURCES_VAR)
# The instrumented library sources of a sanitized program (INSTRUMENT of orvik_test_dir) in unity
# batches: each library's sources are batched as the library batches them (its ORVIK_BATCH, the files
# orvik_compiled_alone names alone, the others in the order of their paths), each batch a source of the
# build tree that includes its files, in place of them in the list SOURCES_VAR. A sanitized library file
# spends most of its 1 to 6 s on the headers it shares with the other files of its folder.
function(orvik_instrument_batches target libraries sourcesVar)
  set(sources ${${sourcesVar}})
  set(batches)
  foreach(library IN LISTS libraries)
    get_target_property(files ${library} SOURCES)
    get_target_property(batch ${library} ORVIK_BATCH)
    if(NOT batch)
      set(batch 4)
    endif()
    list(FILTER files INCLUDE REGEX "\\.cpp$")
    orvik_batch_lists(libraryBatches ${batch} ${files})
    list(APPEND batches ${libraryBatches})
  endforeach()
  set(relative)
  foreach(group IN LISTS batches)
    string(REPLACE "${CMAKE_SOURCE_DIR}/" "" group "${group}")
    list(APPEND relative "${group}")
  endforeach()
  orvik_generated_units(sources ${CMAKE_SOURCE_DIR} ${target}_library
                        "${target}: the instrumented library sources" ${relative})
  set(${sourcesVar} ${sources} PARENT_SCOPE)
endfunction()

# orvik_test_dir(DIR [SANITIZE] [LINKS target...] [INSTRUMENT library...]
#                [BATCH n] [SANITIZE_BATCH n] [ALONE file...])
# One test program per folder of tests/: every *_test.cpp in it. Files named *_slowtest.cpp form a
# second program whose tests carry the label "slow" and stay out of the default test run. Files named
# *_reliabilitytest.cpp form a third, reliabilitytest_<folder>, whose tests carry the label
# "reliability" (runs that meet, interruptions, inputs made to exhaust the program; each stays well
# under a minute, and they run with the default tests: ctest -L reliability runs them alone). A folder
# tests/DIR that does not exist stops the configuration.
# With SANITIZE, a third program (sanitize_<folder>) builds the same tests with AddressSanitizer and
# UndefinedBehaviorSanitizer; the header-only mesh library is instrumented with them. The sources of
# each INSTRUMENT library (one of LINKS) are compiled into that program as well, in place of the
# library, so that the library's own code runs instrumented too.
# With ORVIK_TEST_UNITY, the test files of a program are compiled in unity batches: BATCH files (default
# 4) of a plain or slow program in one translation unit, SANITIZE_BATCH (default 1: each file alone) of
# the sanitized program. About 4 s of a test file's 5 to 15 s go into reading Google Test and the mesh
# model's headers and instantiating the same templates, which a batch does once. The ALONE files (names
# in tests/DIR) are compiled on their own in every program, as are the files orvik_compiled_alone names.
# The instrumented library sources of the sanitized program are batched as their library batches them
# (orvik_instrument_batches). A batch is formed from the folder's files in the order of their paths, so
# a new file joins the batches without an edit of any list.
# The files of a batch share one translation unit: each keeps its helpers in a namespace named after
# the file, not in the anonymous namespace, so that names and using-directives do not meet.
function(orvik_test_dir dir)
  cmake_parse_arguments(ARG "SANITIZE" "BATCH;SANITIZE_BATCH" "LINKS;INSTRUMENT;ALONE"
                        ${ARGN})
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/${dir})
    message(FATAL_ERROR "orvik_test_dir(${dir}): the folder tests/${dir} does not exist "
                        "(${CMAKE_SOURCE_DIR}/tests/${dir}); create it or take it off tests/CMakeLists.txt.")
  endif()
  string(REPLACE "/" "_" stem "${dir}")
  foreach(file IN LISTS ARG_ALONE)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/${file})
      message(FATAL_ERROR "orvik_test_dir(${dir}): ALONE names ${file}, which is not in tests/${dir}.")
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/${dir}/${file} PROPERTIES
                                SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  # The files the rule of orvik_compiled_alone names (TetGen's macros, CGAL) are compiled alone as well.
  file(GLOB testFiles CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  orvik_compiled_alone(ruleAlone ${testFiles})
  if(ruleAlone)
    set_source_files_properties(${ruleAlone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  set(kinds test slowtest reliabilitytest)
  if(ARG_SANITIZE AND NOT ORVIK_SANITIZE)
    list(APPEND kinds sanitize)
  endif()
  foreach(kind IN LISTS kinds)
    set(pattern ${kind})
    if(kind STREQUAL "sanitize")
      set(pattern test)
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_${pattern}.cpp)
    if(NOT found)
      continue()
    endif()
    set(exe ${kind}_${stem})
    set(links ${ARG_LINKS})
    if(kind STREQUAL "sanitize")
      foreach(library IN LISTS ARG_INSTRUMENT)
        get_target_property(librarySources ${library} SOURCES)
        get_target_property(libraryLinks ${library} LINK_LIBRARIES)
        list(APPEND found ${librarySources})
        # The library's own sources keep one object each, as in the library.
        set_source_files_properties(${librarySources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        list(REMOVE_ITEM links ${library})
        if(libraryLinks)
          list(APPEND links ${libraryLinks})
        endif()
      endforeach()
      if(ORVIK_TEST_UNITY)
        orvik_instrument_batches(${exe} "${ARG_INSTRUMENT}" found)
      endif()
    endif()
    add_executable(${exe} ${found})
    orvik_test_unity(${exe} ${kind} "${ARG_BATCH}" "${ARG_SANITIZE_BATCH}")
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    # The checkout's paths come from orvik_test_support (support/testpaths.h), not from definitions:
    # the test objects stay the same in every checkout.
    target_link_libraries(${exe} PRIVATE ${links} orvik_test_support GTest::gtest GTest::gtest_main
                                         GTest::gmock)
    set(labels unit)
    set(prefix "")
    set(timeout 600)
    if(kind STREQUAL "slowtest")
      set(labels slow)
      orvik_test_flags(${exe})
    elseif(kind STREQUAL "reliabilitytest")
      set(labels reliability)
      orvik_test_flags(${exe})
    elseif(kind STREQUAL "sanitize")
      set(labels sanitize)
      set(prefix "sanitize:")
      # The longest sanitized tests (the engine's split against CGAL's exact numbers) spend most of
      # their time in AddressSanitizer's allocation bookkeeping: about 330 s on a quiet machine, and
      # past 600 s when the machine is shared.
      set(timeout 1800)
      target_compile_options(${exe} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                            -fno-sanitize-recover=undefined)
      target_link_options(${exe} PRIVATE -fsanitize=address,undefined)
      orvik_test_flags(${exe} SANITIZED)
    else()
      orvik_test_flags(${exe})
    endif()
    gtest_discover_tests(${exe}
      TEST_PREFIX "${prefix}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

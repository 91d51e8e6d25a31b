# orvik_library(NAME DIRS dir... [LINKS target...])
# A library made of the .cpp files directly inside the named folders. A library whose folders hold
# headers only is an interface target, so the header-only mesh library needs no placeholder source.
# A named folder that does not exist stops the configuration: a misspelt or not yet created folder
# would otherwise give a library that silently lacks its sources.
function(orvik_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "orvik_library(${name}): the folder ${dir} does not exist "
                          "(${CMAKE_SOURCE_DIR}/${dir}); create it or take it off the list of ${name}.")
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# orvik_test_dir(DIR [SANITIZE] [LINKS target...] [INSTRUMENT library...])
# One test program per folder of tests/: every *_test.cpp in it. Files named *_slowtest.cpp form a
# second program whose tests carry the label "slow" and stay out of the default test run. A folder
# tests/DIR that does not exist stops the configuration.
# With SANITIZE, a third program (sanitize_<folder>) builds the same tests with AddressSanitizer and
# UndefinedBehaviorSanitizer; the header-only mesh library is instrumented with them. The sources of
# each INSTRUMENT library (one of LINKS) are compiled into that program as well, in place of the
# library, so that the library's own code runs instrumented too.
function(orvik_test_dir dir)
  cmake_parse_arguments(ARG "SANITIZE" "" "LINKS;INSTRUMENT" ${ARGN})
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/${dir})
    message(FATAL_ERROR "orvik_test_dir(${dir}): the folder tests/${dir} does not exist "
                        "(${CMAKE_SOURCE_DIR}/tests/${dir}); create it or take it off tests/CMakeLists.txt.")
  endif()
  string(REPLACE "/" "_" stem "${dir}")
  set(kinds test slowtest)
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
        list(REMOVE_ITEM links ${library})
        if(libraryLinks)
          list(APPEND links ${libraryLinks})
        endif()
      endforeach()
    endif()
    add_executable(${exe} ${found})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${links} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      ORVIK_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      ORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set(labels unit)
    set(prefix "")
    if(kind STREQUAL "slowtest")
      set(labels slow)
    elseif(kind STREQUAL "sanitize")
      set(labels sanitize)
      set(prefix "sanitize:")
      target_compile_options(${exe} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                            -fno-sanitize-recover=undefined)
      target_link_options(${exe} PRIVATE -fsanitize=address,undefined)
    endif()
    gtest_discover_tests(${exe}
      TEST_PREFIX "${prefix}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS "${labels}" TIMEOUT 600
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

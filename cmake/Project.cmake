# Shared build conventions.
#
# A folder's library is made of its *.cpp files; *_test.cpp files are its unit
# tests (GoogleTest, one executable per folder), *_fuzz.cpp files are libFuzzer
# targets and *_main.cpp files are program entry points that the folder's own
# CMakeLists turns into executables.

add_compile_options(-Wall -Wextra -Wpedantic)
if(RUMOUR_WERROR)
  add_compile_options(-Werror)
endif()

# Debian's hardening (dpkg-buildflags) in every release build: fortified
# libc calls, stack protector and stack clash protection, control-flow
# protection (amd64), format strings checked, PIE, and relocations read-only
# and bound at start. Sanitizer and fuzzer builds carry their own
# instrumentation instead; a debugging build is not optimised, which the
# fortified calls need.
set(RUMOUR_RELEASE_BUILDS Release RelWithDebInfo MinSizeRel)
if(CMAKE_BUILD_TYPE IN_LIST RUMOUR_RELEASE_BUILDS AND NOT RUMOUR_SANITIZE AND NOT RUMOUR_FUZZ)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                      -fstack-clash-protection -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|amd64|i.86")
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

if(RUMOUR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(RUMOUR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RUMOUR_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "")
endif()

# rumour_folder(<library> [DEPS <libs>...] [TEST_DEPS <libs>...]
#               [EXCLUDE <sources>...])
# Builds the folder's library, its unit tests and its fuzz targets. The
# EXCLUDE sources are left to a library of their own that the folder builds
# itself (and names in DEPS).
function(rumour_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(TRANSFORM ARG_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(REMOVE_ITEM all_sources ${ARG_EXCLUDE})
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  foreach(src ${all_sources})
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${src})
    elseif(NOT src MATCHES "_main\\.cpp$")
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(test_sources AND NOT RUMOUR_FUZZ)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock
                                                GTest::gtest_main)
    include(GoogleTest)
    # A test passes only when GoogleTest says so: code under test that ends
    # the program with exit code 0 must not count as a pass. A unit test
    # checks log lines through rt::testing::RecordingLog; any other line goes
    # to a file in the build tree, never to the machine's syslog.
    gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES PASS_REGULAR_EXPRESSION
                         "\\[  PASSED  \\] 1 test\\.|\\[  SKIPPED \\] 1 test"
                         ENVIRONMENT "RUMOUR_LOG=${CMAKE_CURRENT_BINARY_DIR}/unit-tests.log")
  endif()

  if(RUMOUR_FUZZ)
    foreach(src ${fuzz_sources})
      get_filename_component(base ${src} NAME_WE)
      add_executable(${base} ${src})
      target_link_libraries(${base} PRIVATE ${name} ${ARG_TEST_DEPS})
      target_link_options(${base} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzzers ${base})
      # A dictionary <base>.dict beside the source is handed to the fuzzer.
      set(dict "")
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${base}.dict)
        set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${base}.dict)
      endif()
      file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${CMAKE_CURRENT_BINARY_DIR}/${base}|${dict}\n")
    endforeach()
  endif()
endfunction()

# rumour_pure_library(<library> UNITS <units>... DEPS <libs>...)
# Builds a folder's units with no OS headers (the layer table of
# docs/architecture.md names the same ones; tests/test_layers.py holds the
# two together) as a library that links no ncurses, and sets
# <library>_SOURCES for the folder's rumour_folder(... EXCLUDE). Its test
# links every object of the library into one program with what the
# library's own link interface brings and nothing besides: the link fails
# when a unit needs something outside it (ncurses, the OS layer over it),
# and the program's NEEDED entries show whether the interface brings ncurses
# in.
function(rumour_pure_library name)
  cmake_parse_arguments(ARG "" "" "UNITS;DEPS" ${ARGN})
  list(TRANSFORM ARG_UNITS APPEND .cpp OUTPUT_VARIABLE sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set(${name}_SOURCES ${sources} PARENT_SCOPE)
  if(NOT RUMOUR_FUZZ)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_link_main.cpp "int main() { return 0; }\n")
    add_executable(${name}_link ${CMAKE_CURRENT_BINARY_DIR}/${name}_link_main.cpp)
    target_link_libraries(${name}_link PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    target_link_options(${name}_link PRIVATE -Wl,--no-as-needed)
    add_test(NAME ${name}_links_no_ncurses
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}_link>
                     -DREADELF=${CMAKE_READELF} -DFORBIDDEN=curses|tinfo
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckNeeded.cmake)
  endif()
endfunction()

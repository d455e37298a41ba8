# One library per source folder and one GoogleTest binary beside it.
# Sources are globbed so that a new file needs no edit here: `foo.cpp` goes into
# the library, `foo_test.cpp` into its test binary. Both compile as unity builds
# on the shared precompiled headers, so a new library is fast to build as well.

function(zq_add_library target dir)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(_lib ${_all})
  list(FILTER _lib EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER _lib EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${_lib})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  zq_unity(${target})
  zq_precompile(${target} program)
  set(_tests ${_all})
  list(FILTER _tests INCLUDE REGEX "_test\\.cpp$")
  if(ZQ_BUILD_TESTS AND _tests)
    add_executable(${target}_tests ${_tests})
    target_link_libraries(${target}_tests PRIVATE ${target} zq_test_support GTest::gmock GTest::gtest_main)
    zq_unity(${target}_tests)
    zq_precompile(${target}_tests test)
    add_test(NAME ${target} COMMAND ${target}_tests)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "ZQ_TEST_BIN_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

# Several sources per compiler run: the outside headers and their templates are
# then compiled once per batch instead of once per file. Any two files of a
# target may share a batch, so their file-local names must differ (a batch size
# of 0 puts each target in one batch, which shows every clash at once).
set(ZQ_UNITY_BATCH_SIZE 8 CACHE STRING "Sources compiled together in a unity build")
function(zq_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH_SIZE})
  # In a batch every source is an included file, so GCC would take a coroutine
  # frame holding a file-local type for a header fault.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# The outside headers most files include, precompiled once per kind and reused
# by every target of that kind: `program` for libraries and executables, `test`
# adds GoogleTest. All targets share one set of flags, which reuse needs; the
# first target of a kind compiles the header, the others take it.
set(ZQ_PRECOMPILED_program
  <algorithm> <array> <atomic> <chrono> <cstdint> <deque> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream>
  <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/use_awaitable.hpp>
  <boost/describe.hpp> <boost/mp11/algorithm.hpp>
  <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)
set(ZQ_PRECOMPILED_test ${ZQ_PRECOMPILED_program} <gtest/gtest.h>)

function(zq_precompile target kind)
  get_property(_host GLOBAL PROPERTY ZQ_PRECOMPILED_HOST_${kind})
  if(_host)
    target_precompile_headers(${target} REUSE_FROM ${_host})
  else()
    set_property(GLOBAL PROPERTY ZQ_PRECOMPILED_HOST_${kind} ${target})
    target_precompile_headers(${target} PRIVATE ${ZQ_PRECOMPILED_${kind}})
  endif()
endfunction()

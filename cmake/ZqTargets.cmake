# One library per source folder and one GoogleTest binary beside it.
# Sources are globbed so that a new file needs no edit here: `foo.cpp` goes into
# the library, `foo_test.cpp` into its test binary.

function(zq_add_library target dir)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(_lib ${_all})
  list(FILTER _lib EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER _lib EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${_lib})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  set(_tests ${_all})
  list(FILTER _tests INCLUDE REGEX "_test\\.cpp$")
  if(ZQ_BUILD_TESTS AND _tests)
    add_executable(${target}_tests ${_tests})
    target_link_libraries(${target}_tests PRIVATE ${target} zq_test_support GTest::gmock GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target}_tests)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "ZQ_TEST_BIN_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

# Heavy targets (Beast, Asio, nlohmann) compile faster as unity builds.
function(zq_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

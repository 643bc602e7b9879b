# Warning flags applied per target.
function(talvorn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror=switch)
endfunction()

# Adds a GoogleTest binary made of every test source under DIR, registered with CTest.
function(talvorn_test_binary name dir)
  if(NOT TALVORN_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  talvorn_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  # Line tables are enough for a failing test's backtrace, and a third quicker to compile than
  # full debug information; the libraries under test keep theirs.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_compile_definitions(${name} PRIVATE TALVORN_TEST_DATA="${dir}/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "SPDLOG_LEVEL=warn")
endfunction()

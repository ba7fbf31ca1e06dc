# vorn_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Builds library vorn_<name> (alias vorn::<name>) from src/, exposes include/,
# and, when tests are on, one GoogleTest executable <name>_tests from tests/.
set(VORN_UTILS_INCLUDE ${PROJECT_SOURCE_DIR}/modules/utils/include)
include(${CMAKE_CURRENT_LIST_DIR}/VornPch.cmake)

# Sanitizer trees link every module as a shared object: each test program then holds only its own
# code, so the programs stay small and link in seconds. Optimised trees stay static.
if(NOT DEFINED VORN_MODULE_LIBRARY_KIND)
  if(VORN_SANITIZE OR VORN_TSAN)
    set(VORN_MODULE_LIBRARY_KIND SHARED)
  else()
    set(VORN_MODULE_LIBRARY_KIND STATIC)
  endif()
endif()

# The build tree names its source tree for the test programs (cmake/testing/test_paths.hpp): they
# read it at run time, wherever the build folder lies, and CTest's listing of a program's tests
# needs nothing from the environment. It also lists its test programs, one path a line
# ("vorn_test_programs.txt"), for scripts/test_programs, which runs each one whole.
if(VORN_TESTS)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vorn_source_dir.txt CONTENT "${PROJECT_SOURCE_DIR}\n")
  function(vorn_write_test_programs)
    get_property(programs GLOBAL PROPERTY VORN_TEST_PROGRAMS)
    list(TRANSFORM programs REPLACE "(.+)" "$<TARGET_FILE:\\1>")
    list(JOIN programs "\n" content)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/vorn_test_programs.txt CONTENT "${content}\n")
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vorn_write_test_programs)
endif()

function(vorn_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  set(target vorn_${name})
  if(sources)
    add_library(${target} ${VORN_MODULE_LIBRARY_KIND} ${sources})
    # Every module checks with the header-only assertions of utils.
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                                $<BUILD_INTERFACE:${VORN_UTILS_INCLUDE}> $<INSTALL_INTERFACE:include>
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    vorn_library_pch(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                                   $<BUILD_INTERFACE:${VORN_UTILS_INCLUDE}> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(vorn::${name} ALIAS ${target})
  # The fuzz tree builds the modules without install rules.
  if(COMMAND vorn_install_module)
    vorn_install_module(${name} ${target})
  endif()

  # tests/*.cpp form <name>_tests; each subdirectory tests/<group>/ forms <name>_<group>_tests.
  if(VORN_TESTS)
    file(GLOB top_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    vorn_test_executable(${name}_tests "${top_tests}" ${target} "${ARG_TEST_DEPS}")
    file(GLOB groups LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
    foreach(group_dir ${groups})
      if(IS_DIRECTORY ${group_dir})
        get_filename_component(group ${group_dir} NAME)
        file(GLOB_RECURSE group_tests CONFIGURE_DEPENDS ${group_dir}/*.cpp)
        vorn_test_executable(${name}_${group}_tests "${group_tests}" ${target} "${ARG_TEST_DEPS}")
      endif()
    endforeach()
  endif()
endfunction()

function(vorn_test_executable exe sources library extra_deps)
  if(NOT sources)
    return()
  endif()
  add_executable(${exe} ${sources})
  set_property(GLOBAL APPEND PROPERTY VORN_TEST_PROGRAMS ${exe})
  # Paths reach the tests at run time (cmake/testing/test_paths.hpp): a compile line free of the
  # clone's folder lets every clone share the compiler cache.
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                            ${PROJECT_SOURCE_DIR}/cmake/testing)
  target_link_libraries(${exe} PRIVATE ${library} ${extra_deps} GTest::gtest GTest::gmock GTest::gtest_main)
  vorn_test_compile_flags(${exe})
  vorn_test_use_pch(${exe})
  # Names without the printed parameter (gtest shows a row struct as its raw bytes, addresses
  # included), so every name stays the same from build to build.
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 600)
  vorn_test_environment(${exe})
endfunction()

# The environment of every test of `exe` (and of the programs a test starts). The leak checker
# stops all threads at a process's exit and can fault on one still being torn down, failing a test
# that passed. The software rasteriser starts as many helper threads as the process may use cores,
# two sets a context, so it runs without them (LP_NUM_THREADS=0: it draws in the calling thread,
# the same pixels) and Mesa's shader disk cache, whose writer is a thread too, stays off: a GL test
# process then ends with no driver thread ever started. Tests find the source tree through the
# build tree, as a program run by hand does. Discovery runs at test time, so the properties go on
# in a script CTest reads after the list of tests (a list does not pass through the properties
# of gtest_discover_tests).
function(vorn_test_environment exe)
  set(environment "LP_NUM_THREADS=0" "MESA_SHADER_CACHE_DISABLE=true")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_environment.cmake)
  file(WRITE ${script} "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

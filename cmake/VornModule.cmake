# vorn_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Builds library vorn_<name> (alias vorn::<name>) from src/, exposes include/,
# and, when tests are on, one GoogleTest executable <name>_tests from tests/.
set(VORN_UTILS_INCLUDE ${PROJECT_SOURCE_DIR}/modules/utils/include)

# Sanitizer trees link every module as a shared object: each test program then holds only its own
# code, so the programs stay small and link in seconds. Optimised trees stay static.
if(NOT DEFINED VORN_MODULE_LIBRARY_KIND)
  if(VORN_SANITIZE OR VORN_TSAN)
    set(VORN_MODULE_LIBRARY_KIND SHARED)
  else()
    set(VORN_MODULE_LIBRARY_KIND STATIC)
  endif()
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
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                                   $<BUILD_INTERFACE:${VORN_UTILS_INCLUDE}> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(vorn::${name} ALIAS ${target})
  vorn_install_module(${name} ${target})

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
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${library} ${extra_deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # In sanitizer trees most of a test file's compile time goes to optimising its own test bodies
  # (a minute at -O2, under half that at -O1; its headers parse in seconds). The code under test
  # sits in the module libraries and keeps its optimisation.
  if(VORN_SANITIZE OR VORN_TSAN)
    target_compile_options(${exe} PRIVATE -O1)
  endif()
  target_compile_options(${exe} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/testing/glm_printers.hpp)
  # Names without the printed parameter (gtest shows a row struct as its raw bytes, addresses
  # included), so every name stays the same from build to build. Mesa's shader disk cache is off:
  # its writer thread, still busy when a test process ends, can fault the leak checker while it
  # stops the threads, failing a test that passed.
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 600 ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
endfunction()

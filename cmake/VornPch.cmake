# Precompiled headers: the standard, glm and (for libraries) fmt headers that nearly every source parses, built once
# instead of once a file.
#
# Module libraries (sanitizer trees): one header a library, since each library has flags of its
# own (its export macro). Test programs: one header for all of them, built by vorn_test_pch with
# gtest and gmock besides, and reused by every program (REUSE_FROM). gcc takes a precompiled
# header only when the macros it depends on are defined alike, so every test program gets the
# same definitions as vorn_test_pch (_REENTRANT comes from SDL2's flags, BOOST_ALL_NO_LIB from
# Boost's target; neither changes anything on this platform).
#
# ccache caches the headers and the objects built with them (sloppiness pch_defines,time_macros,
# set in VornCompilerCache.cmake; CMake includes the header with -include, which ccache follows).
# The generated headers name only include-path headers, never a path of the clone, so a header
# compiles to the same bytes in every clone and clones still share the cache.
option(VORN_LIBRARY_PCH "Precompile the common headers of each module library" ${VORN_SANITIZE})
option(VORN_TEST_PCH "Precompile the headers every test program includes" ${VORN_SANITIZE})

set(VORN_STD_PCH_HEADERS
    <algorithm> <array> <chrono> <cmath> <cstdint> <filesystem> <functional> <map> <memory> <optional>
    <set> <span> <sstream> <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(VORN_GLM_PCH_HEADERS <glm/glm.hpp> <glm/gtc/quaternion.hpp> <glm/gtc/matrix_transform.hpp> <glm/gtc/type_ptr.hpp>)
# fmt only where the code is optimised: in an unoptimised file its header switches to -Og for
# its own code and back (pragma push_options), and gcc's precompiled header loses the way back,
# so a test file compiled with it would run as -Og with __OPTIMIZE__ defined (stb's SSE paths then
# fail to compile).
set(VORN_LIBRARY_PCH_HEADERS ${VORN_STD_PCH_HEADERS} <fmt/format.h> ${VORN_GLM_PCH_HEADERS})
set(VORN_TEST_PCH_HEADERS
    # Ahead of the rest, as the printers were when force-included on their own.
    <glm_printers.hpp>
    <gtest/gtest.h> <gmock/gmock.h> ${VORN_STD_PCH_HEADERS} ${VORN_GLM_PCH_HEADERS})
set(VORN_TEST_PCH_DEFINITIONS BOOST_ALL_NO_LIB _REENTRANT)

function(vorn_library_pch target)
  if(VORN_LIBRARY_PCH)
    target_precompile_headers(${target} PRIVATE ${VORN_LIBRARY_PCH_HEADERS})
  endif()
endfunction()

# Compile options every test program gets, shared by the header's target so that they match.
function(vorn_test_compile_flags target)
  # In sanitizer trees most of a test file's compile time goes to optimising its own test bodies
  # (the heaviest script test: 67 s at -O1, 27 s at -O0, on a loaded machine). The code under test
  # sits in the module libraries and keeps its optimisation; the sanitizers check the unoptimised
  # test code as closely.
  if(VORN_SANITIZE OR VORN_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(VORN_TEST_PCH)
    target_compile_definitions(${target} PRIVATE ${VORN_TEST_PCH_DEFINITIONS})
  endif()
endfunction()

# Gives test program `exe` the shared header (made on first use) or, without it, the printers.
function(vorn_test_use_pch exe)
  if(NOT VORN_TEST_PCH)
    target_compile_options(${exe} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/testing/glm_printers.hpp)
    return()
  endif()
  if(NOT TARGET vorn_test_pch)
    add_library(vorn_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/testing/test_pch.cpp)
    target_include_directories(vorn_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing)
    target_link_libraries(vorn_test_pch PRIVATE GTest::gtest GTest::gmock glm::glm fmt::fmt)
    vorn_test_compile_flags(vorn_test_pch)
    target_precompile_headers(vorn_test_pch PRIVATE ${VORN_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${exe} REUSE_FROM vorn_test_pch)
endfunction()

# Compiles through ccache when it is installed. Paths below the source root are hashed relative
# to it, so every clone on one machine shares the cache (its folder: ccache's default, under the
# user's cache folder). A launcher given on the command line wins. A precompiled header's
# generated header is written just before the build compiles it; ccache would call it too new and
# keep no direct-mode entry, and gcc's precompiled header differs from run to run, so every file
# using it would miss in the next clone: hence the include_file sloppiness.
find_program(VORN_CCACHE ccache)
if(VORN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  get_filename_component(vorn_cache_base ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  set(vorn_launcher env CCACHE_BASEDIR=${vorn_cache_base} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=25G CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VORN_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${vorn_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${vorn_launcher})
endif()

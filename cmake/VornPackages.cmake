# The Debian packages the module libraries build against (scripts/setup installs them); shared
# by the main build and the fuzz build.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(glm REQUIRED)
find_package(Boost REQUIRED)
# Boost's property tree still includes the old bind header, which otherwise prints its
# deprecation message into every build that reads JSON.
add_compile_definitions(BOOST_BIND_GLOBAL_PLACEHOLDERS)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)

#pragma once

// Where test programs find the source tree's files and the built game program. The paths come
// at run time (CTest sets VORN_SOURCE_DIR), never on the compile line, so a clone in another
// folder compiles to the same objects and hits the compiler cache for every file.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_paths {

namespace detail {

inline std::filesystem::path running_program()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

// A build tree inside the clone (build/asan, build/release): the nearest folder above the
// program that holds the tree's data and modules.
inline std::filesystem::path source_dir_above(std::filesystem::path folder)
{
    for (; !folder.empty() && folder != folder.parent_path(); folder = folder.parent_path()) {
        std::error_code error;
        if (std::filesystem::is_directory(folder / "data", error) &&
            std::filesystem::is_directory(folder / "modules", error) &&
            std::filesystem::is_regular_file(folder / "CMakeLists.txt", error))
            return folder;
    }
    return {};
}

} // namespace detail

// The source tree's root: $VORN_SOURCE_DIR, else found above the running program.
inline const std::string& source_dir()
{
    static const std::string dir = [] {
        if (const char* set = std::getenv("VORN_SOURCE_DIR"); set && *set)
            return std::string(set);
        const std::filesystem::path found = detail::source_dir_above(detail::running_program().parent_path());
        if (found.empty())
            throw std::runtime_error("the source tree is unknown: set VORN_SOURCE_DIR to its folder (CTest does)");
        return found.string();
    }();
    return dir;
}

// The game program: $VORN_GAME_PROGRAM, else "game" beside the running test program (both are
// built in the game module's build folder).
inline const std::string& game_program()
{
    static const std::string program = [] {
        if (const char* set = std::getenv("VORN_GAME_PROGRAM"); set && *set)
            return std::string(set);
        const std::filesystem::path beside = detail::running_program().parent_path() / "game";
        std::error_code error;
        if (!std::filesystem::is_regular_file(beside, error))
            throw std::runtime_error("the game program is unknown: set VORN_GAME_PROGRAM to its path");
        return beside.string();
    }();
    return program;
}

} // namespace test_paths

#pragma once

// Where test programs find the source tree's files and the built game program. The paths come
// at run time, never on the compile line, so a clone in another folder compiles to the same
// objects and hits the compiler cache for every file: the build tree names its source tree in a
// file CMake writes at configure time ("vorn_source_dir.txt" in the build folder's root), which
// holds wherever the build folder lies. VORN_SOURCE_DIR, when set, wins over it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The first line of the build tree's "vorn_source_dir.txt", looked for in the folders from the
// program's own up to the build folder's root; empty when there is none.
inline std::string source_dir_of_build_tree(std::filesystem::path folder)
{
    for (; !folder.empty() && folder != folder.parent_path(); folder = folder.parent_path()) {
        std::ifstream file(folder / "vorn_source_dir.txt");
        std::string line;
        if (file && std::getline(file, line) && !line.empty())
            return line;
    }
    return {};
}

} // namespace detail

// The source tree's root: $VORN_SOURCE_DIR, else the one the program's build tree names.
inline const std::string& source_dir()
{
    static const std::string dir = [] {
        if (const char* set = std::getenv("VORN_SOURCE_DIR"); set && *set)
            return std::string(set);
        std::string named = detail::source_dir_of_build_tree(detail::running_program().parent_path());
        if (named.empty())
            throw std::runtime_error("the source tree is unknown: the build folder holds no vorn_source_dir.txt "
                                     "(set VORN_SOURCE_DIR to its folder)");
        return named;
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

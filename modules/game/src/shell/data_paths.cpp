/*
 * Builds paths below the data root, or below the relative directory "data" while osi offers no
 * data object.
 */
#include "game/shell/data_paths.hpp"

#include "osi/data.hpp"
#include "osi/index.hpp"

namespace gam {

std::filesystem::path data_file(const std::filesystem::path& below)
{
    const osi::Data* data = osi::get_data();
    const std::filesystem::path root = data ? data->path() : std::filesystem::path("data");
    // Works on the text alone: "data/a/../b" becomes "data/b" without a look at the disk.
    return (root / below).lexically_normal();
}

std::filesystem::path data_file(const std::vector<std::string>& path)
{
    std::filesystem::path below;
    for (const std::string& name : path)
        below /= name;
    return data_file(below);
}

} // namespace gam

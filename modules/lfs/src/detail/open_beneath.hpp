#pragma once

// Opens a file below a directory without ever leaving it: links are followed only while they
// stay inside, and the file is read through the descriptor that was checked.

#include <filesystem>
#include <string>
#include <vector>

namespace lfs::detail {

// A descriptor open for reading, or -1 with the reason in `error`.
int open_beneath(const std::filesystem::path& root, const std::vector<std::string>& names, std::string& error);

// Makes open_beneath take the walk of kernels without openat2 even where openat2 exists, so
// that tests reach it; off by default.
void force_component_walk(bool forced) noexcept;

} // namespace lfs::detail

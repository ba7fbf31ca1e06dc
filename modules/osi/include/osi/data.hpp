#pragma once

// The data root: the directory against which every resource file is resolved.

#include <filesystem>
#include <string>

#include "com/file.hpp"

namespace osi {

class Data : public com::File {
public:
    static constexpr const char* default_name = "data";

    explicit Data(std::filesystem::path path, std::string name = default_name);

    const std::filesystem::path& path() const noexcept { return path_; }

    com::ContextItem* clone() override;

private:
    std::filesystem::path path_;
};

} // namespace osi

#pragma once

#include <string>

#include "com/file.hpp"
#include "nav/inputs/settings.hpp"

namespace nav {

// Holds the parameters of a navmesh build; reflected setters store into the record unchanged
// (the build validates them).
class NavmeshConfigNode : public com::File {
public:
    explicit NavmeshConfigNode(std::string name);
    ~NavmeshConfigNode() noexcept(false) override;

    NavmeshSettings& settings() { return settings_; }
    const NavmeshSettings& settings() const { return settings_; }

    void register_functions() override;

private:
    NavmeshSettings settings_;
};

// Holds the parameters of a voxel-volume build.
class VolumeConfigNode : public com::File {
public:
    explicit VolumeConfigNode(std::string name);
    ~VolumeConfigNode() noexcept(false) override;

    VolumeSettings& settings() { return settings_; }
    const VolumeSettings& settings() const { return settings_; }

    void register_functions() override;

private:
    VolumeSettings settings_;
};

} // namespace nav

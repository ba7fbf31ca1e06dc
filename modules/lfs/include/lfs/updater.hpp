#pragma once

// Once per round hands every finished read to its handle and tells the handle's subscribers.

#include <string>

#include "com/runner.hpp"

namespace lfs {

struct Updater : public com::Runner {
    static constexpr const char* default_name = "updater.run";

    explicit Updater(std::string name = default_name);
    ~Updater() noexcept(false) override;

    std::string link_name() const { return "lfs_" + name() + ".link"; }

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;
    void next_round() override;
};

} // namespace lfs

#pragma once

// A tree with osi and net booted, made current while the test runs. Two of them stand for two
// peers in one process: `enter` makes one current.

#include <string>

#include "com/folder.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "test_paths.hpp"

namespace net::testing {

class NetTree {
public:
    explicit NetTree(std::string name = "root") : root_(new com::Folder(std::move(name)))
    {
        com::set_root(root_);
        osi::Config config;
        config.data_root = test_paths::source_dir() + "/data";
        osi::boot(root_, config);
        net::boot(root_);
    }
    NetTree(const NetTree&) = delete;
    NetTree& operator=(const NetTree&) = delete;
    ~NetTree()
    {
        enter();
        net::shutdown(root_);
        osi::shutdown(root_);
        root_->clear();
        com::set_root(nullptr);
        delete root_;
    }

    void enter() const { com::set_root(root_); }
    com::Folder* root() const { return root_; }
    // Runs one round of the driver with the given dt.
    void round(float dt) const
    {
        enter();
        osi::get_timer()->set_dt(dt);
        net::driver()->next_round();
        osi::get_timer()->finish_round();
    }

private:
    com::Folder* root_;
};

} // namespace net::testing

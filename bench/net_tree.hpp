#pragma once

// A tree holding just what the net module needs of osi (the updaters folder and the timer),
// with net booted; the network benchmarks build their peers on it.

#include <string>

#include "com/folder.hpp"
#include "net/index.hpp"
#include "osi/timer.hpp"

struct NetBenchTree {
    explicit NetBenchTree(const char* name) : root(new com::Folder(name))
    {
        enter();
        auto* osi = root->push_back<com::Folder>(std::string("osi"));
        osi->push_back<com::Folder>(std::string("runners"))->push_back<com::Folder>(std::string("updaters"));
        osi->push_back<osi::Timer>();
        net::boot(root);
    }
    NetBenchTree(const NetBenchTree&) = delete;
    NetBenchTree& operator=(const NetBenchTree&) = delete;
    ~NetBenchTree()
    {
        enter();
        net::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }
    void enter() const { com::set_root(root); }
    com::Folder* root;
};

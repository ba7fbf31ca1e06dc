#pragma once

// The phx module booted into a root of its own, with helpers that place colliders in a world
// the way the body system does: one folder per body holding a frame and the collider.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/index.hpp"

namespace phx::test {

struct PhxWorld : ::testing::Test {
    PhxWorld()
    {
        com::set_root(root);
        phx::boot(root);
        world = root->push_back<com::Folder>(std::string("world"));
    }
    ~PhxWorld() override
    {
        root->erase(world);
        phx::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    // A body folder with a frame at the position and the collider beside it.
    template <typename C, typename... Args>
    C* add(const std::string& name, const glm::vec3& position, Args&&... args)
    {
        return add_to<C>(world, name, position, std::forward<Args>(args)...);
    }

    template <typename C, typename... Args>
    C* add_to(com::Folder* parent, const std::string& name, const glm::vec3& position, Args&&... args)
    {
        auto* body = parent->push_back<com::Folder>(name);
        body->push_back<com::Frame>()->set_origin(position);
        return body->push_back<C>(std::forward<Args>(args)...);
    }

    static com::Frame* frame_of(coll::Collider* collider) { return collider->frame(); }

    com::Folder* root = new com::Folder("root");
    com::Folder* world = nullptr;
};

// The prefix of an assertion text up to the checking function, without line numbers.
inline std::string check_site(const std::string& what)
{
    const auto open = what.find('{');
    const auto close = what.find('}');
    return open == std::string::npos || close == std::string::npos ? what : what.substr(open + 1, close - open - 1);
}

} // namespace phx::test

/*
 * Gives each test a freshly booted module and tears it down again afterwards. `box` and `sphere`
 * both go through `body`, differing only in the collider they attach. Bodies land in whatever
 * folder `world` points at when the helper is called, so a test can fill a second world by
 * swapping that pointer for a while. `world` and `material` belong to the tree under `root`, and
 * the destructor frees them with it.
 */
#pragma once

// The phx module booted into a root of its own, with one world and helpers that build bodies
// through the body system.

#include <gtest/gtest.h>

#include <string>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "phx/body_system.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/dyn/joint_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/world_system.hpp"

namespace phx::test {

struct DynWorld : ::testing::Test {
    DynWorld()
    {
        // The root is made current before the boot, and the systems asked for below are there only
        // after it.
        com::set_root(root);
        phx::boot(root);
        world = get_world_system()->insert_world({"world"});
        // Stands in for bodies given no material; its restitution is 0, so they do not bounce by
        // default.
        material = get_material_system()->folder()->push_back<dyn::Material>("rock.material", 0.5f, 0.5f, 0.0f,
                                                                             dyn::MULTIPLY, dyn::MULTIPLY);
    }
    ~DynWorld() override
    {
        // The module shuts down while its items still exist, and the tree is emptied while it is
        // still the current root.
        phx::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    // One-part bodies at the position; mass 0 makes them static.
    dyn::RigidBody* box(const std::string& name, const glm::vec3& position, const glm::vec3& half, float mass,
                        dyn::Material* with = nullptr, const glm::vec3& gravity = glm::vec3(0, -9.81f, 0))
    {
        return body(name, position, mass, with, gravity,
                    [&](com::Folder* folder) { get_body_system()->create_box_collider(folder, half, 0); });
    }

    dyn::RigidBody* sphere(const std::string& name, const glm::vec3& position, float radius, float mass,
                           dyn::Material* with = nullptr, const glm::vec3& gravity = glm::vec3(0, -9.81f, 0))
    {
        return body(name, position, mass, with, gravity,
                    [&](com::Folder* folder) { get_body_system()->create_sphere_collider(folder, radius, 0); });
    }

    // `shape` is called with the new body's folder and must add the collider there.
    template <typename Shape>
    dyn::RigidBody* body(const std::string& name, const glm::vec3& position, float mass, dyn::Material* with,
                         const glm::vec3& gravity, Shape&& shape)
    {
        com::Folder* folder = get_body_system()->create_body({name}, mass, with ? with : material, world);
        BodySystem::frame_of(folder)->set_origin(position);
        shape(folder);
        dyn::RigidBody* rigid = BodySystem::rigid_body(folder);
        // Gravity is set per body, so passing a zero vector makes one body float among falling
        // ones.
        rigid->set_gravity(gravity);
        return rigid;
    }

    // A box collider standing alone in a folder of its own, for shape queries.
    coll::Collider* add_box_probe(const glm::vec3& half)
    {
        // The counter keeps probe names distinct. Probes hang directly under the root, outside the
        // world that `step` advances.
        auto* folder = root->push_back<com::Folder>("probe" + std::to_string(probes++));
        folder->push_back<com::Frame>();
        return folder->push_back<coll::BoxCollider>(half);
    }

    // `dt` is the length of one step, not of the whole call: step(300) simulates five seconds.
    void step(int count = 1, double dt = 1.0 / 60.0)
    {
        for (int i = 0; i < count; ++i)
            get_rigid_body_simulator()->step(world, dt);
    }

    com::Folder* root = new com::Folder("root");
    com::Folder* world = nullptr;
    dyn::Material* material = nullptr;
    int probes = 0;
};

} // namespace phx::test

// A stack of five boxes dropped onto a static ground and stepped for 5 s of simulated time at
// 60 steps a second; prints the top box's height every second and last.
//
// Physics needs only the item tree: a root folder, the phx boot, and worlds made through the
// world and body systems. Nothing steps a world by itself: the program calls `step`.

#include <cstdio>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/world_system.hpp"

int main()
{
    auto* root = new com::Folder("root");
    com::set_root(root);
    phx::boot(root);

    com::Folder* world = phx::get_world_system()->insert_world({"example"});
    auto* material = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
        "example.material", 0.6f, 0.4f, 0.0f, phx::dyn::AVERAGE, phx::dyn::AVERAGE);
    phx::BodySystem* bodies = phx::get_body_system();
    // A body of mass 0 is static; every part here is a box collider (half extents).
    auto add_box = [&](const std::string& name, glm::vec3 at, glm::vec3 half, float mass) {
        com::Folder* body = bodies->create_body({name}, mass, material, world);
        phx::BodySystem::frame_of(body)->set_origin(at);
        bodies->create_box_collider(body, half, 0);
        phx::dyn::RigidBody* rigid = phx::BodySystem::rigid_body(body);
        rigid->set_gravity({0.0f, -9.81f, 0.0f});
        return rigid;
    };
    add_box("ground", {0.0f, -1.0f, 0.0f}, {20.0f, 1.0f, 20.0f}, 0.0f);
    std::vector<phx::dyn::RigidBody*> stack;
    for (int i = 0; i < 5; ++i)
        stack.push_back(
            add_box("box" + std::to_string(i), {0.0f, 1.0f + 1.1f * float(i), 0.0f}, glm::vec3(0.5f), 1.0f));

    phx::dyn::RigidBodySimulator* simulator = phx::get_rigid_body_simulator();
    const float dt = 1.0f / 60.0f;
    for (int step = 1; step <= 300; ++step) {
        simulator->step(world, dt);
        if (step % 60 == 0 && step < 300)
            std::printf("t=%.0f s  top box at y=%.3f m\n", double(step) * double(dt),
                        double(stack.back()->position().y));
    }
    const float top = stack.back()->position().y;

    phx::get_world_system()->erase_world(world);
    phx::get_material_system()->folder()->erase(material);
    phx::shutdown(root);
    root->clear();
    com::set_root(nullptr);
    delete root;
    std::printf("physics: after 5 s the top box rests at y=%.2f m\n", double(top));
    return 0;
}

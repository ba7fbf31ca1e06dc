// What a callback erases while a loop holds it: the physics step (a subscriber of a body's frame,
// reached from the pose writes, native and script), the loader's delivery (a subscriber of a
// handle), the animation round and the network round (an animated or interpolated setter). What
// the loop stands on is refused with one line and the loop runs on; what it does not stand on
// goes, and the loop runs on without it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "anim/animation_system.hpp"
#include "anim/animator.hpp"
#include "anim/index.hpp"
#include "com/context_error.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "lfs/updater.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/systems/interpolation_system.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/index.hpp"
#include "phx/step_runner.hpp"
#include "phx/world_system.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"
#include "test_paths.hpp"

namespace {

using namespace com::Reflection;
using Path = std::vector<std::string>;

constexpr float step = 1.0f / 60.0f;
const std::string refusal_tail = "is in use and cannot leave the tree now";

// Calls `action` at its first content change, keeping what the action threw.
struct Watcher : com::File {
    explicit Watcher(std::function<void()> action) : com::File("watcher"), action(std::move(action)) {}
    void on_content_changed(com::File* file) override
    {
        if (!fired)
            first = file->name();
        fire();
    }
    void fire()
    {
        if (fired)
            return;
        fired = true;
        try {
            action();
        } catch (const com::context_error& error) {
            refusal = error.what();
        }
    }
    com::ContextItem* clone() override { return nullptr; }
    std::function<void()> action;
    bool fired = false;
    std::string first;
    std::string refusal;
};

// An item with an interpolated FLOAT setter that counts its calls (outside the item, which may
// go) and runs the watcher's action at the first.
struct Shown : com::File {
    Shown(std::string name, int* calls, Watcher* first_call)
        : com::File(std::move(name)), calls(calls), first_call(first_call)
    {
    }
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("set_a", [this](float) {
            ++*calls;
            if (first_call)
                first_call->fire();
        }));
    }
    com::ContextItem* clone() override { return nullptr; }
    int* calls;
    Watcher* first_call;
};

// osi, lfs, phx with one world of two falling boxes stepped by the physics runner, anim, net, the
// interpreter of "scr" and a folder no loop uses; current while the test runs.
class LoopTree {
public:
    LoopTree()
    {
        com::set_root(root_);
        osi::Config config;
        config.data_root = test_paths::source_dir() + "/data";
        osi::boot(root_, config);
        lfs::boot(root_);
        phx::boot(root_);
        anim::boot(root_);
        net::boot(root_);
        auto* scr = root_->push_back<com::Folder>(std::string("scr"));
        interpreter_ = scr->push_back<scr::Interpreter>();
        scr->push_back<scr::BytecodeLoader>();
        scr::reset_module_items();
        world_ = phx::get_world_system()->insert_world({"world"}, root_);
        auto* material = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
            "rock.material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
        float x = 0.0f;
        for (const char* name : {"box", "other"}) {
            com::Folder* body = phx::get_body_system()->create_body({name}, 1.0f, material, world_);
            phx::BodySystem::frame_of(body)->set_origin(glm::vec3(x += 3.0f, 10.0f, 0.0f));
            phx::get_body_system()->create_box_collider(body, glm::vec3(0.5f), 0);
            phx::BodySystem::rigid_body(body)->set_gravity(glm::vec3(0.0f, -9.81f, 0.0f));
        }
        root_->push_back<com::Folder>(std::string("bystander"));
        runner_ = phx::index().phx->push_back<phx::StepRunner>(step);
        runner_->add_world(world_);
    }
    LoopTree(const LoopTree&) = delete;
    LoopTree& operator=(const LoopTree&) = delete;
    ~LoopTree()
    {
        com::set_root(root_);
        // The callbacks first: a script must not outlive the interpreter it runs on.
        for (const char* handler : {"eraser", "watcher"})
            if (root_->contains(handler))
                root_->erase(handler);
        if (root_->contains("net"))
            net::shutdown(root_);
        if (root_->contains("anim"))
            anim::shutdown(root_);
        if (root_->contains("phx"))
            phx::shutdown(root_);
        if (root_->contains("lfs"))
            lfs::shutdown(root_);
        if (root_->contains("osi"))
            osi::shutdown(root_);
        root_->clear();
        com::set_root(nullptr);
        scr::reset_module_items();
        delete root_;
    }

    com::Folder* root() const { return root_; }
    scr::Interpreter& interpreter() const { return *interpreter_; }
    com::Folder* body_folder(const std::string& name) const
    {
        auto* world = root_->find<com::Folder>("world");
        return world ? world->find<com::Folder>(name) : nullptr;
    }
    com::Frame* frame(const std::string& body) const { return phx::BodySystem::frame_of(body_folder(body)); }
    phx::dyn::RigidBody* body(const std::string& name) const
    {
        com::Folder* folder = body_folder(name);
        return folder ? phx::BodySystem::rigid_body(folder) : nullptr;
    }
    // One fixed step of the physics runner, or false when the runner is gone.
    bool physics_step() const
    {
        auto* runner = phx::get_step_runner();
        if (runner == nullptr)
            return false;
        runner->advance(step);
        return true;
    }
    void anim_round() const
    {
        auto* folder = root_->find<com::Folder>("anim");
        if (auto* animator = folder ? folder->find<anim::Animator>(anim::Animator::default_name) : nullptr)
            animator->advance(step);
    }
    // One round of the loader's updater: the finished reads told to the handles' subscribers.
    void delivery_round() const
    {
        auto* folder = root_->find<com::Folder>("lfs");
        if (auto* updater = folder ? folder->find<lfs::Updater>(lfs::Updater::default_name) : nullptr)
            updater->next_round();
    }
    void net_round() const
    {
        osi::get_timer()->set_dt(step);
        net::driver()->next_round();
        osi::get_timer()->finish_round();
    }

private:
    com::Folder* root_ = new com::Folder("root");
    scr::Interpreter* interpreter_ = nullptr;
    com::Folder* world_ = nullptr;
    phx::StepRunner* runner_ = nullptr;
};

// The item at a script's absolute path (its first name the root's empty one).
com::ContextItem* locate(const Path& path) { return com::root()->locate(Path(path.begin() + 1, path.end())); }

// Erases the item at `path` (its last name in the folder the rest names), or clears the
// folder when `path` ends at it.
void erase(const Path& path, bool clears)
{
    com::ContextItem* item = locate(path);
    ASSERT_NE(item, nullptr);
    if (clears)
        static_cast<com::Folder*>(item)->clear();
    else
        item->folder()->erase(item);
}

// A script whose on_content_changed(file) does folder.erase(name) or folder.clear(), then adds
// one to its static: that second instruction runs only when the loop carried on safely.
std::string erasing_script(const Path& folder, const std::string& name)
{
    std::string path;
    for (const std::string& step_name : folder)
        path += fmt::format("{}\"{}\"", path.empty() ? "" : ",", step_name);
    const bool clears = name.empty();
    const std::string constants = fmt::format(R"(["path",[{}]],["string","{}"],["string","{}"],["int",1])", path,
                                              clears ? "clear" : "erase", name);
    const std::string call = clears ? R"(["CALL","lcl",0,1,1,[2,1]],)" : R"(["CALL","lclc",0,1,1,2,[2,1]],)";
    const std::string code =
        std::string(R"([["GET_ITEM","lc",0,0,[1,1]],)") + call + R"(["ADD_INT","ssc",0,0,3,[3,1]],["RET","",[4,1]]])";
    return std::string(R"({"constants":[)") + constants + R"(],"static":["int"],"functions":[)" +
        R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]},)" +
        R"({"name":"on_content_changed","returns":false,"params":["item"],"locals":["item","any"],"code":[)" + code +
        "]}]}";
}

// Subscribes `handler` to `file` through the reflected surface, as a script would.
void subscribe(com::File& file, com::ContextItem& handler)
{
    const Function& function = file.functions().at("register_on_content_changed");
    Arguments arguments = make_arguments(function, {std::make_shared<ValueITEM>(&handler)});
    invoke(function, arguments);
}

enum class Loop { physics_step, file_delivery, anim_round, net_round };
enum class Caller { native, script };

struct Case {
    const char* name;
    Loop loop;
    Caller caller;
    // What the callback erases: the item at `path`, or the folder's items when `clears`.
    Path path;
    bool clears;
    // Empty: the erase goes through. Otherwise the item the refusal names.
    const char* refused_for;
};

// What must be left and what must be gone after the erase.
void check_left(const Case& c)
{
    com::ContextItem* erased = locate(c.path);
    if (c.refused_for[0] != '\0') {
        ASSERT_NE(erased, nullptr);
        if (c.clears) {
            EXPECT_FALSE(static_cast<com::Folder*>(erased)->empty());
        }
    } else {
        EXPECT_TRUE(erased == nullptr || (c.clears && static_cast<com::Folder*>(erased)->empty()));
    }
}

// Later steps run, and whichever box is left keeps falling.
void check_physics_runs_on(const LoopTree& tree)
{
    for (const char* body : {"box", "other"}) {
        if (tree.body(body) == nullptr)
            continue;
        const float before = tree.body(body)->position().y;
        ASSERT_TRUE(tree.physics_step());
        EXPECT_LT(tree.body(body)->position().y, before) << body;
    }
}

// The two items a round sets, the first one's setter being the callback; in the animation
// round each has a player of its own.
const char* const shown_names[2] = {"ship", "buoy"};
const Path player_paths[2] = {{"", "anim", "players", "ship.player"}, {"", "anim", "players", "buoy.player"}};

bool still_set(Loop loop, int i)
{
    if (!com::root()->contains(shown_names[i]))
        return false;
    if (loop == Loop::net_round)
        return true;
    auto* player = dynamic_cast<anim::AnimationPlayer*>(locate(player_paths[i]));
    return player != nullptr && !player->stopped() && player->animation() != nullptr;
}

// Later rounds run, and whichever shown item is left is set once a round.
void check_round_runs_on(const LoopTree& tree, Loop loop, const int (&calls)[2])
{
    const bool left[2] = {still_set(loop, 0), still_set(loop, 1)};
    const int before[2] = {calls[0], calls[1]};
    loop == Loop::net_round ? tree.net_round() : tree.anim_round();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(calls[i], before[i] + (left[i] ? 1 : 0)) << shown_names[i];
}

// Two reads finished in one batch, told in the order they were asked for.
const Path delivered[2] = {{"", "lfs", "data", "sounds", "sine_22050_mono.mp3"},
                           {"", "lfs", "data", "sounds", "sine_44100_stereo.mp3"}};

void finish_two_reads(com::ContextItem& handler)
{
    lfs::Loader* loader = lfs::get_loader();
    for (const Path& path : delivered)
        subscribe(*loader->load(Path(path.begin() + 3, path.end()), false), handler);
    // The worker reads in turn: once the third is in, the two before it wait for the updater.
    loader->wait_for_data(loader->load({"navmesh_points.txt"}, false));
}

// Later rounds deliver: a new read reaches its handle.
void check_delivery_runs_on(const LoopTree& tree)
{
    lfs::ResourceHandle* handle = lfs::get_loader()->load({"vorn", "icon", "vorn_icon.png"}, false);
    for (int round = 0; round < 10000 && handle->state == lfs::ResourceHandle::LOADING; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tree.delivery_round();
    }
    EXPECT_EQ(handle->state, lfs::ResourceHandle::LOADED);
}

// The callback of the row: a subscriber of the frame of "box" for the step, the setter of "ship"
// for the round (with "buoy" beside it).
struct Callback {
    Watcher* watcher = nullptr;
    scr::Script* script = nullptr;
    int calls[2] = {0, 0};
};

void place_callback(LoopTree& tree, const Case& c, Callback& callback)
{
    const Path folder(c.path.begin(), c.clears ? c.path.end() : c.path.end() - 1);
    com::ContextItem* handler = nullptr;
    if (c.caller == Caller::native)
        handler = callback.watcher = tree.root()->push_back<Watcher>([&c] { erase(c.path, c.clears); });
    else
        handler = callback.script =
            tree.root()->push_back<scr::Script>("eraser", erasing_script(folder, c.clears ? "" : c.path.back()));
    if (c.loop == Loop::physics_step) {
        subscribe(*tree.frame("box"), *handler);
        return;
    }
    if (c.loop == Loop::file_delivery) {
        finish_two_reads(*handler);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        auto* item =
            tree.root()->push_back<Shown>(shown_names[i], &callback.calls[i], i == 0 ? callback.watcher : nullptr);
        if (c.loop == Loop::net_round) {
            net::interpolation_system()->register_property(item, "set_a", 0.1f);
            continue;
        }
        anim::AnimationSystem* system = anim::animation_system();
        anim::Animation* animation = system->insert_animation(std::string(shown_names[i]) + ".anim");
        animation->insert_track<float>("a.track", {shown_names[i]}, "set_a",
                                       {anim::Keyframe<float>(0.0f, 0.0f), anim::Keyframe<float>(10.0f, 10.0f)});
        system->insert_player(player_paths[i].back(), animation, tree.root());
    }
}

void run_once(const LoopTree& tree, Loop loop)
{
    switch (loop) {
    case Loop::physics_step:
        tree.physics_step();
        return;
    case Loop::file_delivery:
        tree.delivery_round();
        return;
    case Loop::anim_round:
        tree.anim_round();
        return;
    case Loop::net_round:
        tree.net_round();
        return;
    }
}

TEST(LoopErasure, WhatACallbackErasesIsRefusedWhileTheLoopStandsOnItAndErasedOtherwise)
{
    const Path world{"", "world"};
    const Path runner{"", "phx", "phx_step_runner"};
    const Case cases[] = {
        // The physics step: a subscriber of the frame of "box", called from its pose write.
        {"step, native: its own body", Loop::physics_step, Caller::native, {"", "world", "box"}, false, "box"},
        {"step, native: a sibling body", Loop::physics_step, Caller::native, {"", "world", "other"}, false, "other"},
        {"step, native: the frame it is told of",
         Loop::physics_step,
         Caller::native,
         {"", "world", "box", "frame"},
         false,
         "frame"},
        {"step, native: the world", Loop::physics_step, Caller::native, world, false, "world"},
        {"step, native: clears the world", Loop::physics_step, Caller::native, world, true, "world"},
        {"step, native: the world system",
         Loop::physics_step,
         Caller::native,
         {"", "phx", "world_system.lib"},
         false,
         ""},
        {"step, native: the simulator",
         Loop::physics_step,
         Caller::native,
         {"", "phx", "rigid_body_simulator.lib"},
         false,
         "rigid_body_simulator.lib"},
        {"step, native: the phx folder", Loop::physics_step, Caller::native, {"", "phx"}, false, "phx_step_runner"},
        {"step, native: the step runner", Loop::physics_step, Caller::native, runner, false, "phx_step_runner"},
        {"step, native: clears the root", Loop::physics_step, Caller::native, {""}, true, "phx_step_runner"},
        {"step, native: an item of no loop", Loop::physics_step, Caller::native, {"", "bystander"}, false, ""},
        {"step, script: the step runner", Loop::physics_step, Caller::script, runner, false, "phx_step_runner"},
        {"step, script: its own body", Loop::physics_step, Caller::script, {"", "world", "box"}, false, "box"},
        {"step, script: the world", Loop::physics_step, Caller::script, world, false, "world"},
        {"step, script: clears the root", Loop::physics_step, Caller::script, {""}, true, "phx_step_runner"},
        // The loader's delivery: a subscriber of the first handle told.
        {"delivery, native: its own handle", Loop::file_delivery, Caller::native, delivered[0], false, ""},
        {"delivery, native: a handle not told yet", Loop::file_delivery, Caller::native, delivered[1], false, ""},
        {"delivery, native: the loader",
         Loop::file_delivery,
         Caller::native,
         {"", "lfs", "loader.lib"},
         false,
         "loader.lib"},
        {"delivery, native: the lfs folder", Loop::file_delivery, Caller::native, {"", "lfs"}, false, "updater.run"},
        {"delivery, native: the updater",
         Loop::file_delivery,
         Caller::native,
         {"", "lfs", "updater.run"},
         false,
         "updater.run"},
        {"delivery, native: clears the root", Loop::file_delivery, Caller::native, {""}, true, "updater.run"},
        // The animation round: the setter of "ship", called by its player.
        {"animation, native: its own item", Loop::anim_round, Caller::native, {"", "ship"}, false, ""},
        {"animation, native: its player", Loop::anim_round, Caller::native, player_paths[0], false, "ship.player"},
        {"animation, native: a sibling player", Loop::anim_round, Caller::native, player_paths[1], false, ""},
        {"animation, native: its animation",
         Loop::anim_round,
         Caller::native,
         {"", "anim", "animations", "ship.anim"},
         false,
         ""},
        {"animation, native: the players folder",
         Loop::anim_round,
         Caller::native,
         {"", "anim", "players"},
         false,
         "ship.player"},
        {"animation, native: the animation system",
         Loop::anim_round,
         Caller::native,
         {"", "anim", "animation_system.lib"},
         false,
         "animation_system.lib"},
        {"animation, native: the anim folder", Loop::anim_round, Caller::native, {"", "anim"}, false, "animator.run"},
        {"animation, native: the animator",
         Loop::anim_round,
         Caller::native,
         {"", "anim", "animator.run"},
         false,
         "animator.run"},
        {"animation, native: clears the root", Loop::anim_round, Caller::native, {""}, true, "animator.run"},
        // The network round: the interpolated setter of "ship".
        {"round, native: its own item", Loop::net_round, Caller::native, {"", "ship"}, false, ""},
        {"round, native: a sibling item", Loop::net_round, Caller::native, {"", "buoy"}, false, ""},
        {"round, native: the interpolation system",
         Loop::net_round,
         Caller::native,
         {"", "net", "interpolation_system"},
         false,
         "interpolation_system"},
        {"round, native: the net folder", Loop::net_round, Caller::native, {"", "net"}, false, "driver"},
        {"round, native: the driver", Loop::net_round, Caller::native, {"", "net", "driver"}, false, "driver"},
        {"round, native: clears the root", Loop::net_round, Caller::native, {""}, true, "driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopTree tree;
        Callback callback;
        place_callback(tree, c, callback);
        run_once(tree, c.loop);
        const bool refused = c.refused_for[0] != '\0';
        const std::string line = refused ? fmt::format("Item '{}' {}", c.refused_for, refusal_tail) : "";
        if (callback.watcher != nullptr) {
            ASSERT_TRUE(callback.watcher->fired);
            EXPECT_EQ(callback.watcher->refusal, line);
        } else {
            const auto& traceback = tree.interpreter().last_traceback();
            if (refused) {
                ASSERT_FALSE(traceback.empty());
                EXPECT_NE(traceback[0].find("NATIVE ERROR: " + line), std::string::npos) << traceback[0];
                EXPECT_EQ(value_cast<ValueINT>(callback.script->statics()[0])->value, 0);
            } else {
                EXPECT_TRUE(traceback.empty()) << traceback.front();
            }
        }
        check_left(c);
        if (c.loop == Loop::physics_step)
            check_physics_runs_on(tree);
        else if (c.loop == Loop::file_delivery)
            check_delivery_runs_on(tree);
        else
            check_round_runs_on(tree, c.loop, callback.calls);
        if (c.loop == Loop::file_delivery) {
            EXPECT_EQ(callback.watcher->first, delivered[0].back());
        }
    }
}

} // namespace

#pragma once

// The osi and anim modules booted over a fresh root, as a run boots them, and a probe item
// whose reflected setters of the four animated value types log every call.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "anim/animation_system.hpp"
#include "anim/index.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "test_paths.hpp"

namespace anim_test {

namespace R = com::Reflection;

struct Probe : com::File {
    struct Call {
        std::string setter;
        float value;              // bools as 0 or 1, vectors and quaternions by x
        const R::Value* argument; // the value object the setter received
    };

    explicit Probe(std::string name = "probe") : com::File(std::move(name)) {}
    com::ContextItem* clone() override { return new Probe(name()); }

    void register_functions() override
    {
        com::File::register_functions();
        add<R::ValueBOOL>("set_flag", R::Type::BOOL, [](const bool& v) { return v ? 1.0f : 0.0f; });
        add<R::ValueFLOAT>("set_weight", R::Type::FLOAT, [](const float& v) { return v; });
        add<R::ValueVEC3>("set_offset", R::Type::VEC3, [](const glm::vec3& v) { return v.x; });
        add<R::ValueQUAT>("set_turn", R::Type::QUAT, [](const glm::quat& v) { return v.x; });
    }

    template <typename V, typename Read>
    void add(const char* name, R::Type type, Read read)
    {
        register_function(R::Function{name, {type}, false, [this, name, read](R::Arguments& a) {
                                          calls.push_back({name, read(R::slot_value<V>(a, 0)), a[0].get()});
                                      }});
    }

    std::vector<Call> calls;
};

struct AnimWorld : ::testing::Test {
    AnimWorld()
    {
        com::set_root(root);
        config.data_root = test_paths::source_dir() + "/data";
        osi::boot(root, config);
        anim::boot(root);
    }
    ~AnimWorld() override
    {
        anim::shutdown(root);
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    anim::AnimationSystem& system() { return *anim::animation_system(); }
    osi::Timer& timer() { return *osi::get_timer(); }
    // Moves the run's clock to `seconds` (it only grows).
    void set_passed_seconds(double seconds)
    {
        timer().set_dt(float(seconds - timer().passed_seconds()));
        timer().finish_round();
    }

    // A target folder below the root with a probe in it.
    Probe* probe(const std::string& folder = "target")
    {
        auto* f =
            root->find<com::Folder>(folder) ? root->find<com::Folder>(folder) : root->push_back<com::Folder>(folder);
        return f->push_back<Probe>();
    }

    com::Folder* root = new com::Folder("root");
    osi::Config config;
};

template <typename T>
std::vector<anim::Keyframe<T>> keys(std::initializer_list<std::pair<float, T>> list)
{
    std::vector<anim::Keyframe<T>> out;
    for (const auto& [time, value] : list)
        out.emplace_back(time, value);
    return out;
}

} // namespace anim_test

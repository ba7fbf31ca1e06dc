#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "lfs/index.hpp"
#include "nav/index.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "test_paths.hpp"

namespace nav::test {

namespace R = com::Reflection;

// The osi, lfs and nav modules booted over the repository's data folder, as a run boots them.
struct NavWorld : ::testing::Test {
    NavWorld()
    {
        com::set_root(root);
        config.data_root = test_paths::source_dir() + "/data";
        osi::boot(root, config);
        lfs::boot(root);
        nav::boot(root);
    }
    ~NavWorld() override
    {
        nav::shutdown(root);
        lfs::shutdown(root);
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    SceneNavigation* scene(const std::string& name = "scene") { return navigation_system()->create_scene_nav(name); }

    com::Folder* root = new com::Folder("root");
    osi::Config config;
};

// A flat square from (-half, -half) to (half, half) at height 0, two triangles.
inline std::vector<float> square_vertices(float half, float height = 0.0f)
{
    return {-half, -half, height, half, -half, height, half, half, height, -half, half, height};
}
inline std::vector<std::int32_t> square_indices() { return {0, 1, 2, 0, 2, 3}; }

// Calls a reflected function as a script would: by name, with value arguments; returns the
// result value (null for a function without result).
inline R::ValuePtr call(com::ContextItem& item, const std::string& name, R::Arguments parameters = {})
{
    const R::Function& function = item.functions().at(name);
    R::Arguments arguments = R::make_arguments(function, std::move(parameters));
    R::invoke(function, arguments);
    return function.returns ? arguments[0] : nullptr;
}

inline std::vector<std::string> names(const com::Folder& folder)
{
    std::vector<std::string> out;
    for (const com::ContextItem* item : folder.items())
        out.push_back(item->name());
    return out;
}

inline com::ContextItem* item_of(const R::ValuePtr& value)
{
    auto* item = R::value_cast<R::ValueITEM>(value);
    return item ? item->item() : nullptr;
}

} // namespace nav::test

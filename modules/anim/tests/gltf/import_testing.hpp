#pragma once

// Helpers of the import suite: the committed robot files, model bytes, counts of the tree and
// lookups by path.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/animation_system.hpp"
#include "anim/gltf/load_gltf.hpp"
#include "anim/index.hpp"
#include "anim_model_builder.hpp"
#include "com/folder.hpp"
#include "test_paths.hpp"

namespace import_testing {

inline std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(test_paths::source_dir() + "/" + path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Items in the whole tree.
inline std::size_t tree_size(const com::Folder& folder)
{
    std::size_t n = folder.size();
    for (const com::ContextItem* item : folder.items())
        if (const auto* sub = dynamic_cast<const com::Folder*>(item))
            n += tree_size(*sub);
    return n;
}

inline com::ContextItem* at(const std::vector<std::string>& path) { return com::root()->locate(path); }

inline std::vector<std::string> names(const com::Folder* folder)
{
    std::vector<std::string> out;
    if (folder)
        for (const com::ContextItem* item : folder->items())
            out.push_back(item->name());
    return out;
}

inline utils::GltfImport import(const std::vector<std::uint8_t>& bytes, const std::string& file,
                                const std::string& name)
{
    return utils::load_gltf(bytes, file, name, nullptr, nullptr, {});
}

inline utils::GltfImport import(const tinygltf::Model& model, const std::string& name)
{
    return import(tools::glb_bytes(model), "model.glb", name);
}

// The refusal of a model: its text, and whether the tree was left exactly as it was.
struct Refusal {
    std::string text;
    bool tree_unchanged = false;
};

inline Refusal refusal(const std::vector<std::uint8_t>& bytes, const std::string& file, const std::string& name)
{
    const std::size_t before = tree_size(*com::root());
    Refusal r;
    try {
        import(bytes, file, name);
        r.text = "(imported)";
    } catch (const utils::GltfImportError& e) {
        r.text = e.what();
    }
    r.tree_unchanged = tree_size(*com::root()) == before;
    return r;
}

} // namespace import_testing

#pragma once

// Helpers of the generator suite: the array sizes of a buffer and a scratch folder below
// "buffers" that each test erases at its end.

#include <cstddef>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "utils/assumptions.hpp"

namespace generators_testing {

// Sizes of the eight arrays; 0 for an absent one.
struct ArraySizes {
    std::size_t indices = 0, positions = 0, normals = 0, tangents = 0, texcoords = 0, weights = 0, colors = 0,
                bones = 0;
    bool operator==(const ArraySizes&) const = default;
};

template <typename T>
std::size_t size_of(const T* array)
{
    return array ? array->size() : 0;
}

inline ArraySizes sizes(const gfx::Buffer& buffer)
{
    return {size_of(buffer.get_indices()),  size_of(buffer.get_positions()), size_of(buffer.get_normals()),
            size_of(buffer.get_tangents()), size_of(buffer.get_texcoords()), size_of(buffer.get_weights()),
            size_of(buffer.get_colors()),   size_of(buffer.get_bones())};
}

inline std::ostream& operator<<(std::ostream& out, const ArraySizes& s)
{
    return out << "{i " << s.indices << ", p " << s.positions << ", n " << s.normals << ", t " << s.tangents << ", uv "
               << s.texcoords << ", w " << s.weights << ", c " << s.colors << ", b " << s.bones << "}";
}

inline gfx::BufferGenerators& generators() { return *gfx::buffer_generators(); }

struct Scratch {
    explicit Scratch(std::string folder = "generator_test") : path{std::move(folder)} {}
    const std::vector<std::string> path;
    ~Scratch() { gfx::buffer_system()->get_buffers_folder()->erase(path.front()); }

    com::Folder* folder() const { return gfx::buffer_system()->get_buffers_folder()->find<com::Folder>(path.front()); }
    // The buffer of that name in the scratch folder, or null.
    gfx::Buffer* find(const std::string& name) const
    {
        com::Folder* f = folder();
        return f ? f->find<gfx::Buffer>(name) : nullptr;
    }
};

} // namespace generators_testing

/*
 * Holds a navigation mesh's vertices and indices, set directly or read from GLB data. Loading by
 * path fetches the bytes through the resource loader and hands them to the byte-based load, which
 * parses them and optionally moves the vertices through a frame. When a load fails the mesh is
 * left empty.
 */
#include "nav/inputs/mesh_data.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "com/frame.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "utils/assumptions.hpp"

namespace nav {

MeshDataFile::MeshDataFile(std::string name) : com::File(std::move(name)) {}
MeshDataFile::~MeshDataFile() noexcept(false) = default;

// Replaces both arrays as given, without checking that the indices match the vertices.
void MeshDataFile::set_data(std::vector<float> vertices, std::vector<std::int32_t> indices)
{
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
}

void MeshDataFile::load_glb(const std::vector<std::string>& path, const com::Frame* frame)
{
    // Cleared first so that each early return below leaves an empty mesh, not the previous one.
    vertices_.clear();
    indices_.clear();
    lfs::Loader* loader = lfs::get_loader();
    if (loader == nullptr || path.empty())
        return;
    lfs::ResourceHandle* handle = nullptr;
    try {
        handle = loader->load_now(path);
    } catch (const assumption_failure&) {
        // The loader refuses names outside the data root and files that do not open: as with a
        // read that ends in ERROR, the mesh stays empty.
        return;
    }
    if (handle == nullptr || handle->state != lfs::ResourceHandle::LOADED)
        return;
    // The result can be dropped: a failure has already been printed and has emptied the arrays.
    load_glb_bytes(handle->data, frame);
}

bool MeshDataFile::load_glb_bytes(const std::vector<std::uint8_t>& bytes, const com::Frame* frame)
{
    std::string error;
    if (!read_glb_triangles(bytes.data(), bytes.size(), vertices_, indices_, error)) {
        std::fputs(fmt::format("[nav] MeshDataFile::load_glb: {}\n", error).c_str(), stderr);
        return false;
    }
    // Without a frame the positions stay as stored in the file. The loop tests i + 2 against the
    // size because size() - 2 would wrap on an empty array.
    if (frame != nullptr)
        for (std::size_t i = 0; i + 2 < vertices_.size(); i += 3) {
            const glm::vec3 p = frame->transform_position_out({vertices_[i], vertices_[i + 1], vertices_[i + 2]});
            vertices_[i] = p.x;
            vertices_[i + 1] = p.y;
            vertices_[i + 2] = p.z;
        }
    return true;
}

} // namespace nav

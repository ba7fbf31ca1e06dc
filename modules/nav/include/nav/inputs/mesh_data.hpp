#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/file.hpp"

namespace com {
class Frame;
}

namespace nav {

// Reads the triangle primitives of GLB bytes: positions (three floats per vertex) and triangle
// indices (zero-based vertex numbers), appended per primitive in file order with each primitive's
// indices raised by the vertices before it. The bytes are untrusted: external URIs are refused,
// images are never decoded, and every accessor, view and index is checked against its buffer.
// Returns false with a reason in `error` (and both arrays empty) for a file that fails.
bool read_glb_triangles(const std::uint8_t* bytes, std::size_t size, std::vector<float>& vertices,
                        std::vector<std::int32_t>& indices, std::string& error);

// One named triangle mesh in world coordinates (z up).
class MeshDataFile : public com::File {
public:
    explicit MeshDataFile(std::string name);
    ~MeshDataFile() noexcept(false) override;

    std::vector<float>& vertices() { return vertices_; }
    const std::vector<float>& vertices() const { return vertices_; }
    std::vector<std::int32_t>& indices() { return indices_; }
    const std::vector<std::int32_t>& indices() const { return indices_; }

    void set_data(std::vector<float> vertices, std::vector<std::int32_t> indices);

    // Replaces the contents with the triangles of the GLB file that the resource loader reads at
    // `path` (folder names below the data root, the file name last), then moves each vertex by the
    // frame's transform when a frame is given. A file the loader cannot deliver leaves the mesh
    // empty without a message; a file that fails to parse is reported as by load_glb_bytes.
    void load_glb(const std::vector<std::string>& path, const com::Frame* frame);

    // Replaces the contents with the triangles of GLB bytes, each vertex then moved by the frame's
    // transform when a frame is given. A file that fails prints
    // "[nav] MeshDataFile::load_glb: <reason>" and leaves the mesh empty. Returns whether it loaded.
    bool load_glb_bytes(const std::vector<std::uint8_t>& bytes, const com::Frame* frame);

private:
    std::vector<float> vertices_;
    std::vector<std::int32_t> indices_;
};

} // namespace nav

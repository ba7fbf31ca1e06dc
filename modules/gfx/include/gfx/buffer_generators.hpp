#pragma once

// The library that builds meshes from a few shape parameters: flat and round solids, their
// wireframes, guide lines, meshes from given triangles and laid-out text. Every mesh is a buffer
// of the buffer system, found again by name and path below "buffers"; nothing is compiled here.
//
// Flat shapes lie in z = 0 facing +z; round shapes have their axis on z and their centre at the
// origin; triangles run counter-clockwise seen from outside.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "com/library.hpp"
#include "gfx/buffer.hpp"

namespace gfx {

class FontProps;
struct CursorProps;

class BufferGenerators : public com::Library {
public:
    using Path = std::vector<std::string>;

    static std::string item_name();
    // Where insert_empty puts its buffer, and the folder of every text buffer.
    static const Path& empty_path();
    static const Path& text_path();

    BufferGenerators();
    ~BufferGenerators() noexcept(false) override;

    void initialize() override;
    void release() override;
    void register_functions() override;

    // Empty buffers.
    Buffer* insert_empty();
    Buffer* insert_empty_triangle(const std::string& name, const Path& path);

    // Flat shapes. The variable forms take the extents towards +x/+y and towards -x/-y, both
    // as distances from the origin.
    Buffer* insert_procedural_rectangle(glm::vec2 half_size, const std::string& name, const Path& path);
    Buffer* insert_procedural_rectangle_variable(glm::vec2 positive_extent, glm::vec2 negative_extent,
                                                 const std::string& name, const Path& path);
    Buffer* insert_procedural_rectangle_wireframe(glm::vec2 half_size, const std::string& name, const Path& path);
    Buffer* insert_procedural_rectangle_variable_wireframe(glm::vec2 positive_extent, glm::vec2 negative_extent,
                                                           const std::string& name, const Path& path);

    // Boxes; the skinned one follows bone 0 on its bottom side and bone 1 elsewhere.
    Buffer* insert_procedural_box_solid(glm::vec3 half_extents, const std::string& name, const Path& path);
    Buffer* insert_procedural_box_skinned(glm::vec3 half_extents, const std::string& name, const Path& path);
    Buffer* insert_procedural_box_wireframe(glm::vec3 half_extents, const std::string& name, const Path& path);

    // Spheres of 4 x resolution segments and 2 x resolution - 1 rings; the diamond is resolution 1.
    Buffer* insert_procedural_sphere_solid(float radius, std::uint8_t resolution, const std::string& name,
                                           const Path& path);
    Buffer* insert_procedural_sphere_wireframe(float radius, std::uint8_t resolution, const std::string& name,
                                               const Path& path);
    Buffer* insert_procedural_diamond_solid(float radius, const std::string& name, const Path& path);
    Buffer* insert_procedural_diamond_wireframe(float radius, const std::string& name, const Path& path);

    // Capsules of the given total height (at least twice the radius).
    Buffer* insert_procedural_capsule_solid(float radius, float height, std::uint8_t resolution,
                                            const std::string& name, const Path& path);
    Buffer* insert_procedural_capsule_wireframe(float radius, float height, std::uint8_t resolution,
                                                const std::string& name, const Path& path);

    // The solid cylinder takes half its height, the wireframe the whole height.
    Buffer* insert_procedural_cylinder_solid(float radius, float half_height, std::uint8_t segments,
                                             const std::string& name, const Path& path);
    Buffer* insert_procedural_cylinder_wireframe(float radius, float height, std::uint8_t segments,
                                                 const std::string& name, const Path& path);
    Buffer* insert_procedural_cone_solid(float radius, float height, std::uint8_t segments, const std::string& name,
                                         const Path& path);
    Buffer* insert_procedural_cone_wireframe(float radius, float height, std::uint8_t segments, const std::string& name,
                                             const Path& path);

    // Guide lines: the coloured axes of a basis, and the ground grid with its axes.
    Buffer* insert_procedural_basis(float scale, const std::string& name, const Path& path);
    Buffer* insert_procedural_grid(float half_size, const std::string& name, const Path& path);

    // Flat-shaded triangles: each index triple gets three vertices of its own.
    Buffer* insert_explicit(const Buffer::Vec3s& positions, const Buffer::Indices& indices, const std::string& name,
                            const Path& path);

    // Textured quads of the printable bytes of a text, laid out from the font's glyph metrics
    // with the window's pixel size in metres, in the folder text_path(). The cursor moves along;
    // width is the line limit in pixels, colour is on the scale 0 to 255, an empty name is the text.
    Buffer* create_text_buffer(const std::string& text, const FontProps& font, CursorProps& cursor, std::uint64_t width,
                               const std::string& name, glm::vec3 colour, bool wrap);
};

} // namespace gfx

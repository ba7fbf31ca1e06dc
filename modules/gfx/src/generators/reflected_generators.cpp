// The generators that scripts and network peers call by name, in their fixed order.

#include "gfx/buffer_generators.hpp"

#include <string>
#include <unordered_map>

#include "com/reflection/bind.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/font_props.hpp"

namespace gfx {

namespace {

using Path = BufferGenerators::Path;
using Members = std::unordered_map<std::string, com::Reflection::ValuePtr>;

// A reflected resolution is an INT cut to its low 8 bits (260 is 4, 256 is 0).
std::uint8_t resolution_of(std::int32_t value) { return static_cast<std::uint8_t>(value); }

// Upcasts the result, so that the lambdas below return the general item type to bind instead of
// Buffer*.
com::ContextItem* item(Buffer* buffer) { return buffer; }

// Reads one float from the reflected cursor. A member that is absent and one that value_cast does
// not accept as a FLOAT end in the same TypeError, which names the member.
float cursor_member(const Members& cursor, const std::string& member)
{
    // Uses find rather than operator[], which would need a mutable map and would insert an empty
    // entry for a missing name.
    const auto found = cursor.find(member);
    auto* value =
        found == cursor.end() ? nullptr : com::Reflection::value_cast<com::Reflection::ValueFLOAT>(found->second);
    if (!value)
        throw com::Reflection::TypeError("cursor_props object doesn't contain float " + member + ".");
    return value->value;
}

// Checks the font and the cursor members before anything is made; the moved cursor is not
// handed back.
Buffer* create_text_buffer_reflected(BufferGenerators& generators, const std::string& text, com::ContextItem* font_item,
                                     const Members& cursor_members, std::int32_t width, const std::string& name,
                                     const glm::vec3& colour, bool wrap)
{
    // The cast gives null for a null item as well as for one of another type, so both are refused
    // by the same test.
    const auto* font = dynamic_cast<const FontProps*>(font_item);
    if (!font)
        throw com::Reflection::TypeError("Passed parameter is not a FontProps.");
    // A local cursor, filled from the caller's members; the map itself is const and keeps its
    // values.
    CursorProps cursor;
    // Read in this order, so with several members missing the error names the first of them,
    // cursorX before prevCursorX before cursorY.
    cursor.cursorX = cursor_member(cursor_members, "cursorX");
    cursor.prevCursorX = cursor_member(cursor_members, "prevCursorX");
    cursor.cursorY = cursor_member(cursor_members, "cursorY");
    // Sign-extended, then unsigned: a negative width does not limit the line.
    const auto limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(width));
    // A width of 80 is passed on as 80, while -1 arrives as 18446744073709551615, the largest
    // unsigned 64-bit value.
    return generators.create_text_buffer(text, *font, cursor, limit, name, colour, wrap);
}

} // namespace

// Wraps each generator in a lambda whose parameters are the types a caller passes, then registers
// it under its string name. The lambdas capture this, so the registered functions must not be
// called once the library object is gone. The strings are what callers use: renaming a method
// leaves them working, changing a string does not.
void BufferGenerators::register_functions()
{
    using com::Reflection::bind;
    // The base class registers first, which puts its functions ahead of the generators in the
    // order; moving this call would shift them.
    com::Library::register_functions();
    register_function(bind("insert_empty", [this]() { return item(insert_empty()); }));
    register_function(bind("insert_empty_triangle", [this](const std::string& name, const Path& path) {
        return item(insert_empty_triangle(name, path));
    }));
    // Callers pass nothing: the scale, name and path are fixed here, so a basis of another size
    // can only be made from C++.
    register_function(bind("insert_procedural_basis",
                           [this]() { return item(insert_procedural_basis(1.0f, "basis", {"procedural"})); }));
    // Fixed like the basis. A half size of 50 gives a grid 100 units wide, with lines at each
    // whole unit from 1 to 50 on both sides of the axes.
    register_function(bind("insert_procedural_grid",
                           [this]() { return item(insert_procedural_grid(50.0f, "grid", {"procedural"})); }));
    register_function(bind("insert_procedural_rectangle",
                           [this](const glm::vec2& half_size, const std::string& name, const Path& path) {
                               return item(insert_procedural_rectangle(half_size, name, path));
                           }));
    // The extents keep the method's order, positive before negative; as both are vec2, a swap here
    // would go unnoticed by the compiler.
    register_function(
        bind("insert_procedural_rectangle_variable",
             [this](const glm::vec2& positive, const glm::vec2& negative, const std::string& name, const Path& path) {
                 return item(insert_procedural_rectangle_variable(positive, negative, name, path));
             }));
    // A caller who wants a centred outline passes the same extent twice.
    register_function(
        bind("insert_procedural_rectangle_variable_wireframe",
             [this](const glm::vec2& positive, const glm::vec2& negative, const std::string& name, const Path& path) {
                 return item(insert_procedural_rectangle_variable_wireframe(positive, negative, name, path));
             }));
    // Half extents, not edge lengths: (1, 1, 1) makes a box with edges of length 2.
    register_function(bind("insert_procedural_box_solid",
                           [this](const glm::vec3& half_extents, const std::string& name, const Path& path) {
                               return item(insert_procedural_box_solid(half_extents, name, path));
                           }));
    register_function(bind("insert_procedural_box_wireframe",
                           [this](const glm::vec3& half_extents, const std::string& name, const Path& path) {
                               return item(insert_procedural_box_wireframe(half_extents, name, path));
                           }));
    // The resolution comes in as a 32-bit INT and is narrowed before the call, so the generator
    // sees only the low 8 bits and cannot tell 260 from 4.
    register_function(bind("insert_procedural_sphere_solid",
                           [this](float radius, std::int32_t resolution, const std::string& name, const Path& path) {
                               return item(
                                   insert_procedural_sphere_solid(radius, resolution_of(resolution), name, path));
                           }));
    register_function(bind("insert_procedural_sphere_wireframe",
                           [this](float radius, std::int32_t resolution, const std::string& name, const Path& path) {
                               return item(
                                   insert_procedural_sphere_wireframe(radius, resolution_of(resolution), name, path));
                           }));
    // The diamonds take no resolution, so nothing is narrowed here.
    register_function(
        bind("insert_procedural_diamond_solid", [this](float radius, const std::string& name, const Path& path) {
            return item(insert_procedural_diamond_solid(radius, name, path));
        }));
    register_function(
        bind("insert_procedural_diamond_wireframe", [this](float radius, const std::string& name, const Path& path) {
            return item(insert_procedural_diamond_wireframe(radius, name, path));
        }));
    // check_capsule tests the narrowed value: 256 arrives as 0 and breaks its assumption of a
    // nonzero resolution, while 257 arrives as 1 and meets it. The height is the total one, caps
    // included, so it must be at least twice the radius.
    register_function(
        bind("insert_procedural_capsule_solid",
             [this](float radius, float height, std::int32_t resolution, const std::string& name, const Path& path) {
                 return item(insert_procedural_capsule_solid(radius, height, resolution_of(resolution), name, path));
             }));
    // The wireframe also assumes a resolution below 64, again after narrowing: 100 breaks that
    // assumption, but 300 arrives as 44 and meets it.
    register_function(bind(
        "insert_procedural_capsule_wireframe",
        [this](float radius, float height, std::int32_t resolution, const std::string& name, const Path& path) {
            return item(insert_procedural_capsule_wireframe(radius, height, resolution_of(resolution), name, path));
        }));
    // The font comes in as a plain context item and the cursor as a map of members; the helper
    // turns them into FontProps and CursorProps, or throws a TypeError before a buffer is made.
    register_function(bind("create_text_buffer",
                           [this](const std::string& text, com::ContextItem* font, const Members& cursor,
                                  std::int32_t width, const std::string& name, const glm::vec3& colour, bool wrap) {
                               return item(
                                   create_text_buffer_reflected(*this, text, font, cursor, width, name, colour, wrap));
                           }));
}

} // namespace gfx

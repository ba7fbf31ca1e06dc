#pragma once

// The library through which buffers are created, found, erased and bound. Every buffer lies at
// least one folder below "buffers"; "active_buffer.link" in "buffers" names the bound one.

#include <string>
#include <vector>

#include "com/library.hpp"
#include "gfx/buffer.hpp"

namespace com {
class Folder;
class Link;
} // namespace com

namespace gfx {

class BufferSystem : public com::Library {
public:
    static std::string item_name();

    BufferSystem();
    ~BufferSystem() noexcept(false) override;

    void initialize() override;
    void release() override;

    // The buffer of that name in the folder reached from "buffers" by the path, which must lead
    // strictly below "buffers": an existing buffer of the same type is returned unchanged, a new
    // one is made last in its folder. The whole path is checked before any folder is created,
    // so a refused path leaves the tree as it was.
    Buffer* insert_buffer(const std::string& name, Buffer::PrimitiveType primitive_type,
                          const std::vector<std::string>& path);
    void erase_buffer(Buffer* buffer);

    // Compiles when needed, binds the vertex array and records the buffer as active. Nothing
    // happens when it is active, compiled and its vertex array is still the bound one.
    void set_active_buffer(Buffer* buffer);
    Buffer* get_active_buffer() const;
    com::Folder* get_buffers_folder() const noexcept { return buffers; }

private:
    com::Folder* buffers = nullptr;
    com::Link* active_buffer = nullptr;
};

} // namespace gfx

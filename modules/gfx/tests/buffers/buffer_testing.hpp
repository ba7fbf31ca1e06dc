#pragma once

// Helpers of the buffer suite: a subscriber that counts what it hears, scratch buffers below
// "buffers", and GL queries.

#include <cstdint>
#include <string>
#include <vector>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "osi/gl.hpp"

namespace buffer_testing {

// Counts content and target changes while it is subscribed; unsubscribes itself when it goes.
class Listener : public com::File {
public:
    Listener() : com::File("listener") {}
    ~Listener() noexcept(false) override
    {
        if (file_)
            file_->unregister_on_content_changed(this);
        if (link_)
            link_->unregister_on_target_changed(this);
    }
    void watch(com::File* file)
    {
        file_ = file;
        file->register_on_content_changed(this);
    }
    void watch(com::Link* link)
    {
        link_ = link;
        link->register_on_target_changed(this);
    }
    void on_content_changed(com::File*) override { ++content_changes; }
    void on_target_changed(com::Link*) override { ++target_changes; }
    com::ContextItem* clone() override { return nullptr; }

    int content_changes = 0;
    int target_changes = 0;

private:
    com::File* file_ = nullptr;
    com::Link* link_ = nullptr;
};

// Every test puts its buffers in its own folder below "buffers" and erases it at the end.
struct ScratchBuffers {
    explicit ScratchBuffers(std::string folder = "test") : folder_name(std::move(folder)) {}
    ~ScratchBuffers() { gfx::buffer_system()->get_buffers_folder()->erase(folder_name); }

    gfx::Buffer* make(const std::string& name, gfx::Buffer::PrimitiveType type = gfx::Buffer::TRIANGLES)
    {
        return gfx::buffer_system()->insert_buffer(name, type, {folder_name});
    }

    std::string folder_name;
};

inline std::vector<glm::vec3> points(std::size_t count)
{
    std::vector<glm::vec3> result;
    for (std::size_t i = 0; i < count; ++i)
        result.emplace_back(float(i), float(i % 3), 0.0f);
    return result;
}

inline GLint integer(GLenum what)
{
    GLint value = 0;
    osi::gl_call(glGetIntegerv, what, &value);
    return value;
}

inline GLint buffer_size(std::uint32_t name)
{
    GLint size = 0;
    osi::gl_call(glBindBuffer, GL_COPY_READ_BUFFER, name);
    osi::gl_call(glGetBufferParameteriv, GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    osi::gl_call(glBindBuffer, GL_COPY_READ_BUFFER, 0u);
    return size;
}

// Live GL names among the first few hundred: a leak of any compile shows as a changed count.
inline int live_gl_names()
{
    int live = 0;
    for (GLuint name = 1; name < 512; ++name)
        live += (osi::gl_call(glIsBuffer, name) ? 1 : 0) + (osi::gl_call(glIsVertexArray, name) ? 1 : 0);
    return live;
}

} // namespace buffer_testing

#pragma once

// The gfx module: boot, shutdown and the index through which every module reaches the gfx
// libraries.

namespace com {
class Folder;
}

namespace gfx {

class BufferSystem;
class BufferGenerators;
class BackgroundSystem;
class ViewportSystem;
class CameraSystem;
class ObjectSystem;
class LightSystem;

// Non-owning pointers to the libraries of "gfx", in a fixed order; the items belong to the
// folder. Later libraries take their places here as they are built.
struct Index {
    com::Folder* gfx = nullptr;
    BackgroundSystem* background_system = nullptr;
    ViewportSystem* viewport_system = nullptr;
    CameraSystem* camera_system = nullptr;
    BufferSystem* buffer_system = nullptr;
    BufferGenerators* buffer_generators = nullptr;
    ObjectSystem* object_system = nullptr;
    LightSystem* light_system = nullptr;
};

// Creates "gfx" under the root with the module's libraries, in boot order, then builds the index.
void boot(com::Folder* root);
// Erases the libraries in shutdown order, then "gfx" with what is left in it, and clears the
// index and the GL state shared by all buffers.
void shutdown(com::Folder* root);

// Built from "gfx" at the first call after a boot; each boot builds it anew and the shutdown
// clears it. Building fails an assumption when a library is missing or of another type (the
// next call tries again), so an accessor called after the shutdown fails too.
Index& index();

BackgroundSystem* background_system();
ViewportSystem* viewport_system();
CameraSystem* camera_system();
BufferSystem* buffer_system();
BufferGenerators* buffer_generators();
ObjectSystem* object_system();
LightSystem* light_system();

} // namespace gfx

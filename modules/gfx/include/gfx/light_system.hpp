#pragma once

// Owns every light below "lights". A light folder, strictly below "lights", holds in this order
// "shadow_casters" (links to the render objects the light shadows), "frame.link" (the frame that
// places the light) and "light". A light folder is made whole or not at all.

#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "com/system.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace gfx {

class Light;

class LightSystem : public com::System {
public:
    static std::string item_name() { return "light_system.lib"; }
    static inline const std::string folder_name = "lights";
    static inline const std::string shadow_casters_name = "shadow_casters";

    LightSystem();
    ~LightSystem() noexcept(false) override;

    // A new light folder at `path` holding a T built from the colour's first three components.
    // Refused before any change: a path that is not strictly below "lights" and a folder that
    // already holds one of the three names.
    template <typename T>
    com::Folder* insert_light(const std::vector<std::string>& path, com::Frame* frame, const glm::vec4& color)
    {
        return insert_light(path, frame, std::make_unique<T>(glm::vec3(color)));
    }
    com::Folder* insert_light(const std::vector<std::string>& path, com::Frame* frame, std::unique_ptr<Light> light);
    // Erases the three children, then the folder and its ancestors as they become empty.
    void erase_light(com::Folder* light_folder);

    // These three do not check where the folder lies.
    Light* get_light_props(com::Folder* folder) const;
    com::Frame* get_frame(com::Folder* light_folder) const;
    com::Folder* get_shadow_casters(com::Folder* folder) const;

    // Render objects below the object system's "objects", each linked at most once.
    void insert_shadow_caster(com::Folder* light_folder, com::Folder* object);
    void erase_shadow_caster(com::Folder* light_folder, com::Folder* object);
    bool has_shadow_caster(com::Folder* light_folder, com::Folder* object) const;

    com::Folder* get_lights_folder() const { return folder(); }

    com::ContextItem* clone() override;
    void register_functions() override;

private:
    com::Folder* checked_light_folder(const std::vector<std::string>& path) const;
    // The shadow-casters folder of a light and object that pass the common checks.
    com::Folder* checked_shadow_casters(com::Folder* light_folder, com::Folder* object) const;
    // The link of "shadow_casters" that targets the object, or null.
    static com::ContextItem* caster_link(const com::Folder& shadow_casters, const com::Folder& object);
};

} // namespace gfx

#pragma once

// The folder that holds the fonts the user interface has loaded: one description per font name
// and size, read on first request, and on first use a text material over its atlas. Elements
// that ask for a font before its description is read are called back once it is; they are held
// weakly, so one destroyed meanwhile is simply skipped.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/item_ref.hpp"

namespace gfx {

class FontProps;
class Material;
class UiElement;

class FontLoader : public com::Folder {
public:
    static std::string item_name() { return "font_loader"; }
    static inline const std::string shaders_folder = "text_shaders";
    static inline const std::string materials_folder = "font_materials";

    FontLoader();
    ~FontLoader() noexcept(false) override;

    com::ContextItem* clone() override;
    void on_content_changed(com::File* file) override;

    // Finds or starts the description; the element hears of it now when it is read already,
    // else when it is.
    FontProps* request_font(UiElement* element, const std::string& font_name, std::uint64_t size);
    // The description must exist.
    bool is_font_loaded(const std::string& font_name, std::uint64_t size) const;
    void notify_font_loaded(const std::string& font_item_name);
    FontProps* get_font_props(const std::string& font_name, std::uint64_t size) const;
    Material* get_font_material(const std::string& font_name, std::uint64_t size);
    Material* create_font_material(const std::string& font_name, std::uint64_t size);

    // Item names of the atlas image and of the shader and material made over it.
    static std::string atlas_file_name(const std::string& font_item_name);

private:
    std::map<std::string, std::vector<com::ItemRef>> waiting;
};

} // namespace gfx

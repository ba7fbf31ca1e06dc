#pragma once

// The two components every element carries: its interaction state and its layout transform
// (the anchor that places it and the on-screen box the dispatch hit-tests).

#include <cstdint>
#include <string>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/math_file.hpp"
#include "gfx/ui/elements/own_item.hpp"
#include "math/bounding_volume.hpp"

namespace gfx {

class State : public com::File {
public:
    enum Value : std::int32_t { CLEARED = 0, ENABLED = 1, HOVERED = 2, PRESSED = 3 };
    static inline const std::string default_name = "state";

    State();
    ~State() noexcept(false) override;

    std::int32_t get_value() const noexcept { return value; }
    // Subscribers hear only of a value that differs from the stored one.
    void set_value(std::int32_t new_value);

    // Set without notification: nobody watches a state that is entering or leaving.
    void initialize() override;
    void release() override;
    com::ContextItem* clone() override { return nullptr; }

private:
    std::int32_t value = CLEARED;
};

// Insets of an element's region from its container's sides, as fractions of the container.
class Anchor : public com::File {
public:
    static inline const std::string default_name = "Anchor";

    Anchor(float bottom, float left, float top, float right);
    ~Anchor() noexcept(false) override;

    // Each inset clamped to [0, 1]; the anchor becomes active and its subscribers hear of it.
    void set(float bottom_inset, float left_inset, float top_inset, float right_inset);
    com::ContextItem* clone() override { return nullptr; }

    float bottom;
    float left;
    float top;
    float right;
    bool active = false;
};

class Transform : public com::Folder {
public:
    using AabbFile = com::MathFile<AABB>;
    static inline const std::string default_name = "transform";
    static inline const std::string aabb_name = "aabb";

    Transform();
    ~Transform() noexcept(false) override;

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override { return nullptr; }

    Anchor* get_anchor() const;
    // The element's box on screen, in window normalised device coordinates.
    const AABB& get_aabb() const;
    void set_aabb(const AABB& box);

private:
    detail::OwnItem<Anchor> own_anchor{Anchor::default_name};
    detail::OwnItem<AabbFile> own_aabb{aabb_name};
};

} // namespace gfx

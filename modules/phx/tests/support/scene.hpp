#pragma once
// A small tree for collision tests: every collider gets a folder of its own with its frame.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "phx/coll/colliders.hpp"

namespace phx_test {

class Scene {
public:
    Scene() : root_(std::make_unique<com::Folder>("root")) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Erasing releases every item before it goes, as the tree's owner does.
    ~Scene() noexcept(false)
    {
        std::vector<std::string> names;
        for (const auto& item : root_->items())
            names.push_back(item->name());
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            root_->erase(*it);
    }

    com::Folder* root() const { return root_.get(); }

    /// A collider of type C placed at p with rotation q, in a new folder below `parent` (the
    /// scene's root when null).
    template <typename C, typename... Args>
    C* add(const glm::vec3& p, const glm::quat& q, Args&&... args)
    {
        return add_in<C>(root_.get(), p, q, std::forward<Args>(args)...);
    }

    template <typename C, typename... Args>
    C* add_in(com::Folder* parent, const glm::vec3& p, const glm::quat& q, Args&&... args)
    {
        auto* folder = parent->push_back<com::Folder>("body" + std::to_string(next_++));
        auto* frame = folder->push_back<com::Frame>();
        frame->set_frame(frame3(p, q));
        return folder->push_back<C>(std::forward<Args>(args)...);
    }

    static void place(phx::coll::Collider* c, const glm::vec3& p, const glm::quat& q)
    {
        c->frame()->set_frame(frame3(p, q));
    }

private:
    std::unique_ptr<com::Folder> root_;
    int next_ = 0;
};

inline const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);

inline glm::quat about(const glm::vec3& axis, float degrees)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

/// Seeded random placements, so that failures repeat.
class Random {
public:
    explicit Random(unsigned seed) : engine_(seed) {}

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    glm::vec3 vec(float lo, float hi) { return glm::vec3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
    glm::quat rotation()
    {
        glm::quat q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        while (glm::dot(q, q) < 1e-2f)
            q = glm::quat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        return glm::normalize(q);
    }

private:
    std::mt19937 engine_;
};

} // namespace phx_test

#pragma once

// What a collision query reports for one collider pair: its contacts and, for closest-feature
// trackers, the closest features found.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "utils/assumptions.hpp"

namespace geometry {
class Feature;
}

namespace phx::coll {

class Collider;

// Id of a solver row that has not been made yet.
inline constexpr std::uint64_t no_constraint = std::numeric_limits<std::uint64_t>::max();

struct Contact {
    // Set by the contact manifold once the contact has survived one of its updates.
    bool is_persistent = false;
    // Cleared by the manifold when the contact replaces a matching older one.
    bool is_new = true;
    Collider* collider_a = nullptr;
    Collider* collider_b = nullptr;
    // World space.
    glm::vec3 point_a{0.0f};
    glm::vec3 point_b{0.0f};
    // In each collider's frame.
    glm::vec3 local_point_a{0.0f};
    glm::vec3 local_point_b{0.0f};
    // Unit, from a towards b.
    glm::vec3 normal{0.0f};
    // Negative while the shapes overlap.
    float depth = 0.0f;
    std::uint64_t normal_constraint_id = no_constraint;
    std::uint64_t tangent1_constraint_id = no_constraint;
    std::uint64_t tangent2_constraint_id = no_constraint;

    glm::vec3 reversed_normal() const { return -normal; }
    void set_constraint_ids(std::uint64_t normal_id, std::uint64_t tangent1_id, std::uint64_t tangent2_id)
    {
        normal_constraint_id = normal_id;
        tangent1_constraint_id = tangent1_id;
        tangent2_constraint_id = tangent2_id;
    }
    // The same contact seen from the other collider.
    void swap()
    {
        std::swap(collider_a, collider_b);
        std::swap(point_a, point_b);
        std::swap(local_point_a, local_point_b);
        normal = -normal;
    }
};

struct CollisionInfo {
    Collider* collider_a = nullptr;
    Collider* collider_b = nullptr;
    std::vector<Contact> contacts;
    std::pair<geometry::Feature*, geometry::Feature*> features{nullptr, nullptr};

    CollisionInfo() = default;
    CollisionInfo(Collider* a, Collider* b) : collider_a(a), collider_b(b) {}

    Contact& add_contact(const glm::vec3& point_a, const glm::vec3& point_b, const glm::vec3& local_point_a,
                         const glm::vec3& local_point_b, const glm::vec3& normal, float depth)
    {
        Contact& contact = contacts.emplace_back();
        contact.collider_a = collider_a;
        contact.collider_b = collider_b;
        contact.point_a = point_a;
        contact.point_b = point_b;
        contact.local_point_a = local_point_a;
        contact.local_point_b = local_point_b;
        contact.normal = normal;
        contact.depth = depth;
        return contact;
    }

    Contact& contact(int i)
    {
        ASSUMPTION(i >= 0 && static_cast<std::size_t>(i) < contacts.size());
        return contacts[static_cast<std::size_t>(i)];
    }
    const Contact& contact(int i) const { return const_cast<CollisionInfo*>(this)->contact(i); }

    // The same collision seen from the other collider.
    void swap()
    {
        std::swap(collider_a, collider_b);
        std::swap(features.first, features.second);
        for (Contact& c : contacts)
            c.swap();
    }
};

} // namespace phx::coll

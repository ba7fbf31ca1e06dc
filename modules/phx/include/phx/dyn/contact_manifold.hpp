#pragma once

// Up to four persistent contacts between one pair of bodies of a world, kept from step to step
// so that their solver rows warm-start. A contact's is_persistent flag marks a point that the
// last refresh has seen: the next refresh re-measures it unless collision detection rewrote it.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "phx/coll/collision_info.hpp"
#include "utils/storage.hpp"

namespace com {
class Folder;
}

namespace phx::dyn {

class ContactManifold : public utils::StoredItem {
public:
    static constexpr int capacity = 4;

    ContactManifold(com::Folder* world, std::pair<std::uint64_t, std::uint64_t> bodies) : world(world), bodies(bodies)
    {
    }

    int contact_count() const { return count; }
    coll::Contact& contact(std::size_t i) { return contacts.at(i); }
    const coll::Contact& contact(std::size_t i) const { return contacts.at(i); }

    // Merges a detection's contacts; one with a field that is not finite is never taken (it
    // would spread to every solver row it meets), so the points kept stay as they were.
    void update(const std::vector<coll::Contact>& fresh);
    void add_contact(const coll::Contact& c);
    void remove_contact(int i);
    // Whether a contact still touches, or nearly: a kept point that drifted apart by more than
    // touching_gap joins no island and wakes no one, though it lives on until it breaks.
    bool touches() const;
    static constexpr float touching_gap = 0.001f;
    // Re-measures the points not rewritten since the last refresh and drops those that broke;
    // true when the manifold is empty afterwards.
    bool refresh();

    com::Folder* world;
    std::pair<std::uint64_t, std::uint64_t> bodies;
    std::array<coll::Contact, capacity> contacts{};
    int count = 0;
    float breaking_threshold = 0.05f;

private:
    int replacement_index(const coll::Contact& c) const;
};

// Whether every point, normal and depth of the contact is finite.
bool is_finite(const coll::Contact& c);
// Whether a new point c takes the place of a stored point s.
bool matches(const coll::Contact& s, const coll::Contact& c);
// World points from the local ones; the normal stays.
void refresh_world_points(coll::Contact& c);
// Largest squared parallelogram area spanned by the four points, whatever their order.
float area4(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3);
int max_index4(float a, float b, float c, float d);

} // namespace phx::dyn

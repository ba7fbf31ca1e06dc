#pragma once

// Which pairs of the 32 collision layers may collide, with per-pair overrides for single
// collider pairs. The 528 cells hold the upper triangle of the symmetric layer table row by
// row, the diagonal included. An override goes when either of its colliders is erased.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/file.hpp"
#include "phx/coll/colliders_pair.hpp"
#include "phx/coll/detail/erase_watch.hpp"

namespace phx::coll {

class Collider;

class CollisionMatrix : public com::File {
public:
    static constexpr std::size_t cell_count = 32 * 33 / 2;

    CollisionMatrix();
    ~CollisionMatrix() noexcept(false) override;

    // Layer 0 collides with itself once the matrix is in the tree.
    void initialize() override;
    void release() override;
    void on_erase(com::ContextItem* item) override;
    // A copy keeps the cells; its overrides follow once the copy is placed (see below).
    com::ContextItem* clone() override;
    void initialize_clone() override;
    // Overrides of colliders inside the copied world name their copies, the others stay; the
    // copy in a world serves that world.
    void on_clone_integrated(com::ContextItem* source) override;

    static std::size_t matrix_index(std::uint64_t i, std::uint64_t j);

    void set_collision(std::uint64_t a, std::uint64_t b, bool value);
    // Stops at the first layer out of range; the cells before it are set.
    void set_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers, bool value);
    void set_all_collisions(std::uint64_t a, bool value);

    void enable_collision(std::uint64_t a, std::uint64_t b) { set_collision(a, b, true); }
    void enable_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers) { set_collision(a, layers, true); }
    void enable_collision(std::uint64_t a) { set_all_collisions(a, true); }
    void disable_collision(std::uint64_t a, std::uint64_t b) { set_collision(a, b, false); }
    void disable_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers)
    {
        set_collision(a, layers, false);
    }
    void disable_collision(std::uint64_t a) { set_all_collisions(a, false); }

    bool collides(std::uint64_t a, std::uint64_t b) const { return cells_[matrix_index(a, b)]; }
    // The pair's override when there is one, else the cell of the two layers.
    bool should_collide(const Collider* a, const Collider* b) const;

    void set_override(Collider* a, Collider* b, bool value);
    std::size_t erase_override(Collider* a, Collider* b);
    void clear_overrides();
    std::size_t override_count() const { return overrides_.size(); }

    // Rows 0 to n - 1 of the upper triangle to standard output, each cell in a field of 2.
    void print(std::size_t n) const;
    std::string rows(std::size_t n) const;

private:
    std::array<bool, cell_count> cells_{};
    std::unordered_map<CollidersPair, bool> overrides_;
    detail::EraseWatch watch_{this};
};

} // namespace phx::coll

/*
 * Decides whether two colliders may collide, from a symmetric table of layer pairs plus overrides
 * for single collider pairs, which win over the table. Each override counts both its colliders in
 * watch_, and on_erase uses that to drop the entries of a collider that goes away, so overrides_
 * and watch_ must change together. A clone takes the table at once, but its overrides only when it
 * is integrated, because their colliders are matched by path between the two folders.
 */
#include "phx/coll/collision_matrix.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/index.hpp"
#include "phx/names.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

CollisionMatrix::CollisionMatrix() : com::File(names::collision_matrix) {}

CollisionMatrix::~CollisionMatrix() noexcept(false) { watch_.release(); }

void CollisionMatrix::initialize()
{
    com::File::initialize();
    cells_[matrix_index(0, 0)] = true;
}

void CollisionMatrix::release()
{
    clear_overrides();
    com::File::release();
}

void CollisionMatrix::on_erase(com::ContextItem* item)
{
    if (!watch_.watches(item))
        return;
    for (auto it = overrides_.begin(); it != overrides_.end();) {
        if (static_cast<com::ContextItem*>(it->first.first) == item ||
            static_cast<com::ContextItem*>(it->first.second) == item)
            it = overrides_.erase(it);
        else
            ++it;
    }
    // Every override of the item is gone, and with them the partners' counts.
    watch_.release();
    // The remaining overrides are counted again from nothing: with pairs (a, b) and (b, c),
    // erasing a leaves one count each for b and c.
    for (const auto& [pair, value] : overrides_) {
        watch_.add(pair.first);
        watch_.add(pair.second);
    }
}

com::ContextItem* CollisionMatrix::clone()
{
    auto* copy = new CollisionMatrix();
    // Overrides are left out here, since they point at the source's colliders; on_clone_integrated
    // carries them over.
    copy->cells_ = cells_;
    return copy;
}

// Calls the base directly: initialize() of this class would set cell (0, 0) again and undo a
// copied false.
void CollisionMatrix::initialize_clone() { com::File::initialize(); }

namespace {

// The item at the source item's path below the source folder, found below the copy folder.
Collider* counterpart(Collider* collider, const com::Folder* source, com::Folder* copy)
{
    if (source == nullptr || copy == nullptr || !collider->is_under(source))
        return collider;
    // Null when the item found there is no Collider; the caller then skips the override.
    return dynamic_cast<Collider*>(copy->locate(collider->path(source)));
}

} // namespace

void CollisionMatrix::on_clone_integrated(com::ContextItem* source)
{
    auto* original = dynamic_cast<CollisionMatrix*>(source);
    if (original == nullptr)
        return;
    for (const auto& [pair, value] : original->overrides_) {
        Collider* a = counterpart(pair.first, original->folder(), folder());
        Collider* b = counterpart(pair.second, original->folder(), folder());
        if (a != nullptr && b != nullptr)
            set_override(a, b, value);
    }
    if (LayerSystem* layers = get_layer_system(); layers != nullptr && folder() != nullptr)
        layers->adopt_collision_matrix(folder(), this);
}

std::size_t CollisionMatrix::matrix_index(std::uint64_t i, std::uint64_t j)
{
    ASSUMPTION(i < layer_count);
    ASSUMPTION(j < layer_count);
    const std::uint64_t lo = i < j ? i : j;
    const std::uint64_t hi = i < j ? j : i;
    // Upper triangle stored row by row, so (a, b) and (b, a) share a cell. Row 0 takes 0 to 31,
    // (1, 1) follows at 31 - 0 + 1 = 32, and (3, 1) is read as (1, 3) and gives 34. The 31 ties
    // the formula to 32 layers.
    return static_cast<std::size_t>(31 * lo - lo * (lo - 1) / 2 + hi);
}

void CollisionMatrix::set_collision(std::uint64_t a, std::uint64_t b, bool value)
{
    ASSUMPTION(a < layer_count);
    ASSUMPTION(b < layer_count);
    cells_[matrix_index(a, b)] = value;
}

void CollisionMatrix::set_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers, bool value)
{
    ASSUMPTION(a < layer_count);
    for (std::uint64_t b : layers)
        cells_[matrix_index(a, b)] = value;
}

void CollisionMatrix::set_all_collisions(std::uint64_t a, bool value)
{
    for (std::uint64_t b = 0; b < layer_count; ++b)
        cells_[matrix_index(a, b)] = value;
}

bool CollisionMatrix::should_collide(const Collider* a, const Collider* b) const
{
    if (!overrides_.empty()) {
        auto it = overrides_.find(CollidersPair(const_cast<Collider*>(a), const_cast<Collider*>(b)));
        if (it != overrides_.end())
            return it->second;
    }
    return cells_[matrix_index(a->layer(), b->layer())];
}

void CollisionMatrix::set_override(Collider* a, Collider* b, bool value)
{
    const CollidersPair key(a, b);
    // Just a new pair is counted. Giving a known pair another value must not raise the counts,
    // because erase_override lowers them once.
    if (overrides_.insert_or_assign(key, value).second) {
        watch_.add(key.first);
        watch_.add(key.second);
    }
}

std::size_t CollisionMatrix::erase_override(Collider* a, Collider* b)
{
    const CollidersPair key(a, b);
    if (overrides_.erase(key) == 0)
        return 0;
    watch_.remove(key.first);
    watch_.remove(key.second);
    return 1;
}

void CollisionMatrix::clear_overrides()
{
    overrides_.clear();
    watch_.release();
}

std::string CollisionMatrix::rows(std::size_t n) const
{
    ASSUMPTION(n <= layer_count);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        // Row i starts at column i and is not indented: n = 2 with only (0, 0) set gives " 1 0"
        // and then " 0".
        for (std::size_t j = i; j < n; ++j)
            text += fmt::format("{:2}", cells_[matrix_index(i, j)] ? 1 : 0);
        text += '\n';
    }
    return text;
}

void CollisionMatrix::print(std::size_t n) const
{
    const std::string text = rows(n);
    std::fputs(text.c_str(), stdout);
}

} // namespace phx::coll

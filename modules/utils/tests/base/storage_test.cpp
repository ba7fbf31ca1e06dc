/*
 * Tests a container that gives each element a stable index while keeping the elements packed in an
 * array. The stored items take part: each records the index it has in each storage, keyed by the
 * storage's id, and the storage uses that record to find and remove it. Erasing moves the last
 * element into the gap, so positions change while indices do not, and released indices are handed
 * out again. The tests cover pointer and value elements, callbacks, and the records left on items
 * after removal.
 */
#include "utils/storage.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Item : utils::StoredItem {
    explicit Item(int v = 0) : value(v) {}
    int value;
};

using PointerStorage = utils::Storage<Item*>;

// Every live index finds an element whose recorded index is that index.
template <typename S>
void expect_consistent(const S& storage, const std::vector<std::uint64_t>& live)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(storage.size(), live.size());
    for (std::uint64_t index : live) {
        ASSERT_TRUE(storage.is_valid(index)) << index;
        EXPECT_EQ(storage.at(index)->item_index(storage.id()), index);
    }
}

TEST(Storage, HandsOutIndicesInOrderAndReusesTheLastReleasedFirst)
{
    // Declared before the storage so that it is destroyed after it: a storage removes its entries
    // from the items when it goes, so they must still exist.
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(std::make_unique<Item>(i));
    PointerStorage storage;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(storage.insert(items[i].get()), std::uint64_t(i));

    // Releasing 0 and then 2 makes 2 the next index handed out, then 0. Once both are used up,
    // numbering goes on at 4.
    storage.erase(0);
    storage.erase(2);
    EXPECT_FALSE(storage.is_valid(0));
    EXPECT_FALSE(storage.is_valid(2));
    expect_consistent(storage, {1, 3});

    EXPECT_EQ(storage.insert(items[4].get()), 2u);
    EXPECT_EQ(storage.insert(items[5].get()), 0u);
    expect_consistent(storage, {0, 1, 2, 3});
    EXPECT_EQ(storage.at(0), items[5].get());
    EXPECT_EQ(storage.at(2), items[4].get());
    EXPECT_EQ(storage.insert(items[0].get()), 4u);
}

TEST(Storage, RemovalMovesTheLastElementIntoTheGap)
{
    Item a(0), b(1), c(2), d(3);
    PointerStorage storage;
    for (Item* item : {&a, &b, &c})
        storage.insert(item);
    storage.erase(1);
    // c keeps index 2 but now sits at position 1.
    ASSERT_EQ(storage.elements(), (std::vector<Item*>{&a, &c}));
    EXPECT_EQ(storage.at(2), &c);
    EXPECT_FALSE(storage.contains(&b));
    EXPECT_EQ(b.storage_count(), 0u);

    // d takes over the released index 1 but sits at position 2, behind c, which shows that index
    // and position are independent.
    EXPECT_EQ(storage.insert(&d), 1u);
    EXPECT_EQ(storage.elements(), (std::vector<Item*>{&a, &c, &d}));
}

TEST(Storage, RemovingTheOnlyElementAndInvalidIndices)
{
    Item a;
    PointerStorage storage;
    storage.insert(&a);
    for (std::uint64_t invalid : {std::uint64_t(5), utils::no_index})
        storage.erase(invalid); // does nothing
    EXPECT_EQ(storage.size(), 1u);
    storage.erase(0);
    storage.erase(0); // released: nothing
    EXPECT_TRUE(storage.empty());
    EXPECT_FALSE(storage.is_valid(utils::no_index));
    EXPECT_EQ(storage.insert(&a), 0u);
}

TEST(Storage, TryGetLeavesTheOutputAloneForInvalidIndices)
{
    Item a, b;
    PointerStorage storage;
    storage.insert(&a);
    // Starts at an address other than the stored one, so an unwanted write by the failing call
    // would show.
    Item* out = &b;
    EXPECT_FALSE(storage.try_get(1, out));
    EXPECT_EQ(out, &b);
    EXPECT_TRUE(storage.try_get(0, out));
    EXPECT_EQ(out, &a);
}

TEST(Storage, ItemInTwoStorages)
{
    Item a, b;
    PointerStorage first, second;
    // b goes in first so that a gets different indices in the two storages, 1 and 0, and a mix-up
    // of the ids would be noticed.
    first.insert(&b);
    first.insert(&a);
    second.insert(&a);
    EXPECT_EQ(a.item_index(first.id()), 1u);
    EXPECT_EQ(a.item_index(second.id()), 0u);
    // Without an id the item must have a single entry to answer from. Two make the call fail;
    // after the removal from first it returns the one left.
    EXPECT_THROW(a.item_index(), assumption_failure);

    first.erase_item(&a);
    EXPECT_FALSE(first.contains(&a));
    EXPECT_TRUE(second.contains(&a));
    EXPECT_EQ(a.item_index(), 0u);
    EXPECT_EQ(a.item_index(first.id()), utils::no_index);
    first.erase_item(&a); // not there: nothing
    EXPECT_EQ(first.size(), 1u);
    second.erase_item(&a);
}

TEST(Storage, ChecksOfTheStoredItem)
{
    Item a;
    PointerStorage storage;
    storage.insert(&a);
    EXPECT_THROW(storage.insert(&a), assumption_failure);
    EXPECT_EQ(storage.size(), 1u);
    EXPECT_THROW(a.item_index(utils::no_index), assumption_failure);
    // An id under which the item has no entry: removal must fail instead of being ignored.
    EXPECT_THROW(a._on_removed(storage.id() + 1), assumption_failure);
    try {
        // The item already has an entry for this storage, so a second one is refused even with a
        // different index.
        a._on_stored(storage.id(), 3);
        FAIL();
    } catch (const assumption_failure& failure) {
        std::string text = failure.what();
        EXPECT_NE(text.find("utils/storage.hpp["), std::string::npos) << text;
        EXPECT_NE(text.find("{utils::StoredItem::_on_stored::<lambda_1>::operator ()} : Assumption failure."),
                  std::string::npos)
            << text;
    }
    storage.erase(0);
}

TEST(Storage, ContainsOnlyTheElementStoredUnderItsIndex)
{
    Item a, b;
    PointerStorage storage;
    EXPECT_FALSE(storage.contains(&a));
    storage.insert(&a);
    // b claims a's index in this storage but is not the element stored there.
    b._on_stored(storage.id(), 0);
    // The recorded index alone is not enough: contains also compares the element found there.
    // Otherwise erase_item(&b) would remove a.
    EXPECT_FALSE(storage.contains(&b));
    storage.erase_item(&b);
    EXPECT_TRUE(storage.contains(&a));
    b._on_removed(storage.id());
    storage.erase(0);
    EXPECT_FALSE(storage.contains(&a));
}

TEST(Storage, CallbacksAndClear)
{
    Item a(1), b(2), c(3);
    std::vector<int> inserted, removed;
    struct Counting : PointerStorage {
        using PointerStorage::PointerStorage;
        void on_changed() override { ++changes; }
        int changes = 0;
    };
    Counting storage(
        utils::no_index,
        [&](utils::IStorage* s, Item*& item) {
            // The insert callback runs when the element is already findable in the storage.
            EXPECT_TRUE(static_cast<Counting*>(s)->contains(item));
            inserted.push_back(item->value);
        },
        [&](utils::IStorage*, Item*& item) { removed.push_back(item->value); });
    storage.insert(&a);
    // insert_impl stores the element and runs the callback but does not call on_changed, so three
    // insertions give two changes.
    storage.insert_impl(&b);
    storage.insert(&c);
    EXPECT_EQ(storage.changes, 2);
    storage.erase(0); // erase does not announce
    EXPECT_EQ(storage.changes, 2);
    storage.clear();
    EXPECT_EQ(storage.changes, 3);
    storage.clear(); // empty: neither callback nor announcement
    EXPECT_EQ(storage.changes, 3);
    EXPECT_EQ(inserted, (std::vector<int>{1, 2, 3}));
    // Erasing index 0 moves c to the front, leaving {c, b}, so clear reports 3 before 2.
    EXPECT_EQ(removed, (std::vector<int>{1, 3, 2}));
    for (Item* item : {&a, &b, &c})
        EXPECT_EQ(item->storage_count(), 0u);
    EXPECT_EQ(storage.insert(&b), 0u);
    storage.clear();
}

TEST(Storage, ThrowingRemoveCallbackStillRemoves)
{
    Item a, b;
    PointerStorage storage(utils::no_index, {}, [](utils::IStorage*, Item*&) { throw std::runtime_error("hook"); });
    storage.insert(&a);
    storage.insert(&b);
    // The exception of the callback reaches the caller, yet the removal is completed: the item's
    // entry is gone and b stays reachable under index 1.
    EXPECT_THROW(storage.erase(0), std::runtime_error);
    EXPECT_FALSE(storage.contains(&a));
    EXPECT_EQ(a.storage_count(), 0u);
    expect_consistent(storage, {1});
    // One element is left, so clear passes on its exception and still ends up empty. The
    // destructor then has no element to run the throwing callback for.
    EXPECT_THROW(storage.clear(), std::runtime_error);
    EXPECT_TRUE(storage.empty());
    EXPECT_EQ(b.storage_count(), 0u);
}

TEST(Storage, DestroyedStorageLeavesNoEntries)
{
    Item a;
    {
        PointerStorage storage;
        storage.insert(&a);
    }
    EXPECT_EQ(a.storage_count(), 0u);
}

TEST(Storage, ForEachRunsInArrayOrder)
{
    Item a(1), b(2), c(3);
    PointerStorage storage;
    for (Item* item : {&a, &b, &c})
        storage.insert(item);
    // The last element, c, takes the place of a, so the array is {c, b} and the visit yields 3, 2.
    storage.erase(0);
    std::vector<int> seen;
    storage.for_each([&](Item*& item) { seen.push_back(item->value); });
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    storage.clear();
}

// Elements held by value carry their entries through the copies of swap-with-last removal.
struct Manifold : utils::StoredItem {
    Manifold(int v = 0) : value(v) {}
    Manifold(const Manifold&) = default;
    Manifold& operator=(const Manifold&) = default;
    int value;
};

TEST(Storage, ValueElements)
{
    utils::Storage<Manifold> storage;
    Manifold local(7);
    for (int i = 0; i < 4; ++i)
        storage.insert(Manifold(i));
    // The storage keeps a copy and records the index on that copy.
    EXPECT_EQ(storage.insert(local), 4u);
    // The caller's element is not the stored one and records nothing.
    EXPECT_EQ(local.storage_count(), 0u);
    EXPECT_FALSE(storage.contains(local));
    EXPECT_TRUE(storage.contains(storage.at(4)));

    // The values start as 0, 1, 2, 3, 7. Erasing index 1 moves 7 into the gap, giving 0, 7, 2, 3;
    // erasing the first then moves 3 there, giving 3, 7, 2. Each copy must bring its recorded
    // index along.
    storage.erase(1);
    storage.erase_item(storage.at(0));
    for (std::uint64_t index : {2, 3, 4}) {
        ASSERT_TRUE(storage.is_valid(index));
        EXPECT_EQ(storage.at(index).item_index(storage.id()), index);
    }
    EXPECT_EQ(storage.at(2).value, 2);
    EXPECT_EQ(storage.at(4).value, 7);
    // A copy of a stored element still records its entry, so it cannot go in a second time.
    Manifold copy = storage.at(3);
    EXPECT_THROW(storage.insert(copy), assumption_failure);
    EXPECT_EQ(storage.size(), 3u);
    // Index 0 was released after index 1, so it is reused first.
    EXPECT_EQ(storage.insert(Manifold(9)), 0u);
}

TEST(Storage, ExplicitIdsAndAddressIds)
{
    PointerStorage own;
    PointerStorage fixed(42);
    // The default id is the address of the IStorage base, so the cast comes before the conversion
    // to an integer; another base of the object could lie at a different address.
    EXPECT_EQ(own.id(),
              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(static_cast<utils::IStorage*>(&own))));
    EXPECT_EQ(fixed.id(), 42u);
}

} // namespace

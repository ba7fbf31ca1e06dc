#pragma once

// A cache: a storage of item pointers that is also a file of the context tree, so it has a name
// in a folder and announces changes of its content to its content-changed subscribers.

#include <cstdint>
#include <string>
#include <utility>

#include "com/file.hpp"
#include "utils/storage.hpp"

namespace utils {

template <typename T>
class Cache : public Storage<T*>, public com::File {
public:
    using Callback = typename Storage<T*>::Callback;

    Cache(std::uint64_t id, std::string name, Callback on_insert = {}, Callback on_remove = {})
        : Storage<T*>(id, std::move(on_insert), std::move(on_remove)), com::File(std::move(name))
    {
    }

    void on_changed() override { notify_content_changed(); }

    // Never copied with its folder: its content belongs to the original's subtree.
    Cache* clone() override { return nullptr; }
};

} // namespace utils

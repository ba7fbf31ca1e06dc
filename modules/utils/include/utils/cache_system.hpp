#pragma once

// The library through which modules create file caches in the folders they name and erase them
// again. Its own folder "caches" stays empty: each cache lives where it is created, so it goes
// with that folder.

#include <string>
#include <utility>

#include "com/folder.hpp"
#include "com/system.hpp"
#include "utils/assumptions.hpp"
#include "utils/file_cache.hpp"

namespace utils {

class CacheSystem : public com::System {
public:
    static constexpr const char* item_name = "cache_system.lib";

    CacheSystem();
    ~CacheSystem() noexcept(false) override;

    // Creates the cache as the last child of `folder` (the name must be free there), with the
    // cache's address as its storage id, and makes it watch `watched_folder`.
    template <typename T>
    FileCache<T>* insert_file_cache(const std::string& name, com::Folder* folder, com::Folder* watched_folder,
                                    bool notify_item_changes, typename FileCache<T>::Predicate predicate = {},
                                    typename FileCache<T>::Callback on_insert = {},
                                    typename FileCache<T>::Callback on_remove = {},
                                    typename FileCache<T>::ItemChanged on_item_changed = {})
    {
        ASSUMPTION(folder != nullptr);
        // Checked before the cache is created, so a refused call leaves nothing behind.
        ASSUMPTION(watched_folder != nullptr);
        auto* cache =
            folder->push_back<FileCache<T>>(no_index, name, notify_item_changes, std::move(predicate),
                                            std::move(on_insert), std::move(on_remove), std::move(on_item_changed));
        cache->watch_folder(watched_folder);
        return cache;
    }

    // Erases the cache `name` of `folder`; nothing happens when the folder holds no cache of
    // that name (an item of another kind is left alone).
    void erase_file_cache(com::Folder* folder, const std::string& name);
};

} // namespace utils

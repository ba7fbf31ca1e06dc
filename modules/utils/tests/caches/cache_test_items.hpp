#pragma once

// Item kinds and helpers for the cache tests.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "utils/file_cache.hpp"
#include "utils/storage.hpp"

namespace cache_test {

// What the caches hold: a file that is also a stored item, with content that can change.
struct Body : com::File, utils::StoredItem {
    explicit Body(std::string name, int mass = 1) : com::File(std::move(name)), mass(mass) {}
    Body* clone() override { return new Body(name(), mass); }
    void set_mass(int value)
    {
        mass = value;
        notify_content_changed();
    }
    int mass;
};

// A file of another kind, which caches of Body pass over.
struct Note : com::File {
    explicit Note(std::string name) : com::File(std::move(name)) {}
};

// Counts the content changes of the file it listens to, and lets go when destroyed.
class Listener : public com::File {
public:
    explicit Listener(com::File* file) : com::File("listener"), file_(file)
    {
        file_->register_on_content_changed(this);
    }
    ~Listener() noexcept(false) override
    {
        if (file_)
            file_->unregister_on_content_changed(this);
    }
    void detach()
    {
        file_->unregister_on_content_changed(this);
        file_ = nullptr;
    }
    void on_content_changed(com::File*) override { ++changes; }
    int changes = 0;

private:
    com::File* file_;
};

using BodyCache = utils::FileCache<Body>;

inline std::vector<std::string> names(const utils::Storage<Body*>& cache)
{
    std::vector<std::string> result;
    for (Body* body : cache.elements())
        result.push_back(body->name());
    return result;
}

// A detached top folder that is emptied before it goes.
struct World {
    World() : folder(std::make_unique<com::Folder>("world")) {}
    ~World() { folder->clear(); }
    com::Folder* operator->() const { return folder.get(); }
    com::Folder* get() const { return folder.get(); }
    std::unique_ptr<com::Folder> folder;
};

} // namespace cache_test

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "lfs/updater.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "utils/assumptions.hpp"

namespace fs = std::filesystem;
using lfs::ResourceHandle;
using namespace com::Reflection;

namespace {

// Counts the content changes of the handles it watches.
struct Watcher : com::File {
    Watcher() : com::File("watcher") {}
    void on_content_changed(com::File* file) override { seen.push_back(file->name()); }
    std::vector<std::string> seen;
};

struct Loading : ::testing::Test {
    fs::path data_root = fs::temp_directory_path() / ("vorn_loader_test_" + std::to_string(::getpid()));
    com::Folder* root = nullptr;
    osi::Config config;
    lfs::Loader* loader = nullptr;

    void write(const fs::path& relative, const std::string& bytes)
    {
        fs::create_directories((data_root / relative).parent_path());
        std::ofstream(data_root / relative, std::ios::binary) << bytes;
    }

    void SetUp() override
    {
        fs::remove_all(data_root);
        write("a.txt", "alpha");
        write("b.txt", "bravo");
        write("c.txt", "charlie");
        write("empty.bin", "");
        write("deep/er/d.txt", "delta");
        fs::create_directories(data_root / "folder.png");
        root = new com::Folder("root");
        com::set_root(root);
        config.data_root = data_root;
        osi::boot(root, config);
        lfs::boot(root);
        loader = lfs::get_loader();
    }

    void TearDown() override
    {
        lfs::shutdown(root);
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
        fs::remove_all(data_root);
    }

    // Runs the updater until the handle leaves LOADING. The bound is generous: a loaded
    // machine may keep the worker waiting, and only a read that never comes should fail.
    void pump_until_loaded(ResourceHandle* handle)
    {
        auto* updater = static_cast<lfs::Updater*>(root->locate({"lfs", "updater.run"}));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (handle->state == ResourceHandle::LOADING && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            updater->next_round();
        }
    }
};

std::string text(const ResourceHandle* handle) { return std::string(handle->data.begin(), handle->data.end()); }

} // namespace

TEST_F(Loading, BootLayoutShutdownAndBootAgain)
{
    auto* lfs = root->find<com::Folder>("lfs");
    ASSERT_NE(lfs, nullptr);
    std::vector<std::string> names;
    for (auto* item : lfs->items())
        names.push_back(item->name());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "loader.lib", "updater.run"}));
    ASSERT_FALSE(osi::get_updaters()->empty());
    auto* link = dynamic_cast<com::Link*>(osi::get_updaters()->items().front());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->name(), "lfs_updater.run.link");
    EXPECT_EQ(link->target(), lfs->find("updater.run"));
    EXPECT_TRUE(loader->worker.joinable());
    EXPECT_EQ(text(loader->load_now({"a.txt"})), "alpha");

    lfs::shutdown(root);
    EXPECT_EQ(root->find("lfs"), nullptr);
    EXPECT_TRUE(osi::get_updaters()->empty());

    // Booted again, the module serves as the first time: a new loader, nothing kept of the old.
    lfs::boot(root);
    loader = lfs::get_loader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader, root->locate({"lfs", "loader.lib"}));
    EXPECT_EQ(lfs::get_data_folder()->find("a.txt"), nullptr);
    EXPECT_EQ(text(loader->load_now({"a.txt"})), "alpha");
    ResourceHandle* b = loader->load({"b.txt"}, false);
    pump_until_loaded(b);
    EXPECT_EQ(text(b), "bravo");
}

TEST_F(Loading, LoadNowReadsWholeFiles)
{
    ResourceHandle* a = loader->load_now({"a.txt"});
    EXPECT_EQ(a->state, ResourceHandle::LOADED);
    EXPECT_EQ(text(a), "alpha");
    EXPECT_EQ(a->folder(), lfs::get_data_folder());

    ResourceHandle* d = loader->load_now("d.txt", {"deep", "er"});
    EXPECT_EQ(text(d), "delta");
    EXPECT_EQ(d, lfs::get_data_folder()->locate({"deep", "er", "d.txt"}));

    ResourceHandle* empty = loader->load_now({"empty.bin"});
    EXPECT_EQ(empty->state, ResourceHandle::LOADED);
    EXPECT_TRUE(empty->data.empty());
    EXPECT_TRUE(empty->error_message.empty());

    // Already loaded: the same handle, without another read.
    EXPECT_EQ(loader->load_now({"a.txt"}), a);
    EXPECT_EQ(loader->load({"a.txt"}, false), a);
}

TEST_F(Loading, OnlyRegularFilesAreRead)
{
    // A pipe is not opened at all: opening one waits for a writer that never comes.
    ASSERT_EQ(::mkfifo((data_root / "pipe.bin").c_str(), 0600), 0);
    for (const char* name : {"folder.png", "pipe.bin"}) {
        ResourceHandle* handle = loader->load_now({name});
        EXPECT_EQ(handle->state, ResourceHandle::ERROR) << name;
        EXPECT_TRUE(handle->data.empty()) << name;
        EXPECT_TRUE(handle->error_message.starts_with("Cannot open file: ")) << handle->error_message;
    }
    // A handle in ERROR is not read again.
    ResourceHandle* folder = loader->load({"folder.png"}, true);
    EXPECT_EQ(folder, lfs::get_data_folder()->find("folder.png"));
    EXPECT_EQ(folder->state, ResourceHandle::ERROR);
    std::lock_guard lock(loader->mutex);
    EXPECT_TRUE(loader->requests.empty());
}

TEST_F(Loading, RefusedRequestsLeaveNothingBehind)
{
    const std::vector<std::vector<std::string>> paths = {
        {},
        {""},
        {"."},
        {".."},
        {"..", "a.txt"},
        {"x", "..", "a.txt"},
        {"/etc/passwd"},
        {"a/b.txt"},
        {"deep\\er", "d.txt"},
        {"C:", "a.txt"},
        {"C:a.txt"},
        {"nothing.txt"},
        {"new", "nothing.txt"},
    };
    for (const auto& path : paths) {
        EXPECT_THROW(loader->load(path, false), assumption_failure) << ::testing::PrintToString(path);
        EXPECT_THROW(loader->load_now(path), assumption_failure) << ::testing::PrintToString(path);
    }
    // Nothing was queued, no handle and no folder made.
    EXPECT_TRUE(lfs::get_data_folder()->empty());
    // Folders that existed before a refused request stay.
    loader->load_now("d.txt", {"deep", "er"});
    EXPECT_THROW(loader->load("nothing.txt", {"deep", "er", "more", "levels"}, false), assumption_failure);
    EXPECT_NE(lfs::get_data_folder()->locate({"deep", "er", "d.txt"}), nullptr);
    EXPECT_EQ(lfs::get_data_folder()->locate({"deep", "er", "more"}), nullptr);
    lfs::get_data_folder()->erase("deep");
    {
        std::lock_guard lock(loader->mutex);
        EXPECT_TRUE(loader->requests.empty());
    }
    // A name taken by something that is no handle.
    lfs::get_data_folder()->push_back<com::File>(std::string("taken.txt"));
    write("taken.txt", "x");
    EXPECT_THROW(loader->load({"taken.txt"}, false), assumption_failure);
}

// Links inside the data root are followed only while they stay inside it.
TEST_F(Loading, LinksOutOfTheDataRootAreRefused)
{
    fs::path outside = data_root.string() + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    fs::create_directory_symlink(outside, data_root / "etc");
    fs::create_symlink(outside / "secret.txt", data_root / "secret.txt");
    fs::create_directory_symlink("deep/er", data_root / "alias");
    fs::create_directory_symlink("..", data_root / "deep" / "up");
    fs::create_directory_symlink("../..", data_root / "deep" / "out");
    const std::vector<std::vector<std::string>> refused = {
        {"etc", "secret.txt"}, {"secret.txt"}, {"deep", "out", outside.filename().string(), "secret.txt"}};
    for (const auto& path : refused)
        EXPECT_THROW(loader->load_now(path), assumption_failure) << ::testing::PrintToString(path);
    EXPECT_THROW(loader->load_now({"etc", "passwd"}), assumption_failure);
    EXPECT_TRUE(lfs::get_data_folder()->empty());
    {
        std::lock_guard lock(loader->mutex);
        EXPECT_TRUE(loader->requests.empty());
    }
    // A link that resolves below the root still reads.
    ResourceHandle* handle = loader->load_now({"alias", "d.txt"});
    EXPECT_EQ(handle->state, ResourceHandle::LOADED);
    EXPECT_EQ(text(handle), "delta");
    EXPECT_EQ(text(loader->load_now({"deep", "up", "a.txt"})), "alpha");
    fs::remove_all(outside);
}

// The check at request time is not the last word: a file swapped for a link out of the root
// before the worker opens it is refused there, and nothing outside is read.
TEST_F(Loading, AFileSwappedForALinkOutAfterTheRequestIsRefused)
{
    const fs::path outside = data_root.string() + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    ResourceHandle* handle = nullptr;
    // The worker must not have taken the request before the swap; it polls every 10 ms, so
    // a few tries always catch it queued.
    for (int attempt = 0; attempt < 50 && !handle; ++attempt) {
        const std::string name = "swap" + std::to_string(attempt) + ".txt";
        write(name, "inside");
        ResourceHandle* candidate = loader->load({name}, false);
        std::lock_guard lock(loader->mutex);
        if (loader->requests.empty())
            continue;
        fs::remove(data_root / name);
        fs::create_symlink(outside / "secret.txt", data_root / name);
        handle = candidate;
    }
    ASSERT_NE(handle, nullptr);
    pump_until_loaded(handle);
    EXPECT_EQ(handle->state, ResourceHandle::ERROR);
    EXPECT_TRUE(handle->data.empty());
    EXPECT_TRUE(handle->error_message.starts_with("Cannot open file: '")) << handle->error_message;
    EXPECT_TRUE(handle->error_message.ends_with("': it leads out of the data root.")) << handle->error_message;
    fs::remove_all(outside);
}

// However many names a caller (or a script, through the reflected form) sends, the request is
// refused before one folder is made.
TEST_F(Loading, OverlongPathsAreRefusedUpFront)
{
    std::vector<std::string> path(100000, "n");
    path.back() = "a.txt";
    EXPECT_THROW(loader->load(path, false), assumption_failure);
    const Function& load = loader->functions().at("load");
    Arguments arguments = make_arguments(load, {make_value(path), make_value(false)});
    EXPECT_THROW(invoke(load, arguments), std::exception);
    EXPECT_TRUE(lfs::get_data_folder()->empty());
    // The bound itself: 256 names in all still load.
    std::vector<std::string> deepest(lfs::Loader::max_path_names - 1, "d");
    fs::path place = data_root;
    for (const std::string& name : deepest)
        place /= name;
    fs::create_directories(place);
    std::ofstream(place / "z.txt") << "zulu";
    EXPECT_EQ(text(loader->load_now("z.txt", deepest)), "zulu");
    deepest.push_back("d");
    EXPECT_THROW(loader->load("z.txt", deepest, false), assumption_failure);
}

TEST_F(Loading, UpdaterDeliversAndNotifiesOnce)
{
    Watcher* watcher = root->push_back<Watcher>();
    ResourceHandle* a = loader->load({"a.txt"}, false);
    ResourceHandle* b = loader->load("b.txt", {}, false);
    EXPECT_EQ(a->state, ResourceHandle::LOADING);
    a->register_on_content_changed(watcher);
    b->register_on_content_changed(watcher);
    // load_now of c takes only its own result; a and b stay for the updater.
    ResourceHandle* c = loader->load_now({"c.txt"});
    EXPECT_EQ(text(c), "charlie");
    pump_until_loaded(a);
    pump_until_loaded(b);
    EXPECT_EQ(text(a), "alpha");
    EXPECT_EQ(text(b), "bravo");
    EXPECT_EQ(watcher->seen, (std::vector<std::string>{"a.txt", "b.txt"}));
    // No further notifications.
    static_cast<lfs::Updater*>(root->locate({"lfs", "updater.run"}))->next_round();
    EXPECT_EQ(watcher->seen.size(), 2u);
    a->unregister_on_content_changed(watcher);
    b->unregister_on_content_changed(watcher);
    root->erase("watcher");
}

TEST_F(Loading, DiscardedHandleIsReadAgain)
{
    ResourceHandle* a = loader->load_now({"a.txt"});
    a->state = ResourceHandle::DISCARDED;
    write("a.txt", "again");
    EXPECT_EQ(loader->load({"a.txt"}, true), a);
    EXPECT_EQ(a->state, ResourceHandle::LOADING);
    EXPECT_TRUE(a->data.empty());
    loader->wait_for_data(a);
    EXPECT_EQ(text(a), "again");
}

TEST_F(Loading, CopyOfALoadingHandleIsReadAgainNotWaitedFor)
{
    ResourceHandle* a = loader->load({"a.txt"}, false);
    ResourceHandle* loaded = loader->load_now({"b.txt"});
    com::Folder* data = lfs::get_data_folder();
    auto* copy = dynamic_cast<ResourceHandle*>(data->copy_back(a, "c.txt"));
    auto* loaded_copy = dynamic_cast<ResourceHandle*>(data->copy_back(loaded, "b_copy.txt"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(loaded_copy, nullptr);
    EXPECT_EQ(copy->state, ResourceHandle::DISCARDED);
    EXPECT_EQ(loaded_copy->state, ResourceHandle::LOADED);
    EXPECT_EQ(text(loaded_copy), "bravo");
    // load_now reads the copy's own file instead of waiting for a read that never comes.
    EXPECT_EQ(loader->load_now({"c.txt"}), copy);
    EXPECT_EQ(text(copy), "charlie");
    pump_until_loaded(a);
    EXPECT_EQ(text(a), "alpha");
}

TEST_F(Loading, WaitForAHandleMovedAwayFromItsReadEnds)
{
    ResourceHandle* a = loader->load({"a.txt"}, false);
    auto* elsewhere = lfs::get_data_folder()->push_back<com::Folder>(std::string("elsewhere"));
    elsewhere->move_back(a);
    ASSERT_EQ(a->folder(), elsewhere);
    // The read was asked for lfs/data/a.txt: nothing will ever arrive at the new place.
    EXPECT_EQ(loader->load_now({"elsewhere", "a.txt"}), a);
    EXPECT_EQ(a->state, ResourceHandle::ERROR);
    EXPECT_EQ(a->error_message, "Failed to receive data from the worker thread.");
    // Its result, once read, finds no handle at the old place and is dropped.
    ResourceHandle* b = loader->load_now({"b.txt"});
    EXPECT_EQ(text(b), "bravo");
    for (ResourceHandle* delivered : loader->take_results())
        EXPECT_NE(delivered, a);
}

TEST_F(Loading, QueueOrderAndOneReadPerFile)
{
    lfs::Loader idle("idle.lib"); // never in the tree: its queue stays as built
    ResourceHandle* a = idle.load({"a.txt"}, false);
    idle.load({"b.txt"}, false);
    idle.load({"c.txt"}, true);
    idle.load("d.txt", {"deep", "er"}, true);
    EXPECT_EQ(idle.load({"a.txt"}, true), a); // already asked for: not queued again
    std::vector<std::vector<std::string>> order;
    for (const lfs::Loader::Request& request : idle.requests)
        order.push_back(request.item_path);
    EXPECT_EQ(order, (std::vector<std::vector<std::string>>{{"deep", "er", "d.txt"}, {"c.txt"}, {"a.txt"}, {"b.txt"}}));
    EXPECT_EQ(idle.requests.front().disk_path, data_root / "deep" / "er" / "d.txt");
}

TEST_F(Loading, WaitWithoutWorkerFails)
{
    lfs::Loader idle("idle.lib"); // never in the tree: no worker
    ResourceHandle* a = idle.load({"a.txt"}, false);
    idle.wait_for_data(a);
    EXPECT_EQ(a->state, ResourceHandle::ERROR);
    EXPECT_EQ(a->error_message, "Failed to receive data from the worker thread.");
    // After release nothing more is delivered.
    loader->release();
    ResourceHandle* b = loader->load({"b.txt"}, false);
    loader->wait_for_data(b);
    EXPECT_EQ(b->error_message, "Failed to receive data from the worker thread.");
    loader->initialize();
}

TEST_F(Loading, ReflectedLoadAndHandleFunctions)
{
    auto& functions = loader->functions();
    Arguments arguments = make_arguments(functions.at("load_now"), {make_value(std::vector<std::string>{"a.txt"})});
    invoke(functions.at("load_now"), arguments);
    auto* handle = dynamic_cast<ResourceHandle*>(value_cast<ValueITEM>(arguments[0])->value.get());
    ASSERT_NE(handle, nullptr);
    auto call = [&](const std::string& name, Arguments parameters = {}) {
        const Function& f = handle->functions().at(name);
        Arguments a = make_arguments(f, std::move(parameters));
        invoke(f, a);
        return f.returns ? a[0] : nullptr;
    };
    EXPECT_EQ(value_cast<ValueSTRING>(call("state"))->value, "LOADED");
    EXPECT_EQ(value_cast<ValueBYTES>(call("data"))->value, (std::vector<std::uint8_t>{'a', 'l', 'p', 'h', 'a'}));
    EXPECT_EQ(value_cast<ValueSTRING>(call("error_message"))->value, "");
    EXPECT_TRUE(value_cast<ValueBOOL>(call("discardable"))->value);
    call("set_discardable", {make_value(false)});
    EXPECT_FALSE(handle->discardable);

    // A path that leaves the data root is refused before anything is made.
    Arguments escape = make_arguments(
        functions.at("load"), {make_value(std::vector<std::string>{"..", "..", "etc", "passwd"}), make_value(false)});
    EXPECT_THROW(invoke(functions.at("load"), escape), assumption_failure);
    EXPECT_EQ(lfs::get_data_folder()->size(), 1u);
}

// One name past the cap is refused up front even where its file exists, and no folder is made
// for it.
TEST_F(Loading, APathOnePastTheCapIsRefusedWhereItsFileExists)
{
    std::vector<std::string> folders(lfs::Loader::max_path_names, "d");
    fs::path place = data_root;
    for (const std::string& name : folders)
        place /= name;
    fs::create_directories(place);
    std::ofstream(place / "z.txt") << "zulu";
    EXPECT_THROW(loader->load("z.txt", folders, false), assumption_failure);
    EXPECT_TRUE(lfs::get_data_folder()->empty());
    std::vector<std::string> path = folders;
    path.push_back("z.txt");
    EXPECT_THROW(loader->load(path, false), assumption_failure);
    EXPECT_TRUE(lfs::get_data_folder()->empty());
    std::lock_guard lock(loader->mutex);
    EXPECT_TRUE(loader->requests.empty());
}

// A file past the size limit is refused with the loader's message before a byte is read: a
// sparse file of 8 GiB under the default limit, and a small one under a limit set lower.
TEST_F(Loading, FilesPastTheSizeLimitAreRefusedBeforeTheyAreRead)
{
    EXPECT_EQ(loader->max_file_bytes, std::uint64_t{1} << 30);
    const fs::path sparse = data_root / "sparse.bin";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, std::uint64_t{8} << 30);
    ResourceHandle* big = loader->load_now({"sparse.bin"});
    EXPECT_EQ(big->state, ResourceHandle::ERROR);
    EXPECT_TRUE(big->data.empty());
    EXPECT_EQ(big->error_message,
              "Cannot open file: '" + sparse.string() + "' has 8589934592 bytes, more than the limit of 1073741824.");

    loader->max_file_bytes = 5;
    EXPECT_EQ(text(loader->load_now({"a.txt"})), "alpha");
    write("six.txt", "sixsix");
    ResourceHandle* six = loader->load_now({"six.txt"});
    EXPECT_EQ(six->state, ResourceHandle::ERROR);
    EXPECT_TRUE(six->error_message.ends_with("' has 6 bytes, more than the limit of 5.")) << six->error_message;
}

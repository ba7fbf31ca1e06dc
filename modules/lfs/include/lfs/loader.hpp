#pragma once

// Reads whole files below the data root on one worker thread and hands their bytes to
// resource handles below lfs/data on the main thread.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/library.hpp"
#include "lfs/resource_handle.hpp"

namespace com {
class Folder;
}

namespace lfs {

struct Loader : public com::Library {
    static constexpr const char* default_name = "loader.lib";

    // Requests with more names than this are refused before any folder is made.
    static constexpr std::size_t max_path_names = 256;
    // Files larger than this many bytes are refused before a byte is read (a sparse file
    // can claim any size).
    static constexpr std::uint64_t default_max_file_bytes = std::uint64_t{1} << 30;

    struct Request {
        std::filesystem::path disk_path;
        std::vector<std::string> item_path;
        // The file is opened below this directory and nowhere else.
        std::filesystem::path data_root;
        // The loader's size limit when the request was made.
        std::uint64_t max_bytes = default_max_file_bytes;
    };

    struct Result {
        std::filesystem::path disk_path;
        std::filesystem::path data_root;
        std::vector<std::string> item_path;
        std::vector<std::uint8_t> data;
        std::string error;
        std::uint64_t max_bytes = default_max_file_bytes;
    };

    explicit Loader(std::string name = default_name);
    ~Loader() noexcept(false) override;

    // Finds or creates the handle of the file and queues a read when it needs one. Names
    // that could leave the data root (empty, ".", "..", separators, drive or absolute names)
    // and files that do not open are refused with an assumption failure; folders that a
    // refused request would have created are not left behind.
    ResourceHandle* load(const std::string& name, const std::vector<std::string>& folders, bool to_front);
    // The last name is the file, the ones before it the folders; the path must not be empty.
    ResourceHandle* load(const std::vector<std::string>& path, bool to_front);
    // Why load refuses the path, in words: a bad name, a missing file, a way out of the data
    // root, or a file that does not open.
    std::string refusal(const std::vector<std::string>& path) const;
    // As load to the front, then waits while the handle is LOADING.
    ResourceHandle* load_now(const std::vector<std::string>& path);
    ResourceHandle* load_now(const std::string& name, const std::vector<std::string>& folders);
    // Blocks until the worker delivers this handle's result. Without a running worker, or when
    // no read for the handle's place is queued, in progress or finished, the handle becomes
    // ERROR instead.
    void wait_for_data(ResourceHandle* handle);
    // Applies every finished read to its handle; the handles in order of completion.
    std::vector<ResourceHandle*> take_results();
    static void apply_result(Result& result, ResourceHandle* handle);

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;
    void register_functions() override;

    std::deque<Request> requests;
    std::vector<Result> results;
    std::thread worker;
    std::mutex mutex;
    bool stop = false;
    // Applies to the requests made after it is set.
    std::uint64_t max_file_bytes = default_max_file_bytes;

private:
    void worker_loop();
    static void read(Result& record);
    Request make_request(com::Folder* folder, const std::string& name) const;
    void queue(Request request, bool to_front);
    ResourceHandle* locate(const std::vector<std::string>& item_path) const;
    // Under the mutex: a read for this place is queued or in progress.
    bool on_its_way(const std::vector<std::string>& item_path) const;

    // The read in progress on the worker, guarded by the mutex: a wait for a handle that
    // no read will reach (moved away from its request, say) ends instead of spinning.
    std::vector<std::string> reading_;
    bool is_reading_ = false;
};

} // namespace lfs

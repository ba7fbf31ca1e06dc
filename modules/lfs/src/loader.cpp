/*
 * Moves file reads off the main thread while keeping the tree on it. A request is checked, tied to
 * a handle in the tree and queued; the worker takes requests from the front of the queue, reads
 * each file into a result and appends that to the results. Either take_results or wait_for_data
 * then brings a result back to its handle, found by its place in the tree and not by a pointer, so
 * the worker touches no handle. One mutex guards the queue, the results, the stop flag and the
 * mark of the read in progress.
 */
#include "lfs/loader.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "detail/open_beneath.hpp"
#include "lfs/index.hpp"
#include "osi/data.hpp"
#include "osi/index.hpp"
#include "osi/sdl3.hpp"
#include "utils/assumptions.hpp"

namespace lfs {

using namespace sdl3;

namespace {

// Scripts and network peers name files too: a name must stay one plain component below
// the data root.
bool plain_name(const std::string& name)
{
    // A separator would add components, and an absolute name would replace the whole path when
    // appended with /=. A NUL would cut the name short where it is passed on as a C string.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
        name.find('\0') == std::string::npos;
}

// Whether the path, with every link resolved, still lies below the resolved data root. The names
// are plain, but a link inside the data root may point anywhere.
bool stays_under(const std::filesystem::path& path, const std::filesystem::path& root)
{
    std::error_code code;
    // The root is resolved as well, since a data root that is itself reached through a link would
    // otherwise never match the resolved path.
    const std::filesystem::path resolved_root = std::filesystem::weakly_canonical(root, code);
    if (code)
        return false;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, code);
    if (code)
        return false;
    // With the root /srv/data, /srv/data/a.txt gives "a.txt" and passes, /srv/other/x gives
    // "../other/x" and fails, and the root itself gives "." and fails.
    const std::filesystem::path relative = resolved.lexically_relative(resolved_root);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct StreamCloser {
    SDL_IOStream* stream;
    ~StreamCloser()
    {
        if (stream)
            SDL_CloseIO(stream);
    }
};

} // namespace

Loader::Loader(std::string name) : com::Library(std::move(name)) {}

Loader::~Loader() noexcept(false)
{
    // A loader that never left the tree through release still owns a running worker.
    if (worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        worker.join();
    }
}

void Loader::initialize()
{
    {
        // A release leaves the flag set, and a new worker that saw it would return at once.
        std::lock_guard lock(mutex);
        stop = false;
    }
    if (!worker.joinable())
        worker = std::thread([this] { worker_loop(); });
}

void Loader::release()
{
    {
        std::lock_guard lock(mutex);
        stop = true;
        requests.clear();
        results.clear();
    }
    // Joined outside the lock: the worker needs the mutex to see the flag. A read in progress is
    // finished first, so this can take as long as that read.
    if (worker.joinable())
        worker.join();
}

com::ContextItem* Loader::clone() { return nullptr; }

void Loader::register_functions()
{
    com::Library::register_functions();
    register_function(com::Reflection::bind("load", [this](const std::vector<std::string>& path, bool to_front) {
        return static_cast<com::ContextItem*>(load(path, to_front));
    }));
    register_function(com::Reflection::bind("load_now", [this](const std::vector<std::string>& path) {
        return static_cast<com::ContextItem*>(load_now(path));
    }));
}

// Builds the request on the main thread and throws an assumption failure when the path leads out
// of the data root or the file does not open. For the folder deep/er and the name d.txt, item_path
// is {"deep", "er", "d.txt"} and disk_path is the data root followed by the same names.
Loader::Request Loader::make_request(com::Folder* folder, const std::string& name) const
{
    com::Folder* data = get_data_folder();
    Request request;
    if (folder != data)
        request.item_path = folder->path(data);
    request.item_path.push_back(name);
    osi::Data* root = osi::get_data();
    ASSUMPTION(root != nullptr);
    request.disk_path = root->path();
    request.data_root = root->path();
    request.max_bytes = max_file_bytes;
    for (const std::string& part : request.item_path)
        request.disk_path /= part;
    ASSUMPTION(stays_under(request.disk_path, root->path()));
    // Opening a pipe here would block the main thread until a writer came; whatever exists
    // but is no regular file gets its ERROR from the worker, which never opens it.
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(request.disk_path, code);
    if (!code && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return request;
    // Only a trial, so that a missing or unreadable file is refused at the call; the worker opens
    // the file again for the read.
    SDL_IOStream* stream = SDL_IOFromFile(request.disk_path.string().c_str(), "rb");
    ASSUMPTION(stream != nullptr);
    SDL_CloseIO(stream);
    return request;
}

// Requests to the front overtake each other as well: a and b queued at the back, then c and d to
// the front, are read as d, c, a, b.
void Loader::queue(Request request, bool to_front)
{
    std::lock_guard lock(mutex);
    if (to_front)
        requests.push_front(std::move(request));
    else
        requests.push_back(std::move(request));
}

ResourceHandle* Loader::load(const std::string& name, const std::vector<std::string>& folders, bool to_front)
{
    ASSUMPTION(plain_name(name) && std::all_of(folders.begin(), folders.end(), plain_name));
    // Deeper requests are refused before a folder is made for them.
    ASSUMPTION(folders.size() < max_path_names);
    com::Folder* data = get_data_folder();
    ASSUMPTION(data != nullptr);
    // The first folder of the walk that does not exist yet: what a refused request takes back.
    com::Folder* parent = data;
    // Counts the folders that exist already. For deep/er/more/levels with only deep/er present it
    // ends at 2 with `parent` at er, so take_back erases "more" and with it everything made below;
    // with no folder missing it erases nothing.
    std::size_t missing = 0;
    while (missing < folders.size()) {
        auto* next = dynamic_cast<com::Folder*>(parent->find(folders[missing]));
        if (!next)
            break;
        parent = next;
        ++missing;
    }
    com::Folder* folder = folders.empty() ? data : data->push_back_folders(folders);
    ASSUMPTION(folder != nullptr && (folder == data || folder->is_under(data)));
    const auto take_back = [&] {
        if (missing < folders.size())
            parent->erase(folders[missing]);
    };
    if (com::ContextItem* existing = folder->find(name)) {
        auto* handle = dynamic_cast<ResourceHandle*>(existing);
        ASSUMPTION(handle != nullptr);
        // Only a DISCARDED handle is read again; one that is LOADING, LOADED or in ERROR is
        // returned as it is.
        if (handle->state == ResourceHandle::DISCARDED) {
            // make_request may throw, so it comes before the handle changes: a refused reread
            // leaves the handle DISCARDED.
            queue(make_request(folder, name), to_front);
            handle->state = ResourceHandle::LOADING;
            handle->data.clear();
            handle->error_message.clear();
        }
        return handle;
    }
    Request request;
    try {
        request = make_request(folder, name);
    } catch (...) {
        take_back();
        throw;
    }
    // The worker may finish before the handle exists. That does no harm, since the result waits in
    // the list until the main thread collects it.
    queue(std::move(request), to_front);
    return folder->push_back<ResourceHandle>(name);
}

ResourceHandle* Loader::load(const std::vector<std::string>& path, bool to_front)
{
    ASSUMPTION(!path.empty());
    return load(path.back(), std::vector<std::string>(path.begin(), path.end() - 1), to_front);
}

// Goes through the checks of load again without making or queuing anything and names the first
// that fails. The last sentence is what remains when none of the others applies.
std::string Loader::refusal(const std::vector<std::string>& path) const
{
    if (path.empty() || !std::all_of(path.begin(), path.end(), plain_name))
        return "its path holds a name that could leave the data root.";
    if (path.size() > max_path_names)
        return "its path has more than " + std::to_string(max_path_names) + " names.";
    const osi::Data* root = osi::get_data();
    if (!root)
        return "there is no data root.";
    std::filesystem::path disk_path = root->path();
    for (const std::string& part : path)
        disk_path /= part;
    std::error_code code;
    // symlink_status does not follow a link in the last place, so a dangling link gets past this
    // check and can be told apart from a missing file further down.
    if (!std::filesystem::exists(std::filesystem::symlink_status(disk_path, code)))
        return "it does not exist.";
    if (!stays_under(disk_path, root->path()))
        return "it leads out of the data root.";
    if (!std::filesystem::exists(disk_path, code))
        return "it is a link to nothing.";
    return "it does not open for reading.";
}

// A handle that was LOADING before this call keeps its place in the queue, so the wait then covers
// the reads ahead of it too.
ResourceHandle* Loader::load_now(const std::vector<std::string>& path)
{
    ResourceHandle* handle = load(path, true);
    if (handle->state == ResourceHandle::LOADING)
        wait_for_data(handle);
    return handle;
}

ResourceHandle* Loader::load_now(const std::string& name, const std::vector<std::string>& folders)
{
    ResourceHandle* handle = load(name, folders, true);
    if (handle->state == ResourceHandle::LOADING)
        wait_for_data(handle);
    return handle;
}

ResourceHandle* Loader::locate(const std::vector<std::string>& item_path) const
{
    com::Folder* data = get_data_folder();
    // An item of another type at that place counts as no handle, as does an empty place.
    return data ? dynamic_cast<ResourceHandle*>(data->locate(item_path)) : nullptr;
}

// Finished reads do not count here; wait_for_data looks through the results before it asks.
bool Loader::on_its_way(const std::vector<std::string>& item_path) const
{
    return (is_reading_ && reading_ == item_path) ||
        std::any_of(requests.begin(), requests.end(),
                    [&](const Request& request) { return request.item_path == item_path; });
}

void Loader::wait_for_data(ResourceHandle* handle)
{
    // Results find their handle by place; a handle outside lfs/data has none to wait for.
    com::Folder* data = get_data_folder();
    const bool placed = data && handle->is_under(data);
    const std::vector<std::string> item_path = placed ? handle->path(data) : std::vector<std::string>{};
    // The worker only appends, so entries already looked at need no second look: after two results
    // for other handles, the next pass starts at index 2. Those two stay in the list for the
    // updater.
    std::size_t scan = 0;
    bool found = false;
    Result result;
    while (!found && placed && worker.joinable()) {
        // Each pass gives up the lock at its end and yields before taking it again, which lets the
        // worker in to deliver.
        std::this_thread::yield();
        std::lock_guard lock(mutex);
        for (; scan < results.size(); ++scan)
            if (locate(results[scan].item_path) == handle) {
                result = std::move(results[scan]);
                results.erase(results.begin() + static_cast<std::ptrdiff_t>(scan));
                found = true;
                break;
            }
        // The worker moves a read from the queue to its hands and from there to the results
        // under this lock, so a read that is nowhere now never comes.
        if (!found && !on_its_way(item_path))
            break;
    }
    if (found) {
        apply_result(result, handle);
    } else {
        handle->state = ResourceHandle::ERROR;
        handle->error_message = "Failed to receive data from the worker thread.";
        handle->data.clear();
    }
}

std::vector<ResourceHandle*> Loader::take_results()
{
    std::vector<Result> taken;
    {
        // The swap keeps the lock short: the worker can append new results while the taken ones
        // are applied.
        std::lock_guard lock(mutex);
        taken.swap(results);
    }
    std::vector<ResourceHandle*> handles;
    for (Result& result : taken)
        if (ResourceHandle* handle = locate(result.item_path)) {
            apply_result(result, handle);
            handles.push_back(handle);
        }
    return handles;
}

// An empty error text is the sign of success, so an empty file ends as LOADED with no bytes. The
// bytes are moved out, which uses up the result.
void Loader::apply_result(Result& result, ResourceHandle* handle)
{
    handle->error_message = result.error;
    if (result.error.empty()) {
        handle->state = ResourceHandle::LOADED;
        handle->data = std::move(result.data);
    } else {
        handle->state = ResourceHandle::ERROR;
        handle->data.clear();
    }
}

// Runs on the worker without the lock and works on the record alone. Failures, exceptions
// included, become the error text, because an exception that left the thread function would end
// the program.
void Loader::read(Result& record)
{
    record.data.clear();
    record.error.clear();
    try {
        // The queue-time check saw the path as it was then; what is opened now must still lie
        // below the data root, and only that descriptor is read.
        std::string why;
        Descriptor file{detail::open_beneath(record.data_root, record.item_path, why)};
        if (file.fd < 0) {
            record.error = "Cannot open file: '" + record.disk_path.string() + "': " + why + ".";
            return;
        }
        // Only regular files: a directory or a device would report a size that is no file's.
        struct stat status {};
        // Asks the open descriptor, not the path, so the answer is about the very file that is
        // read below.
        if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            record.error = "Cannot open file: '" + record.disk_path.string() + "' is not a regular file.";
            return;
        }
        // Compared before the buffer is sized, so a huge sparse file costs no memory. A file of
        // exactly the limit passes: with a limit of 5, 5 bytes are read and 6 are refused.
        if (static_cast<std::uint64_t>(status.st_size) > record.max_bytes) {
            record.error = "Cannot open file: '" + record.disk_path.string() + "' has " +
                std::to_string(status.st_size) + " bytes, more than the limit of " + std::to_string(record.max_bytes) +
                ".";
            return;
        }
        // The size is settled here: bytes added to the file later are not read, and a file that
        // has shrunk ends in the error "it ended early".
        record.data.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < record.data.size()) {
            // One call may return fewer bytes than asked for, so each goes on at `done` until the
            // buffer is full.
            const ssize_t got = ::read(file.fd, record.data.data() + done, record.data.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                record.error =
                    std::string("Failed to read complete file: ") + (got < 0 ? std::strerror(errno) : "it ended early");
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    } catch (const std::exception& e) {
        record.error = std::string("Reading bytes from the file on the passed disk path has failed. ") + e.what();
    }
    // A read that broke off halfway leaves no partial bytes behind.
    if (!record.error.empty())
        record.data.clear();
}

void Loader::worker_loop()
{
    for (;;) {
        Result record;
        bool have = false;
        {
            std::lock_guard lock(mutex);
            // Looked at only between reads; requests still queued at that moment are not read.
            if (stop)
                return;
            if (!requests.empty()) {
                record.disk_path = std::move(requests.front().disk_path);
                record.data_root = std::move(requests.front().data_root);
                record.item_path = std::move(requests.front().item_path);
                record.max_bytes = requests.front().max_bytes;
                requests.pop_front();
                // Marked under the same lock that takes the request off the queue, so a waiting
                // thread sees the read in one place or the other.
                reading_ = record.item_path;
                is_reading_ = true;
                have = true;
            }
        }
        if (!have) {
            // The queue is polled, so a request that reaches an idle worker may wait about 10 ms
            // before its read begins.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        read(record);
        // The result is added and the mark cleared under one lock. With a gap between them,
        // wait_for_data could find the read nowhere and set its handle to ERROR.
        std::lock_guard lock(mutex);
        results.push_back(std::move(record));
        is_reading_ = false;
    }
}

} // namespace lfs

/*
 * Turns a list of names into a read descriptor for a file below a root directory. The root is
 * opened first and every name is resolved relative to that descriptor, so the kernel enforces the
 * bound through RESOLVE_BENEATH. Where openat2 is missing, or the walk is forced, the names are
 * opened one after another without following links. The caller owns the returned descriptor and
 * must close it.
 */
#include "detail/open_beneath.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lfs::detail {

namespace {

// Never blocks on a pipe and never becomes the controlling terminal; what is opened is checked
// to be a regular file afterwards.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Read by the loader's worker, set by a test's thread.
std::atomic<bool> walk_forced{false};

// {"deep", "er", "d.txt"} becomes "deep/er/d.txt". There is no leading slash, since
// RESOLVE_BENEATH refuses absolute paths.
std::string joined(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names)
        path += (path.empty() ? "" : "/") + name;
    return path;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int taken = fd;
        fd = -1;
        return taken;
    }
};

// Kernels without openat2: one component at a time, no link followed at all.
int open_without_links(int root, const std::vector<std::string>& names)
{
    // Works on a duplicate, because the walk closes each folder it leaves while the caller still
    // owns root.
    Descriptor folder{::fcntl(root, F_DUPFD_CLOEXEC, 0)};
    for (std::size_t i = 0; folder.fd >= 0 && i + 1 < names.size(); ++i) {
        Descriptor next{::openat(folder.fd, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        // After the swap `next` holds the parent and closes it at the end of the pass; a failed
        // open leaves -1 in `folder` and ends the loop.
        std::swap(folder.fd, next.fd);
    }
    if (folder.fd < 0)
        return -1;
    return ::openat(folder.fd, names.back().c_str(), read_flags | O_NOFOLLOW);
}

} // namespace

int open_beneath(const std::filesystem::path& root, const std::vector<std::string>& names, std::string& error)
{
    if (names.empty()) {
        error = "no file named";
        return -1;
    }
    Descriptor root_fd{::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (root_fd.fd < 0) {
        error = std::string("the data root cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    open_how how{};
    how.flags = static_cast<__u64>(read_flags);
    how.resolve = RESOLVE_BENEATH;
    const std::string relative = joined(names);
    int fd = -1;
    if (walk_forced.load(std::memory_order_relaxed))
        fd = open_without_links(root_fd.fd, names);
    else {
        fd = static_cast<int>(::syscall(SYS_openat2, root_fd.fd, relative.c_str(), &how, sizeof how));
        // Only a missing system call leads to the walk; other errors are the answer for this file.
        if (fd < 0 && errno == ENOSYS)
            fd = open_without_links(root_fd.fd, names);
    }
    // openat2 reports a way out as EXDEV, the walk reports a link as the last name with ELOOP.
    if (fd < 0)
        error = errno == EXDEV || errno == ELOOP ? std::string("it leads out of the data root")
                                                 : std::string(std::strerror(errno));
    return fd;
}

void force_component_walk(bool forced) noexcept { walk_forced.store(forced, std::memory_order_relaxed); }

} // namespace lfs::detail

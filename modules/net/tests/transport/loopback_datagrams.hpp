#pragma once

// A plain UDP socket that sends datagrams to one port on 127.0.0.1: raw bytes for a transport
// under test, past every check of our own sending side.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace net::testing {

class LoopbackDatagrams {
public:
    explicit LoopbackDatagrams(int port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<std::uint16_t>(port));
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    LoopbackDatagrams(const LoopbackDatagrams&) = delete;
    LoopbackDatagrams& operator=(const LoopbackDatagrams&) = delete;
    ~LoopbackDatagrams()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool is_open() const noexcept { return fd_ >= 0; }
    // The bytes sent, -1 on failure.
    ssize_t send(const char* data, std::size_t size) const
    {
        return ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

private:
    int fd_;
    sockaddr_in to_{};
};

} // namespace net::testing

// A server and a client as two processes on real ENet over 127.0.0.1. The server replicates 100
// moving items through one allowed setter and the client interpolates them; meanwhile a third
// party sends the server 10,000 garbage datagrams straight to its UDP port. The children report
// through pipes; the test checks that the client's values trail the server's by the
// interpolation delay and that the server kept running with its memory bounded.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "com/reflection/bind.hpp"
#include "net/interpolation/interpolation.hpp"
#include "net/socket/gns_socket.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/replication_system.hpp"
#include "../net_tree.hpp"
#include "../transport/loopback_datagrams.hpp"
#include "../transport/pump.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int item_count = 100;
constexpr float delay = 0.1f;
constexpr double run_seconds = 5.0;

// A FLOAT that the server moves as (its clock + index) and the client shows.
struct Mover : com::File {
    explicit Mover(int index) : com::File("m" + std::to_string(index)), index(index) {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(com::Reflection::bind("get_x", [this]() { return x; }));
        register_function(com::Reflection::bind("set_x", [this](float value) { x = value; }));
    }
    com::ContextItem* clone() override { return nullptr; }
    int index;
    float x = 0.0f;
};

long resident_kib()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void write_all(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
            return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool read_all(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs rounds on real time until `seconds` have passed or `stop` says so.
template <typename Each>
void run_rounds(const net::testing::NetTree& tree, double seconds, Each each)
{
    const auto start = Clock::now();
    auto last = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = Clock::now();
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        tree.enter();
        each();
        tree.round(dt);
    }
}

struct ServerReport {
    int port = 0;
    long rss_before_kib = 0;
    long rss_after_kib = 0;
    std::uint64_t dropped = 0;
    int clients = 0;
};

// The server: writes its port, then after the run what it measured.
[[noreturn]] void server_process(int out)
{
    int code = 1;
    {
        net::testing::NetTree tree("server");
        net::Driver& driver = *net::driver();
        net::testing::local_only(static_cast<net::GNSSocket&>(driver.socket()));
        ServerReport report;
        if (driver.start_server(0, 8)) {
            report.port = static_cast<net::GNSSocket&>(driver.socket()).bound_port();
            write_all(out, &report.port, sizeof report.port);
            std::vector<Mover*> movers;
            for (int i = 0; i < item_count; ++i) {
                movers.push_back(tree.root()->push_back<Mover>(i));
                net::replication_system()->register_property(movers.back(), "get_x", "set_x", 0.0);
            }
            bool measured = false;
            const auto start = Clock::now();
            run_rounds(tree, run_seconds + 2.0, [&] {
                const double now = osi::get_timer()->passed_seconds();
                for (Mover* mover : movers)
                    mover->x = static_cast<float>(now) + static_cast<float>(mover->index);
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                // Before the garbage starts (about 1.5 s in).
                if (!measured && elapsed > 1.0) {
                    report.rss_before_kib = resident_kib();
                    measured = true;
                }
                // After the garbage, while the client still runs.
                if (elapsed < run_seconds - 0.5)
                    report.clients = static_cast<int>(driver.peers().size());
            });
            report.rss_after_kib = resident_kib();
            report.dropped = driver.dropped_messages();
            code = 0;
        } else {
            write_all(out, &report.port, sizeof report.port);
        }
        write_all(out, &report, sizeof report);
    }
    ::_exit(code);
}

struct ClientReport {
    int rounds_checked = 0;
    int off_track = 0;
    double worst_lag = 0.0;
    double least_lag = 1e9;
    int connected = 0;
};

// The client: interpolates every mover and checks, each round after a warm-up, that what it
// shows is the server's value of at most `delay` (and a step) before its newest snapshot.
[[noreturn]] void client_process(int port, int out)
{
    ClientReport report;
    {
        net::testing::NetTree tree("client");
        net::Driver& driver = *net::driver();
        net::testing::local_only(static_cast<net::GNSSocket&>(driver.socket()));
        driver.add_connected_callback([&report] { ++report.connected; });
        std::vector<Mover*> copies;
        for (int i = 0; i < item_count; ++i) {
            copies.push_back(tree.root()->push_back<Mover>(i));
            net::replication_system()->allow_replicated(copies.back(), "set_x");
            net::interpolation_system()->register_property(copies.back(), "set_x", delay);
        }
        if (driver.start_client("127.0.0.1", port)) {
            const auto start = Clock::now();
            run_rounds(tree, run_seconds, [&] {
                if (std::chrono::duration<double>(Clock::now() - start).count() < 2.0)
                    return;
                for (Mover* copy : copies) {
                    const auto* property = net::interpolation_system()->find_property(copy, "set_x");
                    if (!property || property->interpolation.snapshots().size() < 2)
                        continue;
                    const double newest = property->interpolation.snapshots().back().first;
                    // x - index is the server time the shown value belongs to.
                    const double lag = newest - (static_cast<double>(copy->x) - copy->index);
                    ++report.rounds_checked;
                    report.worst_lag = std::max(report.worst_lag, lag);
                    report.least_lag = std::min(report.least_lag, lag);
                    // float x near 10 has steps of 1e-6; the clock's rate adjustment moves within the delay.
                    if (lag < -0.01 || lag > delay + 1.0 / 30.0 + 0.02)
                        ++report.off_track;
                }
            });
        }
    }
    write_all(out, &report, sizeof report);
    ::_exit(0);
}

// 10,000 datagrams of random bytes and sizes (some over 4 KB) to the port.
void send_garbage(int port)
{
    const net::testing::LoopbackDatagrams datagrams(port);
    ASSERT_TRUE(datagrams.is_open());
    std::mt19937 random(53);
    std::vector<char> payload(6000);
    for (int i = 0; i < 10000; ++i) {
        const std::size_t size = 1 + random() % (i % 10 == 0 ? payload.size() : 600);
        for (std::size_t b = 0; b < size; ++b)
            payload[b] = static_cast<char>(random());
        datagrams.send(payload.data(), size);
        // Paced a little, so that the kernel's buffer does not simply drop most of them.
        if (i % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(TwoProcesses, TheClientTracksTheServerAndGarbageLeavesTheServerBounded)
{
    int server_pipe[2], client_pipe[2];
    ASSERT_EQ(::pipe(server_pipe), 0);
    ASSERT_EQ(::pipe(client_pipe), 0);
    std::fflush(nullptr);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(server_pipe[0]);
        server_process(server_pipe[1]);
    }
    ::close(server_pipe[1]);
    int port = 0;
    ASSERT_TRUE(read_all(server_pipe[0], &port, sizeof port));
    ASSERT_GT(port, 0);
    const pid_t client = ::fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
        ::close(client_pipe[0]);
        client_process(port, client_pipe[1]);
    }
    ::close(client_pipe[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    send_garbage(port);

    ClientReport client_report;
    ServerReport server_report;
    ASSERT_TRUE(read_all(client_pipe[0], &client_report, sizeof client_report));
    ASSERT_TRUE(read_all(server_pipe[0], &server_report, sizeof server_report));
    int client_status = 0, server_status = 0;
    ASSERT_EQ(::waitpid(client, &client_status, 0), client);
    ASSERT_EQ(::waitpid(server, &server_status, 0), server);
    EXPECT_TRUE(WIFEXITED(client_status) && WEXITSTATUS(client_status) == 0);
    EXPECT_TRUE(WIFEXITED(server_status) && WEXITSTATUS(server_status) == 0);

    EXPECT_EQ(client_report.connected, 1);
    EXPECT_GT(client_report.rounds_checked, item_count * 100);
    EXPECT_EQ(client_report.off_track, 0)
        << "lag from " << client_report.least_lag << " to " << client_report.worst_lag << " s";
    // The client stayed; the garbage came from no connection, so nothing of it was dispatched.
    EXPECT_EQ(server_report.clients, 1);
    const long growth_kib = server_report.rss_after_kib - server_report.rss_before_kib;
    EXPECT_LT(growth_kib, 32 * 1024) << server_report.rss_before_kib << " KiB before, " << server_report.rss_after_kib
                                     << " after";
    std::printf("client: %d checks, lag %.4f to %.4f s; server: RSS %ld -> %ld KiB\n", client_report.rounds_checked,
                client_report.least_lag, client_report.worst_lag, server_report.rss_before_kib,
                server_report.rss_after_kib);
    ::close(server_pipe[0]);
    ::close(client_pipe[0]);
}

} // namespace

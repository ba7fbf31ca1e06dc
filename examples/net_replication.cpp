// Two peers in one process replicating one moving item over ENet on 127.0.0.1: a server tree
// whose "mover" walks along x, and a client tree whose copy takes every position the server
// sends (the setter it allowed). Each tree has the osi and net modules booted; `com::set_root`
// chooses the current one.

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/socket/gns_socket.hpp"
#include "net/systems/replication_system.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace {

// An item with a reflected getter and setter of its position: what replication reads and writes.
struct Mover : com::File {
    Mover() : com::File("mover") {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(com::Reflection::bind("get_position", [this]() { return position; }));
        register_function(com::Reflection::bind("set_position", [this](const glm::vec3& p) {
            position = p;
            ++updates;
        }));
    }
    glm::vec3 position{0.0f};
    int updates = 0;
};

// One peer's tree with osi and net booted.
class Peer {
public:
    explicit Peer(const char* name) : root_(new com::Folder(name))
    {
        enter();
        osi::Config config;
        config.data_root = "data";
        osi::boot(root_, config);
        net::boot(root_);
        auto socket = std::make_unique<net::GNSSocket>();
        socket->set_bind_address("127.0.0.1");
        net::driver()->set_socket(std::move(socket));
    }
    ~Peer()
    {
        enter();
        net::shutdown(root_);
        osi::shutdown(root_);
        root_->clear();
        com::set_root(nullptr);
        delete root_;
    }
    void enter() const { com::set_root(root_); }
    com::Folder* root() const { return root_; }
    // One round of the run loop as far as networking goes.
    void round(float dt) const
    {
        enter();
        osi::get_timer()->set_dt(dt);
        net::driver()->next_round();
        osi::get_timer()->finish_round();
    }

private:
    com::Folder* root_;
};

} // namespace

int main()
{
    Peer server("server");
    if (!net::driver()->start_server(0, 1))
        return 1;
    const int port = dynamic_cast<net::GNSSocket&>(net::driver()->socket()).bound_port();
    auto* source = server.root()->push_back<Mover>();
    net::replication_system()->register_property(source, "get_position", "set_position", 0.0);

    Peer client("client");
    auto* copy = client.root()->push_back<Mover>();
    // A client applies only what it allowed: nothing a server sends reaches other functions.
    net::replication_system()->allow_replicated(copy, "set_position");
    bool connected = false;
    net::driver()->add_connected_callback([&connected] { connected = true; });
    if (!net::driver()->start_client("127.0.0.1", port))
        return 1;

    // Rounds of 1/30 s for at most 5 s: the mover takes a step each round once the client is in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && copy->updates < 60) {
        if (connected)
            source->position.x += 0.1f;
        server.round(1.0f / 30.0f);
        client.round(1.0f / 30.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("net: the client saw the mover at x=%.1f (the server's at x=%.1f) in %d updates\n",
                double(copy->position.x), double(source->position.x), copy->updates);
    return connected && copy->updates > 0 ? 0 : 1;
}

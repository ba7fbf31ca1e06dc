/*
 * Runs a server side and a client side in one process, each with its own item tree, net services
 * and recording socket, and feeds raw packets into them. The constructor brings both sides through
 * setup and records the starting sizes of the id tables; feed hands one input to one side and runs
 * a driver round; check then tests rules that must hold whatever was fed. The current root is
 * shared by both sides, so each entry point switches it before touching a side's services, which
 * are looked up through it.
 */
#include "net/detail/dispatch_harness.hpp"

#include <fmt/format.h>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "net/context_id_table.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/rpc_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/socket/recording_socket.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace net::detail {

namespace {

// A callable item for the fuzzed calls: it adds its arguments and may refuse them.
struct Sum : com::File {
    Sum() : com::File("target") {}
    void register_functions() override
    {
        com::File::register_functions();
        com::Reflection::Function add;
        add.name = "add";
        add.signature = {com::Reflection::Type::INT, com::Reflection::Type::INT};
        // Reads slot 2 and throws on a negative value before the total changes, so a refused call
        // leaves no trace: 5 and then -1 leave the total at 5.
        add.call = [this](com::Reflection::Arguments& arguments) {
            const auto b = com::Reflection::slot_value<com::Reflection::ValueINT>(arguments, 2);
            if (b < 0)
                throw com::Reflection::MathError("negative");
            total += b;
        };
        register_function(add);
    }
    ContextItem* clone() override { return nullptr; }
    long long total = 0;
};

// A predicted item for the fuzzed prediction messages: its state a VEC3 moved by a VEC3 input,
// owned by the server's first client.
struct Pawn : com::File {
    Pawn() : com::File("pawn") {}
    void register_functions() override
    {
        using namespace com::Reflection;
        com::File::register_functions();
        // Wraps a body so that it works on the VEC3 in the argument slots by reference. That is
        // how gather_input and get_state return a value, while simulate and set_state read one.
        // From position (0, 0, 0), gather_input gives (1, 1, 1) and simulate then moves the pawn
        // to (1, 1, 1).
        const auto add = [this](const char* name, void (*body)(Pawn&, glm::vec3&)) {
            Function function;
            function.name = name;
            function.signature = {Type::VEC3};
            function.call = [this, body](Arguments& arguments) { body(*this, slot_value<ValueVEC3>(arguments, 0)); };
            register_function(function);
        };
        add("gather_input", [](Pawn&, glm::vec3& input) { input = glm::vec3(1.0f); });
        add("simulate", [](Pawn& pawn, glm::vec3& input) { pawn.position += input; });
        add("get_state", [](Pawn& pawn, glm::vec3& state) { state = pawn.position; });
        add("set_state", [](Pawn& pawn, glm::vec3& state) { pawn.position = state; });
        register_function(com::Reflection::bind("owner", []() { return std::uint32_t{1}; }));
    }
    ContextItem* clone() override { return nullptr; }
    glm::vec3 position{0.0f};
};

} // namespace

// One end with everything it needs. It owns the root and deletes it; the driver, socket and pawn
// are plain pointers to objects held by the tree or by the driver.
struct DispatchHarness::Side {
    explicit Side(bool server)
    {
        root = new com::Folder(server ? "server" : "client");
        // Has to come before the net accessors are used below: they find their services through
        // the current root.
        com::set_root(root);
        auto* osi = root->push_back<com::Folder>(std::string("osi"));
        osi->push_back<com::Folder>(std::string("runners"))->push_back<com::Folder>(std::string("updaters"));
        osi->push_back<osi::Timer>();
        net::boot(root);
        auto recording = std::make_unique<RecordingSocket>();
        // The driver takes ownership below, so the raw pointer is kept first to inject packets and
        // read the socket's state later.
        socket = recording.get();
        driver = net::driver();
        driver->set_socket(std::move(recording));
        // What the replication probe went for: reflected "erase" reaches it only if allowed.
        root->push_back<com::Folder>(std::string("victim"))->push_back<com::Folder>(std::string("precious"));
        auto* sum = root->push_back<Sum>();
        net::rpc_system()->allow(sum, "add");
        net::context_id_table()->register_path({"target"});
        net::context_id_table()->register_name("add");
        if (server) {
            driver->start_server(0, 0);
            for (int i = 0; i < 2; ++i) {
                const unsigned id = socket->connect_client();
                socket->inject(static_cast<int>(id), {1, 0, 1, 0, 0, 0, 9});
            }
        } else {
            driver->start_client("127.0.0.1", 1);
            socket->connect_to_server();
            socket->inject(0, {1, 0, 5, 0, 0, 0, 8, 1, 0, 0, 0});
        }
        // Receives the packets injected above. The pawn is added only afterwards, so this step
        // runs without it.
        driver->next_fixed_step();
        pawn = root->push_back<Pawn>();
        net::prediction_system()->register_object(pawn, PredictionSystem::default_threshold);
        // Traffic from the setup is dropped, and the table sizes are taken last, so that check
        // measures only growth caused by fed input.
        socket->sent.clear();
        base_paths = net::context_id_table()->path_count();
        base_names = net::context_id_table()->name_count();
    }
    ~Side()
    {
        // The other side's root may be current; the services being shut down must find their own.
        // The root stops being current before it is deleted, so no pointer to it is left behind.
        com::set_root(root);
        net::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    com::Folder* root = nullptr;
    Driver* driver = nullptr;
    RecordingSocket* socket = nullptr;
    Pawn* pawn = nullptr;
    std::size_t base_paths = 0;
    std::size_t base_names = 0;
};

// The client is built second, so its root is the current one when construction ends.
DispatchHarness::DispatchHarness() : server_(std::make_unique<Side>(true)), client_(std::make_unique<Side>(false)) {}

DispatchHarness::~DispatchHarness()
{
    client_.reset();
    server_.reset();
    // Done after both trees are gone, so that the osi index keeps nothing of them.
    osi::detail::forget_index();
}

// The first byte picks the receiver and the rest is the packet. An odd value goes to the client,
// as if from peer 0. An even value goes to the server, and the remaining bits pick the sending
// client: with two clients, 0 is the first, 2 the second and 4 the first again. Empty input does
// nothing.
void DispatchHarness::feed(std::span<const std::uint8_t> input)
{
    if (input.empty())
        return;
    const std::uint8_t selector = input[0];
    Side& side = (selector & 1) ? *client_ : *server_;
    com::set_root(side.root);
    int sender = 0;
    if (&side == server_.get()) {
        const auto clients = side.socket->clients();
        // Clients can be kicked for their faults, so there may be nobody left to send as.
        if (clients.empty())
            return;
        sender = static_cast<int>(clients[(selector >> 1) % clients.size()]);
    }
    side.socket->inject(sender, std::vector<std::uint8_t>(input.begin() + 1, input.end()));
    side.driver->next_round();
    side.socket->sent.clear();
}

// Returns an empty string if all rules hold, otherwise a description of the first broken one. It
// leaves the root of the last side it looked at current.
std::string DispatchHarness::check() const
{
    for (const Side* side : {server_.get(), client_.get()}) {
        com::set_root(side->root);
        const auto ids = side->socket->clients();
        const auto& peers = side->driver->peers();
        // Equal counts plus the lookup of each socket id below show that driver and socket hold
        // the same peers.
        if (peers.size() != ids.size())
            return fmt::format("{} peers in the driver, {} in the socket", peers.size(), ids.size());
        for (unsigned id : ids)
            if (!peers.contains(static_cast<int>(id)))
                return fmt::format("peer {} missing from the driver", id);
        const ContextIdTable* table = net::context_id_table();
        // The server takes a bounded share from each of its two clients, a client a bounded
        // share from its server.
        const std::size_t bound =
            side == server_.get() ? 2 * ContextIdTable::client_id_entries : ContextIdTable::server_id_entries;
        if (table->path_count() > side->base_paths + bound || table->name_count() > side->base_names + bound)
            return fmt::format("id tables grew to {} paths and {} names", table->path_count(), table->name_count());
        const auto* victim = side->root->find<com::Folder>("victim");
        if (!victim || !victim->contains("precious"))
            return "a peer's message erased victim/precious";
        PredictionSystem* prediction = net::prediction_system();
        if (!prediction->is_registered(side->pawn))
            return "the predicted item lost its registration";
        // A null object has no queue to measure, so it passes; the same goes for the history
        // below.
        if (const auto* object = prediction->server_object(side->pawn);
            object && object->queue.inputs.size() > PredictionSystem::input_window)
            return fmt::format("{} inputs queued", object->queue.inputs.size());
        if (const auto* object = prediction->client_object(side->pawn);
            object && object->history.size() > PredictionSystem::max_history)
            return fmt::format("{} records kept", object->history.size());
    }
    return {};
}

} // namespace net::detail

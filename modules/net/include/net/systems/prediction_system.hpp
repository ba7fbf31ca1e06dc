#pragma once

// Prediction of the items a client controls, with the server as the authority. A predicted
// item offers "gather_input", "simulate", "get_state", "set_state" and, on the server, "owner".
//
// Client: every network step gathers the item's input, simulates it at once, keeps the input
// and the predicted state under the step's tick and sends the newest three inputs. A server
// state that differs from the prediction for its tick is put into the item and the later
// inputs are replayed on top. Between steps the item shows a blend of its last two states.
// Server: simulates each item one tick per step from its owner's inputs (or a fallback) and
// returns the state to the owner; every sync interval it broadcasts its tick so that clients
// run ahead of it by the round trip plus a lead.
//
// Messages (tag 3, then a u8 kind, unreliable, unordered, channel 0):
//   1 input  u32 object id | u8 n (1-3) | n x (u32 tick | u8 count | values), oldest first
//   2 state  u32 tick | u32 object id | u8 count | values
//   3 tick   u32 server step
//
// Registrations are mirrored in "predicted" as one link per item: inserting a link registers
// its target, erasing it unregisters. Each item's link has a name of its own (the item's name
// and ".link", or a unique variant when that is taken). Registrations hold their item weakly:
// one whose item was destroyed is dropped, with its link, at the next step or round. The server
// takes inputs only within a window of ticks above the last one simulated, and a client drops
// a server state whose layout is not its item's. An item whose function throws in a step or
// round is unregistered with a log line naming its path and the function; the others go on.
//
// Ticks from the wire are checked where they enter: a client takes a tick message only within
// tick_window steps of the last one taken (behind it, or ahead of it by what its own step
// counter moved since); two that agree with each other outside it mean the server's counter
// jumped for good, and the client synchronises anew. A state whose tick lies more than
// tick_window ahead of the client's step, and a state repeating the tick last acknowledged, are
// dropped; so are inputs outside the server's window. What lies beyond the windows (not a late
// copy) is reported with a rate-limited line. A client that loses its server forgets its clock:
// the next server is synchronised with from its first tick message.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "com/reflection/function.hpp"
#include "net/interpolation/stamp_window.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/wire/reader.hpp"

namespace net {

enum class PredictionMessageKind : std::uint8_t { input = 1, state = 2, tick = 3 };

class PredictionSystem : public com::Library {
public:
    static std::string default_name() { return "prediction_system.lib"; }
    static constexpr const char* folder_name = "predicted";
    static constexpr float default_threshold = 0.01f;
    static constexpr std::size_t max_history = 32;
    static constexpr std::size_t inputs_per_message = 3;
    static constexpr std::uint8_t max_steps_per_round = 3;
    // A client further off its target than this jumps there.
    static constexpr std::int32_t max_drift_steps = 4;
    // Ticks above the last simulated one that the server stores: ten seconds of default
    // steps, far beyond any lead a client takes, so that no client can grow a queue at will.
    static constexpr std::uint32_t input_window = 300;
    // Steps a tick from the server may lie off the client's expectation: a second of default
    // steps.
    static constexpr std::uint32_t tick_window = 30;

    enum class InputFallback : std::uint8_t { defaults = 0, repeat_last = 1 };

    struct InputQueue {
        std::map<std::uint32_t, com::Reflection::Arguments> inputs;
        std::uint32_t last_tick = 0;
        com::Reflection::Arguments last_input;
        std::uint8_t fallback = static_cast<std::uint8_t>(InputFallback::repeat_last);
    };

    struct ServerObject {
        com::ItemRef item;
        com::Reflection::Function simulate, get_state;
        com::Reflection::Arguments input;
        com::Reflection::Arguments state;
        InputQueue queue;
        std::uint32_t owner = 0;
    };

    struct InputRecord {
        std::uint32_t tick = 0;
        com::Reflection::Arguments inputs;
        com::Reflection::Arguments state;
    };

    struct ClientObject {
        com::ItemRef item;
        float threshold = default_threshold;
        com::Reflection::Function gather_input, simulate, get_state, set_state;
        com::Reflection::Arguments input;
        com::Reflection::Arguments scratch_state;
        com::Reflection::Arguments previous_state, current_state;
        com::Reflection::Arguments smoothed_state;
        std::deque<InputRecord> history;
        std::uint32_t last_acknowledged_tick = 0;
        // A state for last_acknowledged_tick was taken (a repeat of it is dropped).
        bool acknowledged = false;
    };

    class ServerSide {
    public:
        explicit ServerSide(PredictionSystem& system) : system_(system) {}
        void add(com::ContextItem& item);
        void remove(const com::ContextItem* item) { forget(objects_, item); }
        bool contains(const com::ContextItem* item) const { return detail::find_live(objects_, item) != nullptr; }
        ServerObject* find(const com::ContextItem* item);
        void fixed_step();
        bool drop_destroyed();

    private:
        void broadcast_tick();
        void simulate_objects();
        // Picks the tick's input; false when the item has none to simulate yet.
        static bool take_input(ServerObject& object, std::uint32_t tick);
        void send_state(std::uint32_t owner, const std::vector<std::string>& path, std::uint32_t tick,
                        const com::Reflection::Arguments& state);

        PredictionSystem& system_;
        std::unordered_map<const com::ContextItem*, ServerObject> objects_;
        // The items of one pass: an item's own functions may erase others meanwhile.
        std::vector<const com::ContextItem*> pass_;
    };

    class ClientSide {
    public:
        explicit ClientSide(PredictionSystem& system) : system_(system) {}
        void add(com::ContextItem& item, float threshold);
        void remove(const com::ContextItem* item) { forget(objects_, item); }
        bool contains(const com::ContextItem* item) const { return detail::find_live(objects_, item) != nullptr; }
        ClientObject* find(const com::ContextItem* item);
        void step();
        void smooth(float dt);
        void reconcile(ClientObject& object, std::uint32_t tick, com::Reflection::Arguments& server);
        // Every item forgets its history after a jump of the step counter.
        void reset_histories(std::uint32_t acknowledged);
        // Items that acknowledged a tick past `limit` (from a server not yet followed) start
        // again from `acknowledged`.
        void forget_acknowledged_past(std::uint64_t limit, std::uint32_t acknowledged);
        bool drop_destroyed();

        static void write_input_message(std::vector<std::uint8_t>& buffer, const std::vector<std::string>& path,
                                        const std::deque<InputRecord>& history);
        static bool state_differs(const com::Reflection::Arguments& predicted, const com::Reflection::Arguments& server,
                                  float threshold);

    private:
        static void replace_state(ClientObject& object, com::Reflection::Arguments& server);
        PredictionSystem& system_;
        std::unordered_map<const com::ContextItem*, ClientObject> objects_;
        // The items of one pass: an item's own functions may erase others meanwhile.
        std::vector<const com::ContextItem*> pass_;
    };

    PredictionSystem();
    ~PredictionSystem() noexcept(false) override;

    // An entry leaves its table at the next step or round: an item's own function may
    // unregister an item that is being stepped right then.
    template <typename Object>
    static void forget(std::unordered_map<const com::ContextItem*, Object>& objects, const com::ContextItem* item)
    {
        if (auto found = objects.find(item); found != objects.end())
            found->second.item.reset();
    }
    // A registration whose item's function threw in a step goes: a live item is unregistered
    // (its link goes too), the entry of an erased one is dropped.
    template <typename Object>
    static void drop_failed(PredictionSystem& system, std::unordered_map<const com::ContextItem*, Object>& objects,
                            const com::ContextItem* key)
    {
        if (detail::live_item(objects, key))
            system.unregister_object(const_cast<com::ContextItem*>(key));
        else
            objects.erase(key);
    }

    void initialize() override;
    void release() override;
    void on_link_inserted(com::Folder* folder, com::Link* link) override;
    void on_link_erase(com::Folder* folder, com::Link* link) override;
    void register_functions() override;

    void register_object(com::ContextItem* item, float threshold);
    void register_object(const std::vector<std::string>& path, float threshold);
    void unregister_object(com::ContextItem* item);
    void unregister_object(const std::vector<std::string>& path);
    // Whether prediction owns the item's state (replicated values for it are dropped): the
    // server's table on a server, the client's in every other role.
    bool is_registered(const com::ContextItem* item) const;
    void set_input_fallback(const com::ContextItem* item, std::uint8_t mode);

    void fixed_step();
    void update(float dt);
    // The client's server went (the driver says so): the next tick message synchronises anew.
    void forget_server();
    void on_prediction_message(int sender, wire::Reader& reader);

    com::Folder* predicted_folder() const;
    // The link that mirrors the item's registration, or null.
    com::Link* link_of(const com::ContextItem& item) const;
    const ClientObject* client_object(const com::ContextItem* item) { return client_.find(item); }
    const ServerObject* server_object(const com::ContextItem* item) { return server_.find(item); }

    std::uint32_t step = 0;
    std::uint32_t last_server_tick = 0;
    std::uint32_t target_step = 0;
    float smoothing_time = 0.0f;
    bool synced = false;
    std::uint8_t steps_this_round = 0;
    float tick_sync_elapsed = 0.0f;

    com::ContextItem* clone() override { return nullptr; }

    // One default value per code of the function's signature, in order.
    static com::Reflection::Arguments make_default_arguments(const com::Reflection::Function& function);

private:
    bool server_role() const;
    void send_input(ClientObject& object);
    void on_input(int sender, wire::Reader& reader);
    void on_tick(int sender, wire::Reader& reader);
    // Sets the client's step counter (a synchronisation).
    void jump_step(std::uint32_t to);
    void on_state(int sender, wire::Reader& reader);
    // The registered item a message names by its path id, or null.
    com::ContextItem* item_of(std::uint32_t object_id) const;
    // Registrations whose item was destroyed go, and with them their links.
    void drop_destroyed();

    ClientSide client_;
    ServerSide server_;
    com::ItemRef predicted_;
    std::unordered_set<const com::ContextItem*> pending_links_;
    std::vector<std::uint8_t> send_buffer_;
    // Object ids whose mismatched states were logged once.
    std::unordered_set<std::uint32_t> layout_logged_;
    // The server's ticks, judged by this client's step counter.
    StampWindow server_ticks_;
};

} // namespace net

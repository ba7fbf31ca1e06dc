/*
 * Runs a server and a client in one process, each in its own PeerTree, and measures traffic, step
 * times, playback error and prediction corrections. A Scope selects the tree that the global
 * getters for drivers, systems and timers work on, so code for one peer runs inside that peer's
 * Scope. start() opens the sockets, completes the handshake and builds both sides; only after it
 * succeeds may round() and result() be called. Each round steps the server, records its true
 * poses, then steps the client and compares what it shows with that history. Body indices are
 * shared by specs, records, birth times and history, so their order must stay the same on both
 * sides.
 */
#include "game/phx_net/session.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "com/folder.hpp"
#include "game/phx_net/avatar.hpp"
#include "game/phx_net/body_record.hpp"
#include "game/phx_net/correction_meter.hpp"
#include "game/phx_net/metered_socket.hpp"
#include "game/phx_net/peer_tree.hpp"
#include "game/phx_net/server_world.hpp"
#include "net/config.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/socket/gns_socket.hpp"
#include "net/socket/loopback.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/systems/replication_system.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/index.hpp"
#include "phx/step_runner.hpp"

namespace gam::phx_net {

namespace {

using Clock = std::chrono::steady_clock;
using Scope = PeerTree::Scope;

constexpr const char* records_folder = "phx_net";
constexpr const char* localhost = "127.0.0.1";
constexpr auto handshake_limit = std::chrono::seconds(5);
// The centre sits one half extent above y = 0, the top of the ground, so the avatar starts resting
// on it, turned by a quarter turn.
const AvatarState avatar_start{glm::vec3(8.0f, avatar_half_extent, 0.0f), 1.5707964f, 0.0f};
// Fixed, so that each loopback session starts its network from the same seed.
const std::uint64_t loopback_seed = 1;

bool finite(const glm::vec3& v) { return std::isfinite(v.x + v.y + v.z); }
bool finite(const glm::quat& q) { return std::isfinite(q.w + q.x + q.y + q.z); }

// Both trees use the same folder name, which gives a record the same place in each.
com::Folder* records_in(com::Folder* root) { return root->push_back<com::Folder>(std::string(records_folder)); }

// No time passed gives a rate of zero instead of a division by zero.
double per_second(std::uint64_t count, double seconds) { return seconds > 0.0 ? double(count) / seconds : 0.0; }

} // namespace

// Rounded, not truncated: at 60 steps a second, 10 s must give 600 rounds even if the quotient
// falls just under 600.
Session::Session(const Variant& variant, float seconds)
    : variant_(variant),
      seconds_(seconds),
      total_rounds_(std::size_t(std::lround(double(seconds) / double(step_seconds))))
{
    server_ = std::make_unique<PeerTree>("server", true);
    client_ = std::make_unique<PeerTree>("client", false);
}

Session::~Session()
{
    // The meter is built on avatars in both trees, so it goes before either of them.
    corrections_.reset();
    // There is no world if the handshake failed. Its destructor asks the global getters for the
    // runner and the physics systems, so it must run in the server's Scope while that tree still
    // exists.
    if (world_) {
        const Scope scope(*server_);
        world_.reset();
    }
    // The trees go with their drivers, which close the connection.
    client_.reset();
    server_.reset();
}

void Session::open_sockets()
{
    if (variant_.network.transport == Transport::loopback) {
        // Shared by both sockets. That network_ is set is also how later code tells loopback from
        // a real connection.
        network_ = std::make_shared<net::LoopbackNetwork>(loopback_seed);
        // Milliseconds become seconds and percent becomes a fraction: a loss of 5 % is stored as
        // 0.05.
        network_->conditions.latency = double(variant_.network.latency_ms) / 1000.0;
        network_->conditions.jitter = double(variant_.network.jitter_ms) / 1000.0;
        network_->conditions.loss = double(variant_.network.loss_percent) / 100.0;
    }
    const auto make = [this]() -> std::unique_ptr<net::ISocket> {
        if (network_)
            return std::make_unique<net::LoopbackSocket>(network_);
        auto socket = std::make_unique<net::GNSSocket>();
        socket->set_bind_address(localhost);
        return socket;
    };
    for (PeerTree* tree : {server_.get(), client_.get()}) {
        const Scope scope(*tree);
        // The driver takes ownership of the socket below. The plain pointer kept here is for
        // reading the traffic, and is good only as long as the tree.
        auto socket = std::make_unique<MeteredSocket>(make());
        (tree == server_.get() ? server_socket_ : client_socket_) = socket.get();
        // Every network step is a physics step: replication and prediction run at 60 Hz. The
        // driver keeps the interval it was made with, so it is told too.
        net::config()->set_update_interval(step_seconds);
        net::driver()->set_update_interval(step_seconds);
        net::driver()->set_socket(std::move(socket));
    }
}

// On failure, error holds the reason and neither the world nor the records have been made.
bool Session::start(std::string& error)
{
    open_sockets();
    if (!handshake(error))
        return false;
    make_server_side();
    make_client_side();
    // Taken last, so that the bytes and messages of the handshake are left out of the measured
    // rates.
    server_bytes_at_start_ = server_socket_->traffic().bytes_sent;
    client_bytes_at_start_ = client_socket_->traffic().bytes_sent;
    server_messages_at_start_ = server_socket_->traffic().messages_sent;
    client_messages_at_start_ = client_socket_->traffic().messages_sent;
    return true;
}

bool Session::handshake(std::string& error)
{
    int port = 0;
    {
        const Scope scope(*server_);
        // Port 0 leaves the choice of port open. The one really bound is read back below and
        // handed to the client.
        if (!net::driver()->start_server(0, 1)) {
            error = "the server could not start";
            return false;
        }
        // The casts must match the socket types chosen in open_sockets(), which depend on network_
        // in the same way.
        port = network_ ? static_cast<net::LoopbackSocket&>(server_socket_->inner()).bound_port()
                        : static_cast<net::GNSSocket&>(server_socket_->inner()).bound_port();
    }
    {
        const Scope scope(*client_);
        if (!net::driver()->start_client(localhost, port)) {
            error = fmt::format("the client could not start towards port {}", port);
            return false;
        }
    }
    // Real time, also for loopback, whose own clock moves only when a round advances it.
    const auto deadline = Clock::now() + handshake_limit;
    // Joined, and the client knows the server's step from a tick broadcast: before that its
    // prediction sends no input. Ticks go out unreliably once a second, and over ENet the first
    // may be lost, so the measured rounds begin only once one has arrived.
    const auto in_session = [this] {
        const Scope scope(*client_);
        return net::driver()->own_client_id() >= 0 && net::prediction_system()->synced;
    };
    while (!in_session() && Clock::now() < deadline) {
        handshake_round();
        // A real connection needs wall time to deliver messages, so the loop gives it some.
        // Loopback needs none.
        if (!network_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked again, because the loop also ends on the deadline, and its last round may have
    // completed the join.
    if (!in_session()) {
        error = "the client did not join and learn the server's step within 5 s";
        return false;
    }
    return true;
}

// Moves only the network and the two trees: the physics world and the records do not exist yet.
void Session::handshake_round()
{
    if (network_)
        network_->advance(double(step_seconds));
    for (PeerTree* tree : {server_.get(), client_.get()}) {
        const Scope scope(*tree);
        tree->round(step_seconds);
    }
}

void Session::make_server_side()
{
    // The id is known to the client's driver, so it is read in the client's Scope before the
    // server's is entered. The handshake has made sure that it is not negative.
    std::uint32_t owner = 0;
    {
        const Scope scope(*client_);
        owner = std::uint32_t(net::driver()->own_client_id());
    }
    const Scope scope(*server_);
    // Must come before the ServerWorld, whose constructor adds its world to the runner only if
    // there is one by then.
    runner_ = phx::insert_step_runner(osi::get_updaters());
    runner_->set_update_interval(step_seconds);
    world_ = std::make_unique<ServerWorld>(variant_.pile_side, seconds_);
    com::Folder* folder = records_in(server_->root());
    // The same arguments as the world was given, so index i means the same body in both.
    const std::vector<BodySpec> specs = body_specs(variant_.pile_side, seconds_);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto* record = folder->push_back<BodyRecord>(specs[i].name);
        record->show(specs[i].start);
        server_records_.push_back(record);
        born_at_.push_back(0.0);
        // Boxes are replicated from the start. A sphere has no body yet, so server_round() does
        // this when it is thrown.
        if (world_->bodies()[i])
            replicate(i);
    }
    server_avatar_ = folder->push_back<Avatar>(step_seconds, owner, avatar_start);
    server_avatar_->set_body(world_->avatar_box());
    net::prediction_system()->register_object(server_avatar_, net::PredictionSystem::default_threshold);
}

// Needs a body that exists already, since the record is tied to it here. It runs once for each
// body: at setup for a box, at the throw for a sphere.
void Session::replicate(std::size_t body)
{
    BodyRecord* record = server_records_[body];
    record->set_body(world_->bodies()[body]);
    net::replication_system()->register_property(record, "get_position", "set_position", 0.0);
    net::replication_system()->register_property(record, "get_rotation", "set_rotation", 0.0);
}

// Mirrors the server's records by name and order, but without bodies: their poses come from
// replication. The two setters allowed here are the ones replicate() names, and interpolation
// plays their values back after a delay.
void Session::make_client_side()
{
    const Scope scope(*client_);
    com::Folder* folder = records_in(client_->root());
    for (const BodySpec& spec : body_specs(variant_.pile_side, seconds_)) {
        auto* record = folder->push_back<BodyRecord>(spec.name);
        record->show(spec.start);
        for (const char* setter : {"set_position", "set_rotation"}) {
            net::replication_system()->allow_replicated(record, setter);
            net::interpolation_system()->register_property(record, setter, interpolation_delay);
        }
        client_records_.push_back(record);
    }
    client_avatar_ = folder->push_back<Avatar>(step_seconds, 0u, avatar_start);
    net::prediction_system()->register_object(client_avatar_, net::PredictionSystem::default_threshold);
    // Needs both avatars, so the server's side must have been made first.
    corrections_ =
        std::make_unique<CorrectionMeter>(*server_avatar_, *client_avatar_, net::PredictionSystem::default_threshold);
}

// The network's clock moves first, then the server, then the client, so the history already holds
// this round's poses when the client is measured.
void Session::round()
{
    if (network_)
        network_->advance(double(step_seconds));
    server_round();
    client_round();
    ++rounds_;
}

void Session::server_round()
{
    const Scope scope(*server_);
    // throw_due() appends, so last round's throws must go or they would be registered again.
    thrown_.clear();
    world_->throw_due(server_->seconds(), thrown_);
    for (std::size_t body : thrown_) {
        born_at_[body] = server_->seconds();
        replicate(body);
    }
    // The runner steps after the driver, as it would from the updaters, but timed on its own.
    server_->round(step_seconds, runner_, [this] {
        // The runner may take no step in a round. Such a round is not sampled, as its near-zero
        // time would pull the median and the percentile down.
        const std::uint64_t before = runner_->step_count();
        const auto t0 = Clock::now();
        runner_->next_round();
        const float ms = std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
        if (runner_->step_count() != before)
            step_ms_.push_back(ms);
    });
    std::vector<glm::vec3> positions;
    positions.reserve(server_records_.size());
    // The bodies' own poses, not what the records last let out: the deadband's error counts.
    for (std::size_t i = 0; i < server_records_.size(); ++i) {
        // A sphere not thrown yet gives its record's start position. This keeps every stamp the
        // same length, which PoseHistory::at() relies on.
        const phx::dyn::RigidBody* body = world_->bodies()[i];
        positions.push_back(body ? body->position() : server_records_[i]->position());
    }
    // Stamped with the server's timer, as its Scope is still in force.
    history_.record(osi::get_timer()->passed_seconds(), std::move(positions));
}

void Session::client_round()
{
    const Scope scope(*client_);
    // The meter brackets the client's round, so what it sees as change is what that round did.
    corrections_->before_round();
    client_->round(step_seconds);
    corrections_->after_round();
    measure_client();
}

// Compares each shown position with the server's at the moment being played back, not at the
// present one. The playback delay itself is therefore not counted as error.
void Session::measure_client()
{
    net::InterpolationSystem* playback = net::interpolation_system();
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < client_records_.size(); ++i) {
        const BodyRecord* record = client_records_[i];
        // Once false it stays false, so a single bad pose in any round shows in the result.
        client_finite_ = client_finite_ && finite(record->position()) && finite(record->rotation());
        net::InterpolatedProperty* property = playback->find_property(record, "set_position");
        // Nothing to play back yet, so the record's position would tell nothing about replication.
        if (!property || property->interpolation.waiting())
            continue;
        // Before its throw a sphere is no body of the server's: nothing to compare.
        const double time = property->interpolation.render_time();
        if (time < born_at_[i])
            continue;
        // Empty when the playback time lies outside the kept history. Such a sample is skipped and
        // not counted as zero.
        const std::optional<glm::vec3> truth = history_.at(time, i);
        if (!truth)
            continue;
        const float error = glm::length(record->position() - *truth);
        errors_.push_back(error);
        sum += double(error);
        ++count;
    }
    // Zero also when nothing could be compared, as in the first rounds.
    last_round_error_ = count > 0 ? sum / double(count) : 0.0;
}

// Counted since start() and divided by simulated time, so the rate does not depend on how fast the
// machine runs the rounds.
double Session::to_client_bytes_per_s() const
{
    return per_second(server_socket_->traffic().bytes_sent - server_bytes_at_start_, simulated_seconds());
}

double Session::to_server_bytes_per_s() const
{
    return per_second(client_socket_->traffic().bytes_sent - client_bytes_at_start_, simulated_seconds());
}

VariantResult Session::result() const
{
    VariantResult r;
    r.variant = variant_;
    r.seconds = float(simulated_seconds());
    // All planned bodies less the boxes: spheres count here even if the session was stopped before
    // their throw.
    r.spheres = int(body_specs(variant_.pile_side, seconds_).size()) - variant_.boxes();
    r.steps = step_ms_.size();
    // Both helpers take the list by value, so their partial sorting leaves step_ms_ as it was.
    r.step_ms_median = median_figure(step_ms_);
    const Spread steps = spread_of(step_ms_);
    r.step_ms_p95 = steps.p95;
    r.step_ms_max = steps.max;
    {
        // The physics queries need the server's Scope; the remaining figures come from members.
        const Scope scope(*server_);
        r.asleep = world_->asleep();
        r.server_finite = world_->all_finite();
    }
    r.client_finite = client_finite_;
    const double s = simulated_seconds();
    r.to_client_bytes_per_s = to_client_bytes_per_s();
    r.to_server_bytes_per_s = to_server_bytes_per_s();
    r.to_client_messages_per_s = per_second(server_socket_->traffic().messages_sent - server_messages_at_start_, s);
    r.to_server_messages_per_s = per_second(client_socket_->traffic().messages_sent - client_messages_at_start_, s);
    // Taken over all bodies and rounds together, unlike last_round_error_, which is the mean of
    // one round.
    r.error = spread_of(errors_);
    r.reconciliations = corrections_->reconciliations();
    r.resets = corrections_->resets();
    r.answered = corrections_->answered();
    r.largest_correction_m = corrections_->largest_correction();
    r.avatar_simulations = server_avatar_->simulations();
    return r;
}

} // namespace gam::phx_net

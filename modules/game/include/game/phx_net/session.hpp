#pragma once

// One run of the phx_net benchmark: a server tree that steps the physics world with its step
// runner and replicates every body's position and rotation, and a client tree that plays them
// back through interpolation and predicts its own avatar, connected through their network
// drivers over ENet on 127.0.0.1 or the loopback network. Each `round` is one 1/60 s round of
// the server and then of the client, run as fast as it goes; the loopback's clock moves with
// the rounds, ENet carries the packets at once.
//
// Measured per round: the server's physics step (wall time of the runner's step), what the
// client shows for each body against the server's pose at the same server time, and the
// avatar's corrections; traffic both ways through the sockets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/phx_net/pose_history.hpp"
#include "game/phx_net/variants.hpp"

namespace net {
class LoopbackNetwork;
}
namespace phx {
class StepRunner;
}

namespace gam::phx_net {

class Avatar;
class BodyRecord;
class CorrectionMeter;
class MeteredSocket;
class PeerTree;
class ServerWorld;

inline constexpr float step_seconds = 1.0f / 60.0f;
// How far the client's playback trails the newest snapshot.
inline constexpr float interpolation_delay = 0.1f;

struct VariantResult {
    Variant variant;
    float seconds = 0.0f;
    int spheres = 0;
    std::size_t steps = 0;
    double step_ms_median = 0.0;
    double step_ms_p95 = 0.0;
    double step_ms_max = 0.0;
    int asleep = 0;
    bool server_finite = true;
    bool client_finite = true;
    double to_client_bytes_per_s = 0.0;
    double to_server_bytes_per_s = 0.0;
    double to_client_messages_per_s = 0.0;
    double to_server_messages_per_s = 0.0;
    Spread error;
    std::uint32_t reconciliations = 0;
    std::uint32_t resets = 0;
    std::uint32_t answered = 0;
    double largest_correction_m = 0.0;
    std::uint32_t avatar_simulations = 0;
};

class Session {
public:
    // `seconds` of simulated time; the spheres thrown within them are known to both peers.
    Session(const Variant& variant, float seconds);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // The handshake, then the world and every registration. False with `error` set when the
    // peers did not connect within 5 s of wall time.
    bool start(std::string& error);
    void round();
    bool done() const noexcept { return rounds_ >= total_rounds_; }
    double simulated_seconds() const noexcept { return double(rounds_) * double(step_seconds); }
    VariantResult result() const;

    // For drawing: the server's bodies, the client's records in the same order, the avatars.
    const ServerWorld& server_world() const { return *world_; }
    const std::vector<BodyRecord*>& client_records() const noexcept { return client_records_; }
    const Avatar& server_avatar() const { return *server_avatar_; }
    const Avatar& client_avatar() const { return *client_avatar_; }
    // What each side has sent so far per simulated second, and the mean error of the last round.
    double to_client_bytes_per_s() const;
    double to_server_bytes_per_s() const;
    double last_round_error() const noexcept { return last_round_error_; }

private:
    void open_sockets();
    bool handshake(std::string& error);
    void handshake_round();
    void make_server_side();
    void make_client_side();
    void server_round();
    void client_round();
    void replicate(std::size_t body);
    void measure_client();

    Variant variant_;
    float seconds_;
    std::size_t total_rounds_;
    std::size_t rounds_ = 0;
    std::shared_ptr<net::LoopbackNetwork> network_;
    std::unique_ptr<PeerTree> server_;
    std::unique_ptr<PeerTree> client_;
    MeteredSocket* server_socket_ = nullptr;
    MeteredSocket* client_socket_ = nullptr;
    phx::StepRunner* runner_ = nullptr;
    std::unique_ptr<ServerWorld> world_;
    std::vector<BodyRecord*> server_records_;
    // The server time from which each body is in the world (a sphere from its throw).
    std::vector<double> born_at_;
    std::vector<BodyRecord*> client_records_;
    Avatar* server_avatar_ = nullptr;
    Avatar* client_avatar_ = nullptr;
    std::unique_ptr<CorrectionMeter> corrections_;
    PoseHistory history_;
    std::vector<float> step_ms_;
    std::vector<float> errors_;
    // What each socket had sent when the measured rounds began.
    std::uint64_t server_bytes_at_start_ = 0, client_bytes_at_start_ = 0;
    std::uint64_t server_messages_at_start_ = 0, client_messages_at_start_ = 0;
    bool client_finite_ = true;
    double last_round_error_ = 0.0;
    std::vector<std::size_t> thrown_;
};

} // namespace gam::phx_net

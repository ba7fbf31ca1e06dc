#pragma once

// Physics on a server replicated to a client: per variant a Session (see phx_net/session.hpp)
// run for its simulated seconds as fast as it goes, one console line each, then the report
// "phx_net_benchmark.xml". Without given variants the run takes the table, or with "--net" the
// table's two pile sizes on that network. A visual run shows variant N of that list at wall-clock
// pace, the server's world beside the client's.

#include <memory>
#include <vector>

#include "game/phx_net/session.hpp"
#include "game/phx_net/variants.hpp"
#include "game/shell/scene.hpp"

namespace gam {

namespace phx_net {
class SideBySide;
}

class PhxNetBenchmark : public Scene {
public:
    explicit PhxNetBenchmark(std::vector<phx_net::Variant> variants = {}, float seconds = phx_net::variant_seconds);
    ~PhxNetBenchmark() override;

    void start(const SceneContext& context) override;
    void stop() override;
    void update() override;

    const std::vector<phx_net::VariantResult>& results() const noexcept { return results_; }

private:
    enum class State { run, report, idle };

    // The variants of the run: the given ones, or those the options choose; false when the
    // options are bad (the run then ends as failed).
    bool choose_variants();
    bool open_session(const phx_net::Variant& variant);
    void run_headless();
    void run_visual();
    void finish_variant();
    void write_report();

    std::vector<phx_net::Variant> variants_;
    float seconds_;
    SceneContext context_;
    State state_ = State::idle;
    std::size_t position_ = 0;
    std::unique_ptr<phx_net::Session> session_;
    std::unique_ptr<phx_net::SideBySide> view_;
    std::vector<phx_net::VariantResult> results_;
    float pending_seconds_ = 0.0f;
};

} // namespace gam

/*
 * Runs network variants one after another and writes a report, or shows a single variant at
 * wall-clock pace. start() settles the variant list and the state, and update() then acts on that
 * state at each call. Headless rounds open a session, step it and store its result until the list
 * runs out, which leads to the report. The visual path opens its session in start() and never
 * enters the report state.
 */
#include "game/benchmarks/phx_net_benchmark.hpp"

#include <algorithm>
#include <string>

#include "game/benchmarks/variant_list.hpp"
#include "game/phx_net/report.hpp"
#include "game/phx_net/side_by_side.hpp"
#include "game/program_options.hpp"
#include "game/reports/console.hpp"
#include "game/shell/run_end.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace gam {

namespace {

constexpr const char* tag = "phx_net";
// Wall time one program round may spend on simulated rounds, so that the loop stays live.
constexpr float round_budget_ms = 30.0f;
// Simulated rounds a visual program round may catch up by.
constexpr int visual_catch_up = 4;

} // namespace

PhxNetBenchmark::PhxNetBenchmark(std::vector<phx_net::Variant> variants, float seconds)
    : variants_(std::move(variants)), seconds_(seconds)
{
}

PhxNetBenchmark::~PhxNetBenchmark() = default;

bool PhxNetBenchmark::choose_variants()
{
    // A list given to the constructor wins over the program option. The list also survives a
    // restart, so a second start() keeps the first choice.
    if (!variants_.empty())
        return true;
    const std::string net = get_program_options()->net();
    if (net.empty()) {
        variants_ = phx_net::all_variants_table();
        return true;
    }
    std::string error;
    const std::optional<phx_net::Network> network = phx_net::parse_network(net, error);
    if (!network) {
        log_line("[%s] %s\n", tag, error.c_str());
        return false;
    }
    variants_ = phx_net::variants_on(*network);
    return true;
}

void PhxNetBenchmark::start(const SceneContext& context)
{
    context_ = context;
    position_ = 0;
    results_.clear();
    // Stays idle until all the steps below succeed, so an early return leaves update() with
    // nothing to do.
    state_ = State::idle;
    if (!choose_variants()) {
        request_end(RunEnd::failure);
        return;
    }
    if (context_.visual) {
        if (!accept_visual_variant(tag, context_.variant, int(variants_.size())))
            return;
        position_ = std::size_t(context_.variant);
        if (!open_session(variants_[position_]))
            return;
        // The view is built on the open session, so the session has to exist first.
        view_ = std::make_unique<phx_net::SideBySide>(*session_, context_.light);
    }
    state_ = State::run;
}

bool PhxNetBenchmark::open_session(const phx_net::Variant& variant)
{
    session_ = std::make_unique<phx_net::Session>(variant, seconds_);
    std::string error;
    if (session_->start(error))
        return true;
    log_line("[%s] variant %d (%s): %s\n", tag, int(position_), phx_net::describe(variant.network).c_str(),
             error.c_str());
    session_.reset();
    state_ = State::idle;
    request_end(RunEnd::failure);
    return false;
}

void PhxNetBenchmark::update()
{
    switch (state_) {
    case State::run:
        context_.visual ? run_visual() : run_headless();
        break;
    case State::report:
        write_report();
        break;
    case State::idle:
        break;
    }
}

void PhxNetBenchmark::run_headless()
{
    // finish_variant() resets the session, so the next variant is opened here on the following
    // update.
    if (!session_ && !open_session(variants_[position_]))
        return;
    const Clock::time_point began = Clock::now();
    // The budget is checked only between simulated rounds, so a call can overrun it by the length
    // of the last round.
    while (!session_->done() && elapsed_ms(began) < round_budget_ms)
        session_->round();
    if (session_->done())
        finish_variant();
}

void PhxNetBenchmark::finish_variant()
{
    results_.push_back(session_->result());
    session_.reset();
    // position_ still counts from zero here, so the first of three variants is passed as 1 of 3.
    const std::string line = phx_net::progress_line(results_.back(), int(position_) + 1, int(variants_.size()));
    log_line("%s", line.c_str());
    ++position_;
    if (position_ >= variants_.size())
        state_ = State::report;
}

void PhxNetBenchmark::run_visual()
{
    // At wall-clock pace: the program's round time in whole simulated rounds.
    pending_seconds_ += osi::get_timer()->dt();
    int rounds = 0;
    while (pending_seconds_ >= phx_net::step_seconds && rounds < visual_catch_up) {
        session_->round();
        pending_seconds_ -= phx_net::step_seconds;
        ++rounds;
    }
    // Drops any backlog beyond one step. With ten steps pending, four run and the six left shrink
    // to one, so a long stall is not replayed over later rounds.
    pending_seconds_ = std::min(pending_seconds_, phx_net::step_seconds);
    view_->draw(*session_);
}

void PhxNetBenchmark::write_report()
{
    const bool written = phx_net::write_report(results_);
    state_ = State::idle;
    request_end(written ? RunEnd::success : RunEnd::failure);
}

void PhxNetBenchmark::stop()
{
    // The view was built on the session, so it is released before it.
    view_.reset();
    session_.reset();
}

} // namespace gam

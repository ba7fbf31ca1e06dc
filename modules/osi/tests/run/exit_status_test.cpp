#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/runner.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"

namespace {

// Asks for the end in its first round, the way a benchmark does after its report.
struct Ender : com::Runner {
    explicit Ender(std::function<void()> action) : com::Runner("ender", true), action(std::move(action)) {}
    void next_round() override { action(); }
    std::function<void()> action;
};

int run_with(std::function<void()> action)
{
    osi::Config config;
    config.data_root = std::filesystem::path(VORN_SOURCE_DIR) / "data";
    config.window_size = {32u, 32u};
    config.skipped_rounds = 0;
    config.min_dt = 0.0001f;
    config.cpu_yield_ms = 0;
    config.engine_modules = {
        osi::Module{[&config](com::Folder* root) { osi::boot(root, config); }, osi::shutdown},
        osi::Module{[&action](com::Folder*) { osi::get_updaters()->push_back<Ender>(std::move(action)); }, {}}};
    return osi::run(config);
}

} // namespace

TEST(RunExitStatus, IsTheRequestedOutcome)
{
    struct Case {
        const char* what;
        std::function<void()> requests;
        int status;
    };
    const std::vector<Case> cases = {
        {"a plain request", [] { osi::termination()->request(); }, 0},
        {"a failure", [] { osi::termination()->request(true); }, osi::failure_status},
        // A later plain request in the same round does not hide the failure.
        {"a failure then a plain request",
         [] {
             osi::termination()->request(true);
             osi::termination()->request();
         },
         osi::failure_status},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_with(c.requests), c.status) << c.what;
    // The mark belongs to one run: the next run starts clean.
    EXPECT_EQ(run_with([] { osi::termination()->request(); }), 0);
}

TEST(RunExitStatus, TerminationItemKeepsTheMarkInItsCopy)
{
    osi::Termination item;
    EXPECT_FALSE(item.failed());
    item.request(true);
    item.request(false);
    EXPECT_TRUE(item.requested());
    EXPECT_TRUE(item.failed());
    std::unique_ptr<com::ContextItem> copy(item.clone());
    EXPECT_TRUE(static_cast<osi::Termination*>(copy.get())->failed());
}

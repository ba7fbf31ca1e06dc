#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "input_run.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"

TEST(RunExitStatus, IsTheRequestedOutcome)
{
    // Without a request of its own the script ends the run plainly after its steps.
    struct Case {
        const char* what;
        std::function<void()> requests;
        int status;
    };
    const std::vector<Case> cases = {
        {"a plain request", [] {}, 0},
        {"a failure", [] { osi::termination()->request(true); }, osi::failure_status},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_run::run({c.requests}), c.status) << c.what;
    // The mark belongs to one run: the next run starts clean.
    EXPECT_EQ(input_run::run({}), 0);
}

TEST(RunExitStatus, TerminationItemKeepsTheMarkInItsCopy)
{
    osi::Termination item;
    EXPECT_FALSE(item.failed());
    item.request(true);
    // A later plain request does not hide the failure.
    item.request(false);
    EXPECT_TRUE(item.requested());
    EXPECT_TRUE(item.failed());
    std::unique_ptr<com::ContextItem> copy(item.clone());
    EXPECT_TRUE(static_cast<osi::Termination*>(copy.get())->failed());
}

/*
 * Tests the net module as a whole: what boot builds and shutdown leaves behind, how the cached
 * indexes track the current root, what an idle driver does, and which settings the config accepts.
 * Most tests make a NetTree, which supplies a booted tree, and then compare what the net and osi
 * accessors return with the items located by path in that tree. The accessors depend on which root
 * is current, so tests with several trees must enter one before asking. The last test builds its
 * trees by hand in order to drop them without a shutdown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "net/config.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/interpolators.hpp"
#include "net_tree.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace com::Reflection;

// Keeps the folder's own order, so comparing the result checks the order of creation as well as
// the names.
std::vector<std::string> names(const com::Folder& folder)
{
    std::vector<std::string> result;
    for (const auto* item : folder.items())
        result.push_back(item->name());
    return result;
}

// The folder ends up with 15 entries: the ten items and five record folders. Boot order matters
// because a record folder is expected directly behind the system that owns it.
TEST(NetModule, BootMakesTheTenItemsInOrderAndShutdownLeavesTheUpdaterFolder)
{
    auto tree = std::make_unique<net::testing::NetTree>();
    com::Folder* root = tree->root();
    auto* folder = root->find<com::Folder>("net");
    ASSERT_TRUE(folder);
    // Each system's own record folder lands right after it.
    EXPECT_EQ(names(*folder),
              (std::vector<std::string>{
                  "config", "driver", "context_id_table.lib", "rpc_system.lib", "replication_system.lib", "replicated",
                  "interpolators.lib", "interpolation_system", "interpolated", "dead_reckoning_system", "dead_reckoned",
                  "lag_compensation_system.lib", "lag_compensated", "prediction_system.lib", "predicted"}));
    auto* updaters_net = osi::get_updaters()->find<com::Folder>("net");
    ASSERT_TRUE(updaters_net);
    EXPECT_EQ(names(*updaters_net),
              (std::vector<std::string>{"driver.link", "interpolation_system.link", "dead_reckoning_system.link"}));
    EXPECT_EQ(updaters_net->find<com::Link>("driver.link")->target(), net::driver());
    EXPECT_EQ(net::Index::instance().folder, folder);

    // Shutdown removes the net folder from the root but not the one under the updaters. The links
    // there survive with a null target, which is what lets the next boot point them at new items.
    net::shutdown(root);
    EXPECT_FALSE(root->find("net"));
    auto* left = osi::get_updaters()->find<com::Folder>("net");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->find<com::Link>("driver.link")->target(), nullptr);

    // A second boot reuses the folder and builds a fresh index.
    net::boot(root);
    // Comparing pointers shows that the very same folder was taken up again, not replaced by one
    // of equal name.
    EXPECT_EQ(osi::get_updaters()->find<com::Folder>("net"), left);
    EXPECT_EQ(left->find<com::Link>("driver.link")->target(), net::driver());
    EXPECT_EQ(net::driver(), root->locate({"net", "driver"}));
    EXPECT_EQ(net::driver()->role(), net::SocketRole::none);
}

TEST(NetModule, IndexFollowsTheCurrentRoot)
{
    net::testing::NetTree server("server");
    net::testing::NetTree client("client");
    // The client tree was made last, yet it is entered explicitly so that the check does not
    // depend on what construction leaves current. Each enter must redirect the net and the osi
    // index alike.
    client.enter();
    EXPECT_EQ(net::driver(), client.root()->locate({"net", "driver"}));
    EXPECT_EQ(osi::get_updaters(), client.root()->locate({"osi", "runners", "updaters"}));
    server.enter();
    EXPECT_EQ(net::driver(), server.root()->locate({"net", "driver"}));
    EXPECT_EQ(net::config(), server.root()->locate({"net", "config"}));
    EXPECT_EQ(osi::get_timer(), server.root()->locate({"osi", "timer"}));
}

TEST(NetModule, MissingItemFailsTheIndexWithItsAssumption)
{
    net::testing::NetTree tree;
    tree.root()->find<com::Folder>("net")->erase("interpolators.lib");
    // Dropping the cached index forces instance() to look up every item again; a cached one would
    // not notice the erased item.
    net::detail::forget_index();
    try {
        net::Index::instance();
        FAIL();
    } catch (const assumption_failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("index"), std::string::npos) << text;
        // The expected text names a lambda inside the Index constructor, so moving that lookup
        // elsewhere changes the message and this check.
        EXPECT_NE(text.find("{net::Index::{ctor}::<lambda_1>::operator ()} : Assumption failure."), std::string::npos)
            << text;
    }
    // Gives the tree an item of the erased kind again before its destructor runs.
    tree.root()->find<com::Folder>("net")->push_back<net::Interpolators>();
}

TEST(NetModule, IdleDriverRoundsSendNothingAndTheRoleIsNone)
{
    net::testing::NetTree tree;
    auto* driver = net::driver();
    // Ten rounds of 0.05 s add up to 0.5 s, or 15 update intervals of 1/30 s, so the driver has
    // steps due and still does nothing without a role. A ping of -1 stands for a peer that is not
    // there.
    for (int i = 0; i < 10; ++i)
        tree.round(0.05f);
    EXPECT_EQ(driver->role(), net::SocketRole::none);
    EXPECT_EQ(driver->ping(0), -1.0f);
    EXPECT_TRUE(driver->peers().empty());
    EXPECT_EQ(driver->refused_packets(), 0u);
    EXPECT_FLOAT_EQ(driver->update_interval(), 1.0f / 30.0f);
}

struct ConfigTest : ::testing::Test {
    // Declared before config on purpose: members are built in this order, and net::config() needs
    // the tree to exist.
    net::testing::NetTree tree;
    net::Config& config = *net::config();

    // Reads through the reflected function, as a caller by name would. make_arguments prepares the
    // slots, and the result is read back from slot 0.
    float get(const char* name)
    {
        auto& function = config.functions().at(name);
        Arguments arguments = make_arguments(function);
        invoke(function, arguments);
        return slot_value<ValueFLOAT>(arguments, 0);
    }
    // A refused value surfaces as an exception that passes through invoke to the caller.
    void set(const char* name, float value)
    {
        Arguments arguments{make_value(value)};
        invoke(config.functions(), name, arguments);
    }
};

TEST_F(ConfigTest, DefaultsGettersAndSetters)
{
    EXPECT_EQ(get("get_update_interval"), 1.0f / 30.0f);
    // The derived defaults are multiples of the default interval: 0.4 / 30 is about 0.0133 s here,
    // and 4 / 30 about 0.133 s for the input lead.
    EXPECT_EQ(config.get_dead_reckoning_correction_time(), 0.4f * (1.0f / 30.0f));
    EXPECT_EQ(config.get_prediction_input_lead(), 4.0f * (1.0f / 30.0f));
    EXPECT_EQ(config.get_lag_compensation_history(), 1.0f);
    EXPECT_EQ(config.get_prediction_tick_sync_interval(), 1.0f);
    EXPECT_EQ(get("get_dead_reckoning_correction_threshold"), 0.05f);

    set("set_update_interval", 0.05f);
    EXPECT_EQ(get("get_update_interval"), 0.05f);
    // The driver keeps its own step, and the derived defaults do not follow.
    EXPECT_FLOAT_EQ(net::driver()->update_interval(), 1.0f / 30.0f);
    // With an interval of 0.05 a following lead would be 0.2; it stays at about 0.133 because it
    // does not track the setter.
    EXPECT_EQ(config.get_prediction_input_lead(), 4.0f * (1.0f / 30.0f));

    set("set_replication_full_resend_interval", 0.1f);
    // The direct getter returns the float 0.1f widened to double, hence the long literal. Through
    // reflection the value narrows back to exactly 0.1f.
    EXPECT_EQ(config.get_replication_full_resend_interval(), 0.10000000149011612);
    EXPECT_EQ(get("get_replication_full_resend_interval"), 0.1f);
    set("set_dead_reckoning_correction_time", 0.0f);
    // Zero is a valid correction time, whereas the update interval refuses it.
    EXPECT_EQ(get("get_dead_reckoning_correction_time"), 0.0f);
    set("set_dead_reckoning_correction_threshold", 0.2f);
    EXPECT_EQ(get("get_dead_reckoning_correction_threshold"), 0.2f);
}

TEST_F(ConfigTest, SettersRefuseValuesTheReadersCannotUseAndKeepTheOldValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* setter;
        const char* getter;
        std::vector<float> refused;
    };
    // The two intervals must be above zero, so 0 is among their refused values. The two correction
    // settings list only negative and non-finite ones.
    const Case cases[] = {
        {"set_update_interval", "get_update_interval", {0.0f, -0.1f, nan, inf}},
        {"set_replication_full_resend_interval", "get_replication_full_resend_interval", {0.0f, -1.0f, nan, inf}},
        {"set_dead_reckoning_correction_time", "get_dead_reckoning_correction_time", {-0.01f, nan, inf}},
        {"set_dead_reckoning_correction_threshold", "get_dead_reckoning_correction_threshold", {-1.0f, nan, -inf}},
    };
    for (const auto& c : cases) {
        const float before = get(c.getter);
        for (float value : c.refused) {
            EXPECT_THROW(set(c.setter, value), assumption_failure) << c.setter << " " << value;
            // Checked after each refusal, not once at the end, so a setter that stores before it
            // throws is caught. A stored NaN would fail too, since NaN equals nothing.
            EXPECT_EQ(get(c.getter), before) << c.setter;
        }
    }
}

} // namespace

namespace {

// A tree dropped without its shutdowns, and a new one (perhaps at the same address): the
// indexes must not hand out the old tree's items.
// The settings are reached only through the checked setters.
template <typename T>
concept exposes_settings = requires(T config)
{
    config.update_interval;
    config.replication_full_resend_interval;
};
static_assert(!exposes_settings<net::Config>);

TEST(NetModule, IndexesDoNotOutliveTheirRoot)
{
    // Repeating the cycle gives the allocator the chance to reuse an address, where comparing root
    // pointers alone could mistake the new tree for the old one.
    for (int i = 0; i < 3; ++i) {
        auto* root = new com::Folder("root");
        com::set_root(root);
        auto* osi = root->push_back<com::Folder>(std::string("osi"));
        // The updaters folder has to be in place before boot, which adds its links beneath it.
        auto* updaters =
            osi->push_back<com::Folder>(std::string("runners"))->push_back<com::Folder>(std::string("updaters"));
        osi->push_back<osi::Timer>();
        net::boot(root);
        EXPECT_EQ(osi::get_updaters(), updaters);
        EXPECT_EQ(net::driver(), root->locate({"net", "driver"}));
        net::driver()->next_round();
        // The items are destroyed while their root is still current; only then is the root unset
        // and deleted.
        root->clear();
        com::set_root(nullptr);
        delete root;
    }
    // The last root is gone, so both indexes are dropped to keep later tests from meeting its dead
    // items.
    net::detail::forget_index();
    osi::detail::forget_index();
}

} // namespace

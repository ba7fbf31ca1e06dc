// The test programs' window, context and module boots.

#include "gl_testing/environment.hpp"

#include <exception>
#include <utility>

#include "osi/run.hpp"

namespace gl_testing {

Environment::Environment(std::vector<osi::Module> after_osi) : after_osi_(std::move(after_osi)) {}

// The configuration is made here, not at construction (before main): a program that only lists
// its tests never looks for the data folder.
void Environment::SetUp()
{
    if (!config_)
        config_ = make_config("gl test", after_osi_);
    pin_gl_driver();
    try {
        osi::init(*config_);
    } catch (const std::exception& error) {
        osi::finish();
        FAIL() << "the GL test environment did not start: " << error.what();
    }
}

void Environment::TearDown() { osi::finish(); }

Environment* add_environment(std::vector<osi::Module> after_osi)
{
    auto* environment = new Environment(std::move(after_osi));
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}

} // namespace gl_testing

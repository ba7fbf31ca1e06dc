// The test programs' window, context and module boots.

#include "gl_testing/environment.hpp"

#include <exception>
#include <utility>

#include "osi/run.hpp"

namespace gl_testing {

Environment::Environment(std::vector<osi::Module> after_osi) : config_(make_config("gl test", std::move(after_osi))) {}

void Environment::SetUp()
{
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

// One window and context for the shader-graph suite, over a data root of its own in which the
// texture tests write their images.

#include <filesystem>
#include <string>

#include <unistd.h>

#include "gl_testing/environment.hpp"
#include "graph_testing.hpp"
#include "osi/run.hpp"

namespace graph_testing {

namespace {

std::filesystem::path make_data_root()
{
    return std::filesystem::temp_directory_path() / ("vorn_shader_graph_" + std::to_string(::getpid()));
}

class Environment : public ::testing::Environment {
public:
    // The configuration is made at the first SetUp, not before main: listing the tests needs
    // no source folder.
    void SetUp() override
    {
        if (!config_) {
            config_ = gl_testing::make_config("shader graph test", gl_testing::gfx_modules());
            config_->data_root = data_root();
        }
        std::filesystem::create_directories(data_root());
        gl_testing::pin_gl_driver();
        try {
            osi::init(*config_);
        } catch (const std::exception& error) {
            osi::finish();
            FAIL() << "the GL test environment did not start: " << error.what();
        }
    }
    void TearDown() override
    {
        osi::finish();
        std::filesystem::remove_all(data_root());
    }

private:
    std::unique_ptr<osi::Config> config_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

const std::filesystem::path& data_root()
{
    static const std::filesystem::path root = make_data_root();
    return root;
}

} // namespace graph_testing

#pragma once

// A real window and GL context over the repository's data folder, for GL test programs and
// benchmarks: osi first, then the given modules in order.

#include <memory>
#include <string>
#include <vector>

#include "osi/config.hpp"

namespace gl_testing {

osi::Module lfs();
osi::Module com();
osi::Module gfx();
// What a gfx program runs on after osi: lfs, com, gfx.
std::vector<osi::Module> gfx_modules();

// A 1024 x 768 configuration whose osi boot reads the configuration itself, so it stays on the heap.
std::unique_ptr<osi::Config> make_config(const std::string& name, std::vector<osi::Module> after_osi);

// Selects the headless drivers, pins the GL driver and opens the run for its lifetime.
class HeadlessRun {
public:
    explicit HeadlessRun(const std::string& name, std::vector<osi::Module> after_osi = gfx_modules());
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;
    ~HeadlessRun();

private:
    std::unique_ptr<osi::Config> config_;
};

} // namespace gl_testing

// Bytecode text from outside: whatever it holds, the loader refuses it or its functions run to
// an end (a return, a logged script error or the work budget); nothing may crash or escape.

#include <cstddef>
#include <cstdint>
#include <string>

#include "script/testing/sandbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static scr::testing::Sandbox* sandbox = new scr::testing::Sandbox(20000);
    if (sandbox->load(std::string(reinterpret_cast<const char*>(data), size)))
        sandbox->run_all();
    return 0;
}

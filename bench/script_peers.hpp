#pragma once

// What the script benchmarks share to time our interpreter beside Lua's: thread CPU time, the
// median, and five runs of a Lua text through an installed interpreter (lua5.4, luajit -joff),
// each printing its CPU milliseconds and its result.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace script_peers {

inline double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

inline bool installed(const char* program)
{
    const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

struct LuaRuns {
    std::vector<double> ms;
    // False when a run's result differs from ours (mod 2^32).
    bool agrees = true;
};

// Five runs of the Lua text; empty when a run printed no time and result.
inline LuaRuns lua_runs(const char* command, const char* text, std::uint32_t ours)
{
    LuaRuns result;
    for (int run = 0; run < 5; ++run) {
        // The texts hold no single quote, so they pass quoted as they are.
        const std::string line = std::string(command) + " -e '" + text + "'";
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe)
            return {};
        double ms = 0;
        double value = 0;
        const bool read = std::fscanf(pipe, "%lf %lf", &ms, &value) == 2;
        if (pclose(pipe) != 0 || !read)
            return {};
        result.ms.push_back(ms);
        result.agrees = result.agrees && static_cast<std::uint32_t>(value) == ours;
    }
    return result;
}

} // namespace script_peers

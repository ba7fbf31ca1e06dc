#pragma once

// Results of the two crowd benchmarks and their report.

#include <cstdint>
#include <string>
#include <vector>

namespace gam {

struct AgentResult {
    bool path_found = false;
    bool reached = false;
    // -1 when no path was seen / the agent did not arrive.
    float first_path_ms = -1.0f;
    float time_to_goal_ms = -1.0f;
    float path_length_m = 0.0f;
};

// Indices into the benchmark's tables, not the values: the report looks them up in the same
// tables the set-up used.
struct VariantResult {
    std::int32_t cell_index = 0;
    std::int32_t agent_count_index = 0;
    std::int32_t sample_set_index = 0;
    float generation_ms = 0.0f;
    std::vector<AgentResult> agents;
};

// What differs between the two crowd reports.
struct CrowdReportFormat {
    std::string tag;                // console tag without brackets, "air_rvo_bench"
    std::string file_name;          // "air_rvo_benchmark.xml"; the root is its stem
    std::string generation_element; // "grid_gen_ms" or "navmesh_gen_ms"
    std::vector<std::string> sample_names;
    std::vector<float> cell_sizes;
    std::vector<std::int32_t> agent_counts;
    std::vector<std::vector<std::int32_t>> sample_sets; // each as long as sample_names
};

// Writes the report to the working directory and prints "[tag] FILE written (N variants)";
// when it cannot be written, says so on standard error instead. True when written.
bool write_crowd_report(const CrowdReportFormat& format, const std::vector<VariantResult>& results);

} // namespace gam

/*
 * Writes the results of a crowd benchmark to an XML file, one variant element per result. A
 * variant shows its configuration, found in the format through the result's indices, then its
 * agents, then a summary counted from those agents. One XmlReport carries the output through all
 * steps, so the opening, nesting and closing calls must pair up. Its final close decides the
 * returned success.
 */
#include "game/reports/crowd_report.hpp"

#include <cstddef>

#include "game/reports/xml_report.hpp"
#include "utils/assumptions.hpp"

namespace gam {

namespace {

// The summary's means; -1 where nothing was counted.
struct Summary {
    std::int32_t reached = 0;
    std::int32_t with_path = 0;
    float first_path_sum = 0.0f;
    float time_to_goal_sum = 0.0f;
    float path_length_sum = 0.0f;

    static float mean(float sum, std::int32_t count) { return count > 0 ? sum / static_cast<float>(count) : -1.0f; }
};

Summary summarise(const std::vector<AgentResult>& agents)
{
    Summary s;
    for (const AgentResult& agent : agents) {
        // Paths and arrivals are counted apart: an agent that found a path but never arrived adds
        // to the first-path mean and to neither of the other two.
        if (agent.path_found) {
            ++s.with_path;
            s.first_path_sum += agent.first_path_ms;
        }
        if (agent.reached) {
            ++s.reached;
            s.time_to_goal_sum += agent.time_to_goal_ms;
            s.path_length_sum += agent.path_length_m;
        }
    }
    return s;
}

void write_variant(XmlReport& report, const CrowdReportFormat& format, std::size_t idx, const VariantResult& result)
{
    // at() throws on an index outside the format's lists. A negative index becomes a huge unsigned
    // one in the cast and is caught the same way.
    const auto& samples = format.sample_sets.at(static_cast<std::size_t>(result.sample_set_index));
    // One index walks names and values together below, so the two lists must be equally long.
    ASSUMPTION(samples.size() == format.sample_names.size());
    report.open("variant")
        .attribute("idx", idx)
        .attribute("cell_size", format.cell_sizes.at(static_cast<std::size_t>(result.cell_index)))
        .attribute("n_agents", format.agent_counts.at(static_cast<std::size_t>(result.agent_count_index)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        report.attribute(format.sample_names[i], samples[i]);
    // nest() completes the start tag, so the variant's attributes have to be written before it.
    report.nest().leaf(format.generation_element, result.generation_ms);

    report.open("agents").nest();
    for (std::size_t id = 0; id < result.agents.size(); ++id) {
        const AgentResult& agent = result.agents[id];
        report.open("agent")
            .attribute("id", id)
            .attribute("reached", agent.reached)
            .attribute("path_found", agent.path_found)
            .attribute("first_path_ms", agent.first_path_ms)
            .attribute("time_to_goal_ms", agent.time_to_goal_ms)
            .attribute("path_length_m", agent.path_length_m)
            .end();
    }
    report.close("agents");

    const Summary s = summarise(result.agents);
    // Agents that did not arrive count as timed out: 10 agents with 7 arrivals give 3.
    report.open("summary")
        .attribute("reached_count", s.reached)
        .attribute("timed_out_count", static_cast<std::int32_t>(result.agents.size()) - s.reached)
        .attribute("avg_first_path_ms", Summary::mean(s.first_path_sum, s.with_path))
        .attribute("avg_time_to_goal_ms", Summary::mean(s.time_to_goal_sum, s.reached))
        .attribute("avg_path_length_m", Summary::mean(s.path_length_sum, s.reached))
        .end();
    report.close("variant");
}

} // namespace

bool write_crowd_report(const CrowdReportFormat& format, const std::vector<VariantResult>& results)
{
    // "crowd.xml" gives the root element "crowd". Without that ending rfind returns npos and the
    // whole name is taken.
    const std::string root = format.file_name.substr(0, format.file_name.rfind(".xml"));
    XmlReport report(format.file_name);
    report.open(root).nest();
    for (std::size_t i = 0; i < results.size(); ++i)
        write_variant(report, format, i, results[i]);
    report.close(root);
    return close_report(report, format.tag,
                        "[" + format.tag + "] " + format.file_name + " written (" + std::to_string(results.size()) +
                            " variants)\n");
}

} // namespace gam

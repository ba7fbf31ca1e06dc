/*
 * Turns finished variant results into text: one console line per variant as the benchmark goes,
 * and one XML report for all of them at the end. The report nests a variant element for each
 * result inside a root element, with the server's, the traffic's, the client's and the
 * prediction's figures as its children. Elements are written in order as they are opened, so each
 * nested one must be closed after its children.
 */
#include "game/phx_net/report.hpp"

#include <fmt/format.h>

#include "game/reports/xml_report.hpp"

namespace gam::phx_net {

namespace {

constexpr const char* tag = "phx_net";
// Errors and corrections are metres: four places keep a tenth of a millimetre.
constexpr int decimals = 4;

const char* transport_name(Transport transport) { return transport == Transport::enet ? "enet" : "loopback"; }

} // namespace

std::string progress_line(const VariantResult& r, int position, int count)
{
    // A KB here is 1000 bytes: 12500 bytes per second prints as 12.5. The closing yes needs both
    // the server's and the client's values to have stayed finite.
    return fmt::format(
        "[phx_net] variant {}/{}  boxes={} spheres={}  net={}  step median {:.3f} ms p95 {:.3f} ms  asleep {}  "
        "to client {:.1f} KB/s  to server {:.1f} KB/s  error mean {:.4f} m p95 {:.4f} m max {:.4f} m  "
        "reconciliations {} (largest {:.4f} m)  finite {}\n",
        position, count, r.variant.boxes(), r.spheres, describe(r.variant.network), r.step_ms_median, r.step_ms_p95,
        r.asleep, r.to_client_bytes_per_s / 1000.0, r.to_server_bytes_per_s / 1000.0, r.error.mean, r.error.p95,
        r.error.max, r.reconciliations, r.largest_correction_m, r.server_finite && r.client_finite ? "yes" : "no");
}

// Returns what close_report returns, so the caller learns the outcome from there alone. An empty
// list still gives a report, with a root element and no variants.
bool write_report(const std::vector<VariantResult>& results)
{
    XmlReport report(report_file, decimals);
    report.open("phx_net_benchmark").nest();
    for (std::size_t idx = 0; idx < results.size(); ++idx) {
        const VariantResult& r = results[idx];
        const Network& network = r.variant.network;
        // Left open by nest() until close("variant") below, so that the four elements in between
        // become its children. Those have none of their own and finish with end().
        report.open("variant")
            .attribute("idx", idx)
            .attribute("boxes", r.variant.boxes())
            .attribute("spheres", r.spheres)
            .attribute("transport", transport_name(network.transport))
            .attribute("latency_ms", network.latency_ms)
            .attribute("jitter_ms", network.jitter_ms)
            .attribute("loss_percent", network.loss_percent)
            .attribute("seconds", r.seconds)
            .nest();
        report.open("server")
            .attribute("steps", r.steps)
            .attribute("step_ms_median", r.step_ms_median)
            .attribute("step_ms_p95", r.step_ms_p95)
            .attribute("step_ms_max", r.step_ms_max)
            .attribute("bodies_asleep", r.asleep)
            .attribute("all_finite", r.server_finite)
            .end();
        // Plain bytes per second, not the KB of the progress line.
        report.open("traffic")
            .attribute("to_client_bytes_per_s", r.to_client_bytes_per_s)
            .attribute("to_server_bytes_per_s", r.to_server_bytes_per_s)
            .attribute("to_client_messages_per_s", r.to_client_messages_per_s)
            .attribute("to_server_messages_per_s", r.to_server_messages_per_s)
            .end();
        report.open("client")
            .attribute("error_mean_m", r.error.mean)
            .attribute("error_p95_m", r.error.p95)
            .attribute("error_max_m", r.error.max)
            .attribute("error_samples", r.error.count)
            .attribute("all_finite", r.client_finite)
            .end();
        report.open("prediction")
            .attribute("reconciliations", r.reconciliations)
            .attribute("largest_correction_m", r.largest_correction_m)
            .attribute("answered_ticks", r.answered)
            .attribute("resets", r.resets)
            .attribute("server_simulations", r.avatar_simulations)
            .end();
        report.close("variant");
    }
    report.close("phx_net_benchmark");
    return close_report(report, tag, fmt::format("[phx_net] {} written ({} variants)\n", report_file, results.size()));
}

} // namespace gam::phx_net

/*
 * Supplies the network settings that phx_net runs with, from a fixed table or from the text of an
 * option. Both routes cross a network with the same pile sides, so they end in variants of one
 * shape. Parsing refuses bad text with an empty optional and a message in the error string, and
 * the description turns a network back into short text.
 */
#include "game/phx_net/variants.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace gam::phx_net {

namespace {

constexpr int pile_sides[] = {6, 10};

const Network networks[] = {
    {Transport::enet, 0.0f, 0.0f, 0.0f},
    {Transport::loopback, 0.0f, 0.0f, 0.0f},
    {Transport::loopback, 50.0f, 10.0f, 5.0f},
    {Transport::loopback, 150.0f, 30.0f, 10.0f},
};

// A whole field of the loopback form: digits with an optional fraction, nothing else.
bool read_number(std::string_view field, float& out)
{
    if (field.empty())
        return false;
    const char* end = field.data() + field.size();
    // from_chars stops at the first character it cannot use, so the test against the end refuses
    // "50ms". It does accept "inf" and "nan", which isfinite then refuses.
    const auto [at, error] = std::from_chars(field.data(), end, out);
    return error == std::errc() && at == end && std::isfinite(out);
}

std::string format_number(float value)
{
    std::string text = fmt::format("{:.3f}", value);
    // 50 goes from "50.000" to "50." to "50"; the point ends the loop, so the zeros of 100 itself
    // survive.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

std::vector<Variant> all_variants_table()
{
    std::vector<Variant> table;
    // Networks are the outer loop, so index 3 is the second network with side 10. Reordering
    // either array changes what a variant index means.
    for (const Network& network : networks)
        for (int side : pile_sides)
            table.push_back({side, network});
    return table;
}

std::vector<Variant> variants_on(const Network& network)
{
    std::vector<Variant> chosen;
    for (int side : pile_sides)
        chosen.push_back({side, network});
    return chosen;
}

std::optional<Network> parse_network(std::string_view text, std::string& error)
{
    if (text == "enet")
        return Network{Transport::enet, 0.0f, 0.0f, 0.0f};
    constexpr std::string_view prefix = "loopback:";
    const std::string usage = "expected enet or loopback:LATENCY_MS:JITTER_MS:LOSS_PERCENT";
    if (!text.starts_with(prefix)) {
        error = fmt::format("Option '--net' got '{}': {}.", text, usage);
        return std::nullopt;
    }
    float fields[3] = {};
    std::string_view rest = text.substr(prefix.size());
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = rest.find(':');
        const bool last = i == 2;
        // The first two fields need a colon behind them and the third must have none: "50:10"
        // fails at i = 1, "50:10:5:1" at i = 2. Without a colon, substr takes the whole rest.
        if (last != (colon == std::string_view::npos) || !read_number(rest.substr(0, colon), fields[i])) {
            error = fmt::format("Option '--net' got '{}': {}.", text, usage);
            return std::nullopt;
        }
        rest = last ? std::string_view() : rest.substr(colon + 1);
    }
    const Network network{Transport::loopback, fields[0], fields[1], fields[2]};
    // The limits themselves pass: zero for each figure, jitter equal to latency, a loss of 100.
    if (network.latency_ms < 0.0f || network.jitter_ms < 0.0f || network.jitter_ms > network.latency_ms ||
        network.loss_percent < 0.0f || network.loss_percent > 100.0f) {
        error = fmt::format("Option '--net' got '{}': latency and jitter must be at least 0 with jitter not above "
                            "latency, and loss within 0..100.",
                            text);
        return std::nullopt;
    }
    return network;
}

std::string describe(const Network& network)
{
    if (network.transport == Transport::enet)
        return "enet 127.0.0.1";
    return fmt::format("loopback {}/{}/{}", format_number(network.latency_ms), format_number(network.jitter_ms),
                       format_number(network.loss_percent));
}

} // namespace gam::phx_net

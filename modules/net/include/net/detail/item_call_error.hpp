#pragma once

// Errors from items' own code, as the network systems contain them: each names the function
// that threw, so that the item dropped for it can be reported with its path and that name.

#include <stdexcept>
#include <string>

namespace net::detail {

// What an item's function threw, named after the function.
struct ItemCallError : std::runtime_error {
    ItemCallError(std::string function_, const char* what) : std::runtime_error(what), function(std::move(function_)) {}
    std::string function;
};

// Runs `body`, turning what an item's code throws into an ItemCallError naming `function`.
template <typename Body>
void naming_errors(const std::string& function, Body&& body)
{
    try {
        body();
    } catch (const ItemCallError&) {
        throw;
    } catch (const std::exception& error) {
        throw ItemCallError(function, error.what());
    }
}

} // namespace net::detail

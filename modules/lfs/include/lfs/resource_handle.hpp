#pragma once

// One requested file below the data root: its load state and, once loaded, its bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "com/file.hpp"

namespace lfs {

struct ResourceHandle : public com::File {
    enum State : std::int32_t { LOADING = 0, LOADED = 1, DISCARDED = 2, ERROR = 3 };

    explicit ResourceHandle(std::string name);
    ~ResourceHandle() noexcept(false) override;

    static const char* state_name(State state) noexcept;

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;
    void register_functions() override;

    State state = LOADING;
    std::vector<std::uint8_t> data;
    std::string error_message;
    bool discardable = true;
};

} // namespace lfs

#pragma once

// The quit flag of the run: once requested it stays set, and the run loop ends.

#include <string>

#include "com/file.hpp"

namespace osi {

class Termination : public com::File {
public:
    static constexpr const char* default_name = "termination";

    explicit Termination(std::string name = default_name);

    void request() noexcept { requested_ = true; }
    bool requested() const noexcept { return requested_; }

    com::ContextItem* clone() override;

private:
    bool requested_ = false;
};

} // namespace osi

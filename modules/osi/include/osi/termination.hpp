#pragma once

// The quit flag of the run: once requested it stays set, and the run loop ends. A request
// may mark the run as failed; that mark stays too, so a later plain request cannot hide it.

#include <string>

#include "com/file.hpp"

namespace osi {

class Termination : public com::File {
public:
    static constexpr const char* default_name = "termination";

    explicit Termination(std::string name = default_name);

    void request(bool failure = false) noexcept
    {
        requested_ = true;
        failed_ = failed_ || failure;
    }
    bool requested() const noexcept { return requested_; }
    bool failed() const noexcept { return failed_; }

    com::ContextItem* clone() override;

private:
    bool requested_ = false;
    bool failed_ = false;
};

} // namespace osi

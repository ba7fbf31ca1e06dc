/*
 * Cloning allocates a second object with the same name and the same requested_ and failed_ values.
 */
#include "osi/termination.hpp"

#include <utility>

namespace osi {

Termination::Termination(std::string name) : com::File(std::move(name)) {}

com::ContextItem* Termination::clone()
{
    auto* copy = new Termination(name());
    copy->requested_ = requested_;
    copy->failed_ = failed_;
    return copy;
}

} // namespace osi

/*
 * Passes an end request to osi's termination object, marked as failed or not; without that object
 * nothing happens.
 */
#include "game/shell/run_end.hpp"

#include "osi/index.hpp"
#include "osi/termination.hpp"

namespace gam {

void request_end(RunEnd end)
{
    if (osi::Termination* termination = osi::termination())
        termination->request(end == RunEnd::failure);
}

} // namespace gam

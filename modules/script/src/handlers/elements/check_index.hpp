#pragma once

#include <cstdint>

namespace scr {

/// IndexError "Index out of range." unless 0 <= index < size; no counting from the end.
void check_index(std::int64_t index, std::int64_t size);

} // namespace scr

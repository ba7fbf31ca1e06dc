/*
 * Constructs a File by name; its destructor may let exceptions out.
 */
#include "com/library.hpp"

#include <utility>

namespace com {

Library::Library(std::string name) : File(std::move(name)) {}

Library::~Library() noexcept(false) = default;

} // namespace com

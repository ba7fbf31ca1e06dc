/*
 * Keeps a filesystem path under an item name; clone() carries both over.
 */
#include "osi/data.hpp"

#include <utility>

namespace osi {

Data::Data(std::filesystem::path path, std::string name) : com::File(std::move(name)), path_(std::move(path)) {}

com::ContextItem* Data::clone() { return new Data(path_, name()); }

} // namespace osi

#pragma once

// Boot and shutdown of the com module. com creates nothing in the tree: its boot only makes
// the com item kinds constructible by type name.

namespace com {

class Folder;

// Registers, in this order, the constructors of the context items ("com::Folder", "com::File",
// "com::Link", "com::DynamicLink"), of "com::Frame", of "com::Runner" and
// "com::FixedStepRunner", and of the 18 math files. The root folder is not touched; a second
// boot changes nothing, since the first registration under a name stays.
void boot(Folder* root);

// Nothing to undo: the constructors stay registered until the program ends.
void shutdown(Folder* root);

} // namespace com

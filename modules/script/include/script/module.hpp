#pragma once
// The scr module: its boot and shutdown, and the record of its service items.

#include "com/folder.hpp"

namespace scr {

class Interpreter;
class Logger;
class BytecodeLoader;

/// The items of the module folder "scr", found below the root at the first use after a boot
/// and forgotten at shutdown. Members are null while the module is not booted.
struct ModuleItems {
    com::Folder* folder = nullptr;
    Interpreter* interpreter = nullptr;
    Logger* logger = nullptr;
    BytecodeLoader* bytecode_loader = nullptr;
};

const ModuleItems& get_module_items();
/// Drops the record, so that the next use finds the items again.
void reset_module_items() noexcept;

Interpreter* get_interpreter();
Logger* get_logger();
BytecodeLoader* get_bytecode_loader();

void boot(com::Folder* root);
void shutdown(com::Folder* root);

} // namespace scr

#pragma once
// A script: a runner item whose functions come from JSON bytecode. Each tree event and each
// round runs the script function named after it, when the script has one.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/runner.hpp"
#include "script/instruction.hpp"
#include "script/memory_account.hpp"

namespace scr {

class Script : public com::Runner {
public:
    using FunctionMap = std::unordered_map<std::string, std::shared_ptr<const Bytecode>>;

    Script(std::string name, std::string json);
    ~Script() noexcept(false) override;

    void initialize() override;
    void initialize_clone() override;
    void release() override;
    void on_erase(com::ContextItem* item) override;
    void on_clone_integrated(com::ContextItem* source) override;
    void on_folder_inserted(com::Folder* folder, com::Folder* item) override;
    void on_file_inserted(com::Folder* folder, com::File* item) override;
    void on_link_inserted(com::Folder* folder, com::Link* item) override;
    void on_folder_erase(com::Folder* folder, com::Folder* item) override;
    void on_file_erase(com::Folder* folder, com::File* item) override;
    void on_link_erase(com::Folder* folder, com::Link* item) override;
    void on_content_changed(com::File* file) override;
    void on_target_changed(com::Link* link) override;
    void on_linkage_changed(com::Link* link, com::ContextItem* item) override;
    void register_functions() override;
    void next_round() override;

    /// The natives of a script: those of com::Runner, "set_json", "reload" and "variables".
    void register_natives();
    /// Loads `json` when it holds text and runs "__static_init__"; then empties `json`.
    void load_bytecode();
    /// Clears everything loaded and loads the current `json` again. Refused (assumption check)
    /// while a frame of the script is on the interpreter's stack.
    void reload();

    /// The constants and statics of the current load; frames share it.
    const std::shared_ptr<Program>& program() const noexcept { return program_; }
    /// Replaces the program (the loader does so at every load).
    void set_program(std::shared_ptr<Program> program) noexcept { program_ = std::move(program); }
    std::vector<com::Reflection::ValuePtr>& constants() noexcept { return program_->constants; }
    std::vector<com::Reflection::ValuePtr>& statics() noexcept { return program_->statics; }

    /// The bytecode functions by name. Handing out the map for change moves its generation on.
    FunctionMap& bytecode_functions() noexcept
    {
        generation_ = next_generation();
        return bytecode_functions_;
    }
    const FunctionMap& bytecode_functions() const noexcept { return bytecode_functions_; }
    /// Differs from every earlier value of any script once the map may have changed, so a
    /// callee found in it can be kept until then.
    std::uint64_t functions_generation() const noexcept { return generation_; }
    const std::string& json() const noexcept { return json_; }

    /// What the script's values hold; values charged to it keep the account alive after it.
    const AccountRef& memory_account() const noexcept { return memory_account_; }
    void set_json(std::string json) { json_ = std::move(json); }

private:
    // Calls the script function `name` with item values of the arguments, when it exists.
    void forward(const char* name, std::initializer_list<com::ContextItem*> items);

    std::shared_ptr<Program> program_;
    AccountRef memory_account_ = AccountRef::make();
    static std::uint64_t next_generation() noexcept;

    FunctionMap bytecode_functions_;
    std::uint64_t generation_ = next_generation();
    std::string json_;
    // Set once the function table has been built (the first lookup builds it).
    bool registered_ = false;
};

/// True when any frame on the interpreter's stack belongs to the script.
bool is_executing(const Script& script);

/// Makes "scr::Script" (name: string, json: bytes) constructible by type name.
void __com__reflection__detail__script_register_constructors();

} // namespace scr

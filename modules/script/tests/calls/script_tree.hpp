#pragma once
// A tree with the interpreter and the bytecode loader of "scr" (no log: tracebacks are read
// from the interpreter), scripts loaded from JSON text, and a native item to call.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

namespace scr::testing {

class ScriptTree {
public:
    ScriptTree()
    {
        com::set_root(root_.get());
        auto* folder = root_->push_back<com::Folder>(std::string("scr"));
        interpreter_ = folder->push_back<Interpreter>();
        folder->push_back<BytecodeLoader>();
        reset_module_items();
    }

    ScriptTree(const ScriptTree&) = delete;
    ScriptTree& operator=(const ScriptTree&) = delete;

    ~ScriptTree()
    {
        root_->clear();
        com::set_root(nullptr);
        reset_module_items();
    }

    Interpreter& interpreter() { return *interpreter_; }
    com::Folder& root() { return *root_; }

    Script& script(const std::string& name, const std::string& json) { return *root_->push_back<Script>(name, json); }

    /// An item named `name` whose only functions are those the test registers.
    com::Folder& native_item(const std::string& name) { return *root_->push_back<com::Folder>(name); }

    /// Calls a function of an item as an outside caller would.
    void call(com::ContextItem& item, const std::string& name, com::Reflection::Arguments& args)
    {
        com::Reflection::invoke(item.functions(), name, args);
    }

    const std::vector<std::string>& traceback() const { return interpreter_->last_traceback(); }

private:
    std::unique_ptr<com::Folder> root_ = std::make_unique<com::Folder>("root");
    Interpreter* interpreter_ = nullptr;
};

/// A tree whose scripts run flat or through the handlers, as the test's parameter says, with
/// the runs and the reading of a script's account that the accounting tests share.
class AccountedRuns : public ::testing::TestWithParam<bool>, public ScriptTree {
protected:
    void SetUp() override { interpreter().set_flat_forms(GetParam()); }

    // Runs a function without parameters; true when it ended without an error.
    bool run(Script& s, const std::string& name)
    {
        com::Reflection::Arguments none;
        interpreter().clear_last_traceback();
        call(s, name, none);
        return traceback().empty();
    }

    static std::uint64_t held(const Script& s) { return s.memory_account()->held(); }
};

/// A script text: constants, statics and functions written as JSON fragments.
inline std::string program(const std::string& constants, const std::string& statics, const std::string& functions)
{
    return R"({"constants":[)" + constants + R"(],"static":[)" + statics + R"(],"functions":[)" +
        R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]},)" +
        functions + "]}";
}

inline std::string function(const std::string& name, bool returns, const std::string& params, const std::string& locals,
                            const std::string& code)
{
    return R"({"name":")" + name + R"(","returns":)" + (returns ? "true" : "false") + R"(,"params":[)" + params +
        R"(],"locals":[)" + locals + R"(],"code":[)" + code + "]}";
}

} // namespace scr::testing

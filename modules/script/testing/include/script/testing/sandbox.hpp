#pragma once
// A tree of its own with the interpreter and loader of "scr" (no log, no graphics), in which
// bytecode from anywhere is loaded into a script and every function run under a step budget.
// Shared by the damaged-input tests and the fuzz target, so both exercise the same path.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/exceptions.hpp>

#include "com/folder.hpp"
#include "com/reflection/constructor.hpp"
#include "com/reflection/function.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr::testing {

class Sandbox {
public:
    explicit Sandbox(std::uint64_t budget = 100000)
    {
        com::set_root(root_.get());
        reset_module_items();
        auto* folder = root_->push_back<com::Folder>(std::string("scr"));
        interpreter_ = folder->push_back<Interpreter>();
        interpreter_->set_budget(budget);
        folder->push_back<BytecodeLoader>();
        world_ = root_->push_back<com::Folder>(std::string("world"));
    }
    ~Sandbox()
    {
        root_->clear();
        com::set_root(nullptr);
        reset_module_items();
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// Inserts a new script of the text (which loads it and runs "__static_init__" and
    /// "initialize"); false when the loader refused the text: its own exception, the JSON
    /// reader's, or a failed check of the loader's (a constant of a type that has no constant
    /// form). Script errors are logged by the interpreter, never thrown, so nothing else reaches
    /// here from a run; any other failure passes on.
    bool load(const std::string& text)
    {
        world_->clear();
        script_ = std::make_unique<Script>("fuzzed", text).release();
        try {
            world_->insert_owned(std::unique_ptr<com::ContextItem>(script_), world_->placement_back());
            return true;
        } catch (const BytecodeLoaderException&) {
        } catch (const boost::property_tree::ptree_error&) {
        } catch (const invariant_failure&) {
        } catch (const assumption_failure&) {
        }
        script_ = nullptr;
        return false;
    }

    /// Calls every function of the last script loaded with default arguments of its signature.
    /// Script errors are logged, never thrown; anything escaping is a fault of the interpreter.
    void run_all()
    {
        if (!script_ || !world_->find("fuzzed"))
            return;
        std::vector<std::string> names;
        for (const auto& entry : script_->bytecode_functions())
            names.push_back(entry.first);
        for (const std::string& name : names) {
            // A function may erase or reload its own script.
            if (!world_->find("fuzzed"))
                return;
            const auto found = script_->functions().find(name);
            if (found == script_->functions().end())
                continue;
            const com::Reflection::Function function = found->second;
            std::vector<com::Reflection::ValuePtr> args;
            for (const com::Reflection::Type type : function.signature)
                args.push_back(com::make_default_value(type));
            function.call(args);
        }
    }

    Interpreter& interpreter() noexcept { return *interpreter_; }

private:
    std::unique_ptr<com::Folder> root_ = std::make_unique<com::Folder>("root");
    com::Folder* world_ = nullptr;
    Interpreter* interpreter_ = nullptr;
    Script* script_ = nullptr;
};

} // namespace scr::testing

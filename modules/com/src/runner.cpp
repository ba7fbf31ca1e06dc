/*
 * Provides a named runner file with a flag, ignore_paused, that can be set at construction or
 * through reflection. The constructor registered here takes a name and that flag, and the two
 * reflected functions read and write the same field.
 */
#include "com/runner.hpp"

#include <memory>
#include <utility>

#include "com/reflection/constructor.hpp"

namespace com {

using namespace Reflection;

Runner::Runner(std::string name, bool ignore_paused) : File(std::move(name)), ignore_paused_(ignore_paused) {}

void Runner::next_round() {}

void Runner::register_functions()
{
    File::register_functions();
    // Marked as returning, so slot 0 is the result to fill in.
    register_function(Function{"ignore_paused", {Type::BOOL}, true, [this](Arguments& arguments) {
                                   slot_value<ValueBOOL>(arguments, 0) = ignore_paused_;
                               }});
    // Not returning, so here slot 0 is the parameter. Both lambdas hold this and must not outlive
    // the runner.
    register_function(Function{"set_ignore_paused", {Type::BOOL}, false, [this](Arguments& arguments) {
                                   ignore_paused_ = slot_value<ValueBOOL>(arguments, 0);
                               }});
}

void __com__reflection__detail__runner_register_constructors()
{
    register_constructor(Constructor{"com::Runner", {Type::STRING, Type::BOOL}, [](const Arguments& arguments) {
                                         return std::unique_ptr<ContextItem>(
                                             std::make_unique<Runner>(slot_value<ValueSTRING>(arguments, 0),
                                                                      slot_value<ValueBOOL>(arguments, 1)));
                                     }});
}

} // namespace com

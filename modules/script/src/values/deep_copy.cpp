/*
 * Copies a value tree depth first: copy sends leaves to held_copy and containers to
 * copy_container, which calls copy again for each element. Two records span the walk: open_ holds
 * the containers now being copied, to detect cycles and excess depth, and copies_ maps finished
 * shared containers to their copies. deep_copy makes a new walk per call, so neither record
 * outlives it.
 */
#include "values/deep_copy.hpp"

#include <unordered_map>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "com/reflection/execution_failure.hpp"
#include "script/interpreter.hpp"
#include "values/growth.hpp"
#include "values/held_values.hpp"

namespace scr::detail {

using namespace com::Reflection;

namespace {

bool is_container(const Value& value) { return value.type() == Type::ARRAY || value.type() == Type::OBJECT; }

class CopyWalk {
public:
    /// Deepest nesting copied; deeper data is refused, not walked.
    static constexpr std::size_t max_depth = 1024;

    ValuePtr copy(const ValuePtr& value)
    {
        if (!value || !is_container(*value))
            return held_copy(value);
        // Only a container held by more than one pointer can be met again.
        const bool shared = value.use_count() > 1;
        // For [a, a] with a an array, the first visit builds and records the copy and the second
        // returns it, so a is neither copied nor charged twice.
        if (shared) {
            const auto found = copies_.find(value.get());
            if (found != copies_.end())
                return found->second;
        }
        ValuePtr result = copy_container(*value);
        if (shared)
            copies_.emplace(value.get(), result);
        return result;
    }

private:
    ValuePtr copy_container(const Value& value)
    {
        // A container still being copied is not yet in copies_, so a cycle has to be caught here.
        for (const Value* open : open_)
            if (open == &value)
                throw RecursionError("Cannot deep copy a container that contains itself.");
        // 1024 nested containers pass; one more finds open_ full and is refused.
        if (open_.size() >= max_depth)
            throw RecursionError("Maximum recursion depth exceeded.");
        open_.push_back(&value);
        ValuePtr result;
        if (value.type() == Type::ARRAY) {
            const auto& source = static_cast<const ValueARRAY&>(value).value;
            // Work and memory are charged before the vector is allocated, so a refusal comes
            // first.
            charge_work(source.size());
            MemoryCharge charge = reserve_running(payload_bytes(value));
            std::vector<ValuePtr> elements;
            elements.reserve(source.size());
            for (const ValuePtr& element : source)
                elements.push_back(copy(element));
            result = charge.make<ValueARRAY>(std::move(elements));
        } else {
            const auto& source = static_cast<const ValueOBJECT&>(value).value;
            charge_work(source.size());
            MemoryCharge charge = reserve_running(payload_bytes(value));
            ValueOBJECT::payload_type members;
            members.reserve(source.size());
            for (const auto& [name, member] : source)
                members.emplace(name, copy(member));
            result = charge.make<ValueOBJECT>(std::move(members));
        }
        // A throw skips this pop, but it also ends the walk that owns open_.
        open_.pop_back();
        return result;
    }

    boost::container::small_vector<const Value*, 16> open_;
    std::unordered_map<const Value*, ValuePtr> copies_;
};

} // namespace

ValuePtr deep_copy(const ValuePtr& value) { return CopyWalk().copy(value); }

} // namespace scr::detail

/*
 * Registers the constructors through which reflection builds input actions, bindings and
 * processors from a type name and a list of argument values. Factories read their arguments by
 * position, and nested lists of descriptors go through construct_list, which completes the type
 * name and calls com::construct_item, so inner items come from the same registry.
 * com::template_types tells that step which names take a value type suffix. New items stay in
 * unique_ptrs until they are placed in the folders of their owner. register_input_constructors has
 * to run before such descriptors can be resolved.
 */
#include "osi/input/input_constructors.hpp"

#include <fmt/format.h>

#include "com/reflection/constructor.hpp"
#include "com/reflection/function.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_binding_composite.hpp"
#include "osi/input/input_binding_conditional.hpp"
#include "osi/input/input_settings.hpp"
#include "osi/input/value_processors.hpp"

namespace osi {

using namespace com::Reflection;

namespace {

using Item = std::unique_ptr<com::ContextItem>;
using Factory = std::function<Item(const Arguments&)>;

// Declared without a body, so a value type without its own word cannot slip through. The words are
// part of the registered names: InputActionSet::register_functions asks for osi::InputAction<vec2>
// by literal, so changing a word here breaks that call.
template <typename T>
constexpr const char* word_of();
template <>
constexpr const char* word_of<float>()
{
    return "float";
}
template <>
constexpr const char* word_of<glm::vec2>()
{
    return "vec2";
}
template <>
constexpr const char* word_of<glm::vec3>()
{
    return "vec3";
}

template <typename T>
std::string templated(const char* base)
{
    return fmt::format("{}<{}>", base, word_of<T>());
}

void add(std::string name, std::vector<Type> parameters, Factory factory)
{
    com::register_constructor(Constructor{std::move(name), std::move(parameters), std::move(factory)});
}

// Argument readers. The registry has checked the kinds of the arguments themselves; what they
// hold (the class of an item, the elements of an array) is checked here, naming the position.
const std::string& text(const Arguments& arguments, std::size_t i) { return slot_value<ValueSTRING>(arguments, i); }
float number(const Arguments& arguments, std::size_t i) { return slot_value<ValueFLOAT>(arguments, i); }

// position counts from 0, which is the first constructor argument. [[noreturn]] tells the compiler
// that item_as does not go on past a failed check.
[[noreturn]] void refuse(const std::string& type, std::size_t position, const char* expected, const char* found)
{
    throw TypeError(fmt::format("When trying to construct {}. Param {} expected to be {} but {} found", type, position,
                                expected, found));
}

// The result is never null and is not owned by the caller. The binding constructors rely on this,
// because they dereference their controls unchecked. The cast also compares the value type, so a
// float control is refused where a vec2 one is needed.
template <typename C>
C* item_as(const ValuePtr& value, const std::string& type, std::size_t position, const char* expected)
{
    const auto* held = value_cast<ValueITEM>(value);
    if (!held)
        refuse(type, position, expected, "a value that is no item");
    com::ContextItem* item = held->item();
    if (!item)
        refuse(type, position, expected, "no item");
    C* typed = dynamic_cast<C*>(item);
    if (!typed)
        refuse(type, position, expected, "an item of another class");
    return typed;
}

template <typename C>
C* item_at(const Arguments& arguments, const std::string& type, std::size_t position, const char* expected)
{
    return item_as<C>(arguments.at(position), type, position, expected);
}

// Moves each built processor into the state's "processors" folder and lists it, in order.
template <typename T>
void attach_processors(InputState<T>& state, std::vector<std::unique_ptr<InputProcessor<T>>>& built)
{
    // release() leaves a null entry in built, so the vector no longer deletes a processor that the
    // folder has received.
    for (auto& processor : built) {
        state.processors_folder()->move_back(processor.get());
        state.add_processor(processor.release());
    }
}

// Each entry is an object with a string "type" and an array "args". With word vec2, an entry of
// type osi::ScaleProcessor with args 2.0 and "gain" is built as osi::ScaleProcessor<vec2>. The
// result keeps the order of the list, and an empty list gives an empty result. One bad entry
// throws and discards the entries built before it.
template <typename Base>
std::vector<std::unique_ptr<Base>> construct_list(const ValuePtr& list, const std::string& word, const char* what)
{
    const auto* array = value_cast<ValueARRAY>(list);
    if (!array)
        throw TypeError(fmt::format("A list of {} descriptors must be an array.", what));
    std::vector<std::unique_ptr<Base>> built;
    // Making room for every entry up front means emplace_back does not reallocate after item has
    // given up ownership below.
    built.reserve(array->value.size());
    for (std::size_t i = 0; i < array->value.size(); ++i) {
        const auto* object = value_cast<ValueOBJECT>(array->value[i]);
        if (!object)
            throw TypeError(fmt::format("The {} descriptor at {} is not an object.", what, i));
        const auto* type = value_cast<ValueSTRING>(object->value.at("type"));
        if (!type)
            throw TypeError(fmt::format("The \"type\" of the {} descriptor at {} is not a string.", what, i));
        const std::string name = full_type_name(type->value, word);
        const auto* arguments = value_cast<ValueARRAY>(object->value.at("args"));
        if (!arguments)
            throw TypeError(fmt::format("The \"args\" of the {} descriptor at {} are not an array.", what, i));
        Item item = com::construct_item(name, arguments->value);
        // A known type name can still build the wrong kind of item, so the cast decides. item
        // keeps ownership until the check has passed, and a refused item is destroyed by the
        // throw.
        auto* typed = dynamic_cast<Base*>(item.get());
        if (!typed)
            throw TypeError(
                fmt::format("The {} descriptor at {} builds {}, which is no {} of {}.", what, i, name, what, word));
        item.release();
        built.emplace_back(typed);
    }
    return built;
}

// ---- Actions and bindings ----

template <typename T>
void register_action()
{
    // The factory copies type, as it runs after this function has returned.
    const std::string type = templated<T>("osi::InputAction");
    add(type, {Type::STRING, Type::ITEM, Type::ARRAY, Type::ARRAY}, [type](const Arguments& arguments) -> Item {
        const std::string& name = text(arguments, 0);
        // The InputAction constructor accepts a null set, but this route refuses one.
        auto* set = item_at<InputActionSet>(arguments, type, 1, "an osi::InputActionSet");
        // The action starts with empty descriptor lists, because its bindings and processors
        // arrive as reflection values and are attached afterwards. add_binding leaves
        // active_binding_ alone, so no binding is active until one actuates.
        auto action = std::make_unique<InputAction<T>>(name, set, std::vector<InputBindingDescriptorBase<T>>{},
                                                       std::vector<InputProcessorDescriptor<T>>{});
        auto bindings = construct_bindings<T>(arguments.at(2), word_of<T>());
        for (auto& binding : bindings) {
            // add_binding moves the binding into the action's folder, after which the unique_ptr
            // must let go or the binding would be deleted twice.
            action->add_binding(binding.get());
            binding.release();
        }
        auto processors = construct_processors<T>(arguments.at(3), word_of<T>());
        attach_processors(*action, processors);
        return action;
    });
}

// Builds the binding, then its processors from the list at the given position.
template <typename T, typename B>
Item with_processors(std::unique_ptr<B> binding, const Arguments& arguments, std::size_t position)
{
    auto processors = construct_processors<T>(arguments.at(position), word_of<T>());
    attach_processors<T>(*binding, processors);
    return binding;
}

template <typename T>
void register_binding()
{
    const std::string type = templated<T>("osi::InputBinding");
    add(type, {Type::STRING, Type::ITEM, Type::ARRAY}, [type](const Arguments& arguments) -> Item {
        auto* control = item_at<InputControl<T>>(arguments, type, 1, "an input control of its value type");
        return with_processors<T>(
            std::make_unique<InputBinding<T>>(text(arguments, 0), control, std::vector<InputProcessorDescriptor<T>>{}),
            arguments, 2);
    });
}

// Parts are float controls whatever T is, and position 0 is the name, so part i is read from i +
// 1. With four parts there are 1 + 4 + 1 = 6 parameters, and the processor list sits at position
// 5. Within each pair the negative part comes first, as combined() expects.
template <typename T>
void register_composite()
{
    using Composite = InputBindingComposite<T>;
    constexpr std::size_t parts = Composite::part_count;
    const std::string type = templated<T>("osi::InputBindingComposite");
    std::vector<Type> parameters{Type::STRING};
    parameters.insert(parameters.end(), parts, Type::ITEM);
    parameters.push_back(Type::ARRAY);
    add(type, parameters, [type](const Arguments& arguments) -> Item {
        typename Composite::Parts controls{};
        for (std::size_t i = 0; i < parts; ++i)
            controls[i] = item_at<InputControl<float>>(arguments, type, i + 1, "a float input control");
        return with_processors<T>(
            std::make_unique<Composite>(text(arguments, 0), controls, std::vector<InputProcessorDescriptor<T>>{}),
            arguments, parts + 1);
    });
}

// The behavior text comes last, after the processors, while the C++ constructor takes it before
// them. An unknown text throws std::invalid_argument from string_to_behavior before the binding is
// built.
template <typename T>
void register_conditional()
{
    using Conditional = InputBindingConditional<T>;
    const std::string type = templated<T>("osi::InputBindingConditional");
    add(type, {Type::STRING, Type::ARRAY, Type::ITEM, Type::ARRAY, Type::STRING},
        [type](const Arguments& arguments) -> Item {
            std::vector<InputReadPhaseState*> conditions;
            for (const ValuePtr& condition : slot_value<ValueARRAY>(arguments, 1))
                conditions.push_back(item_as<InputReadPhaseState>(condition, type, 1, "an array of input states"));
            auto* control = item_at<InputControl<T>>(arguments, type, 2, "an input control of its value type");
            const auto behavior = Conditional::string_to_behavior(text(arguments, 4));
            return with_processors<T>(std::make_unique<Conditional>(text(arguments, 0), std::move(conditions), control,
                                                                    behavior,
                                                                    std::vector<InputProcessorDescriptor<T>>{}),
                                      arguments, 3);
        });
}

// ---- Processors ----

// One registration per value type of a family, then its entry in the template table.
template <template <typename> class P, typename... Ts, typename Make>
void register_family(const char* base, const std::vector<Type>& parameters, Make make)
{
    (add(templated<Ts>(base), parameters,
         [make](const Arguments& arguments) -> Item { return make.template operator()<P<Ts>>(arguments); }),
     ...);
    // The base name goes in once, without a suffix, because full_type_name looks names up as
    // descriptors write them. The registry itself holds only the suffixed names.
    com::template_types[base] = true;
}

// Families that exist for vectors only call register_family with their own type list instead.
template <template <typename> class P, typename Make>
void register_all_types(const char* base, const std::vector<Type>& parameters, Make make)
{
    register_family<P, float, glm::vec2, glm::vec3>(base, parameters, make);
}

// For classes registered without a value type. The false entry makes full_type_name leave the name
// unchanged, while its lookup still succeeds.
void register_single(const char* base, const std::vector<Type>& parameters, Factory factory)
{
    add(base, parameters, std::move(factory));
    com::template_types[base] = false;
}

ButtonBehavior behavior_at(const Arguments& arguments, std::size_t i)
{
    return ButtonProcessorBase::string_to_behavior(text(arguments, i));
}

} // namespace

// With word vec2, osi::ScaleProcessor becomes osi::ScaleProcessor<vec2>, and osi::TapProcessor
// stays as it is because its table entry is false.
std::string full_type_name(const std::string& name, const std::string& word)
{
    if (word.empty())
        return name;
    // at() does not create an entry as operator[] would, so a name has to be registered first.
    const bool per_type = com::template_types.at(name);
    if (per_type && (name.find('<') == std::string::npos || name.find('>') == std::string::npos))
        return name + "<" + word + ">";
    return name;
}

// The word only completes type names; the element class comes from T, so both must describe the
// same value type. With T = float and word vec2, a templated binding would be built for vec2 and
// then fail the cast in construct_list.
template <typename T>
std::vector<std::unique_ptr<InputBindingBase<T>>> construct_bindings(const ValuePtr& list, const std::string& word)
{
    return construct_list<InputBindingBase<T>>(list, word, "binding");
}

template <typename T>
std::vector<std::unique_ptr<InputProcessor<T>>> construct_processors(const ValuePtr& list, const std::string& word)
{
    return construct_list<InputProcessor<T>>(list, word, "processor");
}

#define VORN_READERS_(T)                                                                                               \
    template std::vector<std::unique_ptr<InputBindingBase<T>>> construct_bindings<T>(const ValuePtr&,                  \
                                                                                     const std::string&);              \
    template std::vector<std::unique_ptr<InputProcessor<T>>> construct_processors<T>(const ValuePtr&,                  \
                                                                                     const std::string&);
VORN_INPUT_ACTION_TYPES_(VORN_READERS_)
#undef VORN_READERS_

void __com__reflection__detail__input_action_register_constructors()
{
    register_action<float>();
    register_action<glm::vec2>();
    register_action<glm::vec3>();
}

void __com__reflection__detail__input_binding_register_constructors()
{
    register_binding<float>();
    register_binding<glm::vec2>();
    register_binding<glm::vec3>();
    // register_binding calls add directly and not register_family, so the table entry is made by
    // hand.
    com::template_types["osi::InputBinding"] = true;
}

void __com__reflection__detail__input_binding_composite_register_constructors()
{
    register_composite<float>();
    register_composite<glm::vec2>();
    register_composite<glm::vec3>();
    com::template_types["osi::InputBindingComposite"] = true;
}

void __com__reflection__detail__input_binding_conditional_register_constructors()
{
    register_conditional<float>();
    register_conditional<glm::vec2>();
    register_conditional<glm::vec3>();
    com::template_types["osi::InputBindingConditional"] = true;
}

// Argument order varies among the button processors: the behavior text is at position 1 here, 2
// for HoldProcessor and 3 for MultiPressProcessor, and TapProcessor takes none. An argument list
// cannot simply be moved from one type to another.
void __com__reflection__detail__button_processor_register_constructors()
{
    register_single("osi::ButtonProcessor", {Type::STRING, Type::STRING, Type::FLOAT}, [](const Arguments& a) -> Item {
        return std::make_unique<ButtonProcessor>(text(a, 0), behavior_at(a, 1), number(a, 2));
    });
}

void __com__reflection__detail__hold_processor_register_constructors()
{
    register_single(
        "osi::HoldProcessor", {Type::STRING, Type::FLOAT, Type::STRING, Type::FLOAT}, [](const Arguments& a) -> Item {
            return std::make_unique<HoldProcessor>(text(a, 0), number(a, 1), behavior_at(a, 2), number(a, 3));
        });
}

void __com__reflection__detail__multi_press_processor_register_constructors()
{
    register_single("osi::MultiPressProcessor", {Type::STRING, Type::INT, Type::FLOAT, Type::STRING, Type::FLOAT},
                    [](const Arguments& a) -> Item {
                        return std::make_unique<MultiPressProcessor>(text(a, 0), slot_value<ValueINT>(a, 1),
                                                                     number(a, 2), behavior_at(a, 3), number(a, 4));
                    });
}

void __com__reflection__detail__tap_processor_register_constructors()
{
    register_single("osi::TapProcessor", {Type::STRING, Type::FLOAT, Type::FLOAT}, [](const Arguments& a) -> Item {
        return std::make_unique<TapProcessor>(text(a, 0), number(a, 1), number(a, 2));
    });
}

// The vec2 comes first and the name second, while most processors here start with the name.
// ScaleProcessor also puts its number before the name.
void __com__reflection__detail__clamp_processor_register_constructors()
{
    register_all_types<ClampProcessor>("osi::ClampProcessor", {Type::VEC2, Type::STRING},
                                       []<typename P>(const Arguments& a) -> Item {
                                           return std::make_unique<P>(slot_value<ValueVEC2>(a, 0), text(a, 1));
                                       });
}

// Registered for vec2 and vec3 only. A float list completes the name to
// osi::DeadzoneProcessor<float>, which gets no constructor here.
void __com__reflection__detail__deadzone_processor_register_constructors()
{
    register_family<DeadzoneProcessor, glm::vec2, glm::vec3>(
        "osi::DeadzoneProcessor", {Type::STRING, Type::VEC2}, []<typename P>(const Arguments& a) -> Item {
            const glm::vec2 range = slot_value<ValueVEC2>(a, 1);
            // The pair (0, 0) would fail lower < upper, so it is let through by its own test. A
            // pair such as (0.2, 0.9) fits the rule in the message; (0.5, 0.5) does not. Checking
            // here gives the caller a TypeError before the processor exists.
            if (range != glm::vec2(0.0f) && !is_valid_deadzone_range(range))
                throw TypeError(fmt::format("When trying to construct a dead-zone processor. Param 1 expected to be "
                                            "(0, 0) or a finite range with 0 <= lower < upper but ({}, {}) found",
                                            range.x, range.y));
            return std::make_unique<P>(text(a, 0), range);
        });
}

// The mode text is parsed each time a processor is built, so an unsuitable text shows up then and
// not at registration.
void __com__reflection__detail__delta_processor_register_constructors()
{
    register_all_types<DeltaProcessor>("osi::DeltaProcessor", {Type::STRING, Type::STRING},
                                       []<typename P>(const Arguments& a) -> Item {
                                           return std::make_unique<P>(text(a, 0), P::string_to_mode(text(a, 1)));
                                       });
}

void __com__reflection__detail__invert_processor_register_constructors()
{
    register_all_types<InvertProcessor>(
        "osi::InvertProcessor", {Type::STRING},
        []<typename P>(const Arguments& a) -> Item { return std::make_unique<P>(text(a, 0)); });
}

void __com__reflection__detail__normalize_processor_register_constructors()
{
    register_family<NormalizeProcessor, glm::vec2, glm::vec3>(
        "osi::NormalizeProcessor", {Type::STRING},
        []<typename P>(const Arguments& a) -> Item { return std::make_unique<P>(text(a, 0)); });
}

void __com__reflection__detail__pass_through_processor_register_constructors()
{
    register_all_types<PassThroughProcessor>(
        "osi::PassThroughProcessor", {Type::STRING},
        []<typename P>(const Arguments& a) -> Item { return std::make_unique<P>(text(a, 0)); });
}

void __com__reflection__detail__repeat_processor_register_constructors()
{
    register_all_types<RepeatProcessor>("osi::RepeatProcessor", {Type::STRING, Type::BOOL},
                                        []<typename P>(const Arguments& a) -> Item {
                                            return std::make_unique<P>(text(a, 0), slot_value<ValueBOOL>(a, 1));
                                        });
}

void __com__reflection__detail__scale_processor_register_constructors()
{
    register_all_types<ScaleProcessor>(
        "osi::ScaleProcessor", {Type::FLOAT, Type::STRING},
        []<typename P>(const Arguments& a) -> Item { return std::make_unique<P>(number(a, 0), text(a, 1)); });
}

// InputAction and InputBindingCompositeBase also create this class directly, without the registry,
// for their default processors.
void __com__reflection__detail__value_processor_register_constructors()
{
    register_all_types<ValueProcessor>(
        "osi::ValueProcessor", {Type::STRING},
        []<typename P>(const Arguments& a) -> Item { return std::make_unique<P>(text(a, 0)); });
}

// Call this before building any of these items by name. The order of the calls does not matter,
// since factories look up nested type names only when they run. A new registration function needs
// a call here as well.
void register_input_constructors()
{
    __com__reflection__detail__input_action_register_constructors();
    __com__reflection__detail__input_binding_register_constructors();
    __com__reflection__detail__input_binding_composite_register_constructors();
    __com__reflection__detail__input_binding_conditional_register_constructors();
    __com__reflection__detail__button_processor_register_constructors();
    __com__reflection__detail__clamp_processor_register_constructors();
    __com__reflection__detail__deadzone_processor_register_constructors();
    __com__reflection__detail__delta_processor_register_constructors();
    __com__reflection__detail__hold_processor_register_constructors();
    __com__reflection__detail__invert_processor_register_constructors();
    __com__reflection__detail__multi_press_processor_register_constructors();
    __com__reflection__detail__normalize_processor_register_constructors();
    __com__reflection__detail__pass_through_processor_register_constructors();
    __com__reflection__detail__repeat_processor_register_constructors();
    __com__reflection__detail__scale_processor_register_constructors();
    __com__reflection__detail__tap_processor_register_constructors();
    __com__reflection__detail__value_processor_register_constructors();
}

} // namespace osi

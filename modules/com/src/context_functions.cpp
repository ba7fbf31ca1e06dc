// Reflected operations of items, files, links and folders: thin adapters over the native
// operations. Every slot is read through the checked helpers, so values from scripts or
// network peers that do not fit are refused before anything changes.

#include <string>
#include <utility>
#include <vector>

#include "com/context_item.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/constructor.hpp"
#include "utils/assumptions.hpp"

namespace com {

using Reflection::Arguments;
using Reflection::bind;
using Reflection::Function;
using Reflection::require_slots;
using Reflection::slot;
using Reflection::slot_item_or_null;
using Reflection::slot_value;
using Reflection::Type;
using Reflection::ValueARRAY;
using Reflection::ValueITEM;

namespace {

// Builds by hand a function whose body works on the slots itself, for cases where bind does not
// fit, such as a result that must own its item. The signature counts every slot, a result
// included, and puts the result first: is_under has {BOOL, ITEM}, so slot 0 receives the answer
// and slot 1 holds the folder. The body must require the same number of slots as the signature
// lists.
Function make_function(std::string name, std::vector<Type> signature, bool returns,
                       std::function<void(Arguments&)> call)
{
    Function function;
    function.name = std::move(name);
    function.signature = std::move(signature);
    function.returns = returns;
    function.call = std::move(call);
    return function;
}

// The index counts slots, not parameters, so the first parameter behind a result is 1. A null item
// fails the cast just like a file or link does, so both end in the TypeError and callers get a
// non-null folder.
Folder* folder_argument(const Arguments& arguments, std::size_t index)
{
    auto* folder = dynamic_cast<Folder*>(slot_item_or_null(arguments, index));
    if (!folder)
        throw Reflection::TypeError("Passed parameter is not a Folder.");
    return folder;
}

// Only appends: what the array held before stays in front. A caller that must start from nothing
// clears array.value first, as linkage does.
template <typename Range>
void append_items(ValueARRAY& array, const Range& items)
{
    for (ContextItem* item : items)
        array.value.push_back(Reflection::make_item_value(item));
}

// A new item from the constructor registry, inserted with the placement; a refused one is
// destroyed cleanly and the failure passes on.
ContextItem* construct_into(Folder& folder, const std::string& type, const Arguments& values,
                            const Folder::Placement& placement)
{
    std::unique_ptr<ContextItem> item = construct_item(type, values);
    ASSUMPTION(item != nullptr);
    // Taken before the move below, which leaves the unique_ptr empty. If placing is refused,
    // insert_owned destroys the item; if initialize or an insertion subscriber throws later, the
    // item is already owned by the folder and stays there, although the caller sees the exception.
    ContextItem* result = item.get();
    folder.insert_owned(std::move(item), placement);
    return result;
}

// Reflected (un)subscriptions: the native operation checks and acts, then the subscriber
// remembers (or forgets) the subscription so that it leaves the set when it is destroyed.
template <typename Subscribe>
Function subscriber(std::string name, ContextItem* watched, int channel, bool subscribing, Subscribe subscribe)
{
    // The channel is the base of a handler set plus the kind of event. Registering and
    // unregistering must pass the same sum, or the record noted by one is not the one the other
    // forgets.
    return bind(std::move(name), [watched, channel, subscribing, subscribe](ContextItem* handler) {
        // Runs first, so that when the native call throws, the subscriber's own record is left as
        // it was and still matches the handler set.
        subscribe(handler);
        if (subscribing)
            detail::note_subscription(handler, watched, channel);
        else
            detail::forget_subscription(handler, watched, channel);
    });
}

// An item that a reflected move may take: one in a folder, or a detached one that the
// caller's values own. A detached item owned by native code (the root, say) is never taken:
// its owner would destroy it a second time.
ContextItem* movable(ContextItem* item)
{
    // Null passes here on purpose of the condition: Folder::move checks for it and refuses it
    // before anything changes. An item fresh from the reflected clone or extract has no folder but
    // is held by a value, so it passes too.
    ASSUMPTION(item == nullptr || item->folder() != nullptr || item->held_by_values());
    return item;
}

} // namespace

// The lambdas capture this, so each registered function acts on this one item and must not be
// called after the item is gone. The file, link and folder versions call this one first and then
// add their own.
void ContextItem::register_functions()
{
    // Not done with bind, because the copy has no folder and a plain pointer result would leave it
    // without an owner.
    register_function(make_function("clone", {Type::ITEM}, true, [this](Arguments& arguments) {
        require_slots(arguments, 1);
        ValueITEM& result = slot<ValueITEM>(arguments, 0);
        // The caller's value owns the detached copy until it is placed somewhere.
        result.value = ItemRef::holding(clone());
    }));
    register_function(bind("name", [this]() -> std::string { return name(); }));
    // The written return type turns the Folder pointer into a ContextItem pointer, the item type
    // used for the other reflected results. An item at the top of a tree gives null.
    register_function(bind("folder", [this]() -> ContextItem* { return folder(); }));
    register_function(make_function("is_under", {Type::BOOL, Type::ITEM}, true, [this](Arguments& arguments) {
        require_slots(arguments, 2);
        bool& result = slot_value<Reflection::ValueBOOL>(arguments, 0);
        // The folder is checked before the assignment, so a refused argument leaves the result
        // slot as it was.
        result = is_under(folder_argument(arguments, 1));
    }));
    register_function(bind("is_folder", [this]() { return is_folder(); }));
    register_function(bind("is_file", [this]() { return is_file(); }));
    register_function(bind("is_link", [this]() { return is_link(); }));
    const int linkage_channel = detail::item_channel + linkage_changed_kind;
    const int erase_channel = detail::item_channel + erase_kind;
    register_function(subscriber("register_on_linkage_changed", this, linkage_channel, true,
                                 [this](ContextItem* handler) { register_on_linkage_changed(handler); }));
    register_function(subscriber("unregister_on_linkage_changed", this, linkage_channel, false,
                                 [this](ContextItem* handler) { unregister_on_linkage_changed(handler); }));
    register_function(subscriber("register_on_erase", this, erase_channel, true,
                                 [this](ContextItem* handler) { register_on_erase(handler); }));
    register_function(subscriber("unregister_on_erase", this, erase_channel, false,
                                 [this](ContextItem* handler) { unregister_on_erase(handler); }));
    register_function(make_function("linkage", {Type::ARRAY}, true, [this](Arguments& arguments) {
        require_slots(arguments, 1);
        ValueARRAY& result = slot<ValueARRAY>(arguments, 0);
        // Cleared before the lookup, since linkage() may give null; an item without links then
        // yields an empty array instead of the old contents.
        result.value.clear();
        if (const auto* links = linkage())
            append_items(result, *links);
    }));
    // Registered as returning nothing, yet slot 0 is written: the caller passes the PATH as an
    // output parameter, followed by the folder in slot 1.
    register_function(make_function("path", {Type::PATH, Type::ITEM}, false, [this](Arguments& arguments) {
        require_slots(arguments, 2);
        auto& result = slot_value<Reflection::ValuePATH>(arguments, 0);
        result = path(folder_argument(arguments, 1));
    }));
}

void File::register_functions()
{
    ContextItem::register_functions();
    register_function(subscriber("register_on_content_changed", this, detail::content_channel, true,
                                 [this](ContextItem* handler) { register_on_content_changed(handler); }));
    register_function(make_function("registered_on_content_changed", {Type::ARRAY}, true, [this](Arguments& arguments) {
        require_slots(arguments, 1);
        append_items(slot<ValueARRAY>(arguments, 0), registered_on_content_changed());
    }));
    register_function(subscriber("unregister_on_content_changed", this, detail::content_channel, false,
                                 [this](ContextItem* handler) { unregister_on_content_changed(handler); }));
    register_function(bind("notify_content_changed", [this]() { notify_content_changed(); }));
}

void Link::register_functions()
{
    ContextItem::register_functions();
    register_function(bind("target", [this]() -> ContextItem* { return target(); }));
    // A null item is accepted and clears the target, the same call that erasing a link makes.
    register_function(bind("set_target", [this](ContextItem* item) { set_target(item); }));
    register_function(subscriber("register_on_target_changed", this, detail::target_channel, true,
                                 [this](ContextItem* handler) { register_on_target_changed(handler); }));
    register_function(subscriber("unregister_on_target_changed", this, detail::target_channel, false,
                                 [this](ContextItem* handler) { unregister_on_target_changed(handler); }));
}

void Folder::register_functions()
{
    ContextItem::register_functions();

    // The list is fetched when the function is called, not when it is registered, so a call sees
    // the children of that moment.
    auto lister = [this](std::string name, auto list) {
        register_function(make_function(std::move(name), {Type::ARRAY}, true, [this, list](Arguments& arguments) {
            require_slots(arguments, 1);
            ValueARRAY& result = slot<ValueARRAY>(arguments, 0);
            append_items(result, list(*this));
        }));
    };
    // The written return type keeps this a reference, so the item list is walked in place.
    lister("items", [](Folder& folder) -> const Items& { return folder.items(); });
    // Without a written return type the lambda returns a copy of the cached vector. The copy lives
    // until append_items is done, whatever happens to the cache, which is reset when a subfolder
    // is inserted or taken out.
    lister("subfolders", [](Folder& folder) { return folder.subfolders(); });
    lister("files", [](Folder& folder) { return folder.files(); });
    lister("links", [](Folder& folder) { return folder.links(); });

    register_function(bind(
        "push_front", [this](const std::string& type, const std::vector<Reflection::ValuePtr>& values) -> ContextItem* {
            return construct_into(*this, type, values, placement_front());
        }));
    // The native call returns the last folder of the path; the lambda drops it, so the reflected
    // function has no result.
    register_function(
        bind("push_front_folders", [this](const std::vector<std::string>& path) { push_front_folders(path); }));
    register_function(bind(
        "push_back", [this](const std::string& type, const std::vector<Reflection::ValuePtr>& values) -> ContextItem* {
            return construct_into(*this, type, values, placement_back());
        }));
    register_function(
        bind("push_back_folders", [this](const std::vector<std::string>& path) { push_back_folders(path); }));
    // The sibling is looked up only when the placement runs, after the new item has been
    // constructed. With an unknown sibling the item is therefore made, refused and destroyed
    // again, and the folder stays as it was.
    register_function(bind("insert_before",
                           [this](const std::string& sibling, const std::string& type,
                                  const std::vector<Reflection::ValuePtr>& values) -> ContextItem* {
                               return construct_into(*this, type, values, placement_before(sibling));
                           }));
    register_function(bind("insert_after",
                           [this](const std::string& sibling, const std::string& type,
                                  const std::vector<Reflection::ValuePtr>& values) -> ContextItem* {
                               return construct_into(*this, type, values, placement_after(sibling));
                           }));

    // movable runs before the move, so an item it refuses has not left its folder and no erase
    // subscriber has been told.
    register_function(bind("move_front", [this](ContextItem* item) { move_front(movable(item)); }));
    register_function(bind("move_back", [this](ContextItem* item) { move_back(movable(item)); }));
    register_function(bind(
        "move_before", [this](ContextItem* item, const std::string& sibling) { move_before(movable(item), sibling); }));
    register_function(bind(
        "move_after", [this](const std::string& sibling, ContextItem* item) { move_after(sibling, movable(item)); }));

    // Slot 0 is an output parameter that the body fills itself, so the function is registered as
    // returning nothing. Slot 1 is the source item and slot 2 the new name; all three are read
    // before the copy is made.
    register_function(
        make_function("copy_front", {Type::ITEM, Type::ITEM, Type::STRING}, false, [this](Arguments& arguments) {
            require_slots(arguments, 3);
            ValueITEM& out = slot<ValueITEM>(arguments, 0);
            ContextItem* item = slot_item_or_null(arguments, 1);
            const std::string& new_name = slot_value<Reflection::ValueSTRING>(arguments, 2);
            out.set(copy_front(item, new_name));
        }));
    register_function(bind("copy_back", [this](ContextItem* item, const std::string& new_name) -> ContextItem* {
        return copy_back(item, new_name);
    }));
    register_function(
        bind("copy_before",
             [this](ContextItem* item, const std::string& sibling, const std::string& new_name) -> ContextItem* {
                 return copy_before(item, sibling, new_name);
             }));
    register_function(
        bind("copy_after",
             [this](const std::string& sibling, ContextItem* item, const std::string& new_name) -> ContextItem* {
                 return copy_after(sibling, item, new_name);
             }));

    register_function(make_function("extract", {Type::ITEM, Type::STRING}, true, [this](Arguments& arguments) {
        require_slots(arguments, 2);
        // Both slots are read before extract runs. A slot of the wrong type found afterwards would
        // leave the child out of its folder with no value owning it. The result holds null when
        // the name is unknown, the child is already leaving, or a subscriber took it away.
        ValueITEM& result = slot<ValueITEM>(arguments, 0);
        const std::string& name = slot_value<Reflection::ValueSTRING>(arguments, 1);
        // The caller's value owns the extracted item until it is placed somewhere.
        result.value = ItemRef::holding(extract(name));
    }));
    // An unknown name, or a child already on its way out, is passed over without an error.
    register_function(bind("erase", [this](const std::string& name) { erase(std::string_view(name)); }));
    register_function(bind("clear", [this]() { clear(); }));
    register_function(bind("empty", [this]() { return empty(); }));
    register_function(bind("contains", [this](const std::string& name) { return contains(name); }));
    register_function(bind("find", [this](const std::string& name) -> ContextItem* { return find(name); }));
    // "/" climbs to the top of the tree, "." stays and ".." goes to the parent, so {"..", "b"}
    // finds a sibling named b. An empty path gives this folder, and a step that leads nowhere
    // gives null.
    register_function(
        bind("locate", [this](const std::vector<std::string>& path) -> ContextItem* { return locate(path); }));
    // Only proposes a name and reserves nothing. With base "a", extension ".txt" and the folder's
    // counter at 3, a free "a.txt" is returned as is; if it is taken, "a3.txt" is tried next and
    // the counter moves to 4. The counter is not set back between calls.
    register_function(bind("generate_unique_name", [this](const std::string& base, const std::string& extension) {
        return generate_unique_name(base, extension);
    }));

    // One row gives both a register and an unregister function: "file_erase" becomes
    // register_on_file_erase and unregister_on_file_erase.
    const std::pair<const char*, int> kinds[] = {
        {"folder_inserted", folder_inserted_kind}, {"file_inserted", file_inserted_kind},
        {"link_inserted", link_inserted_kind},     {"folder_erase", folder_erase_kind},
        {"file_erase", file_erase_kind},           {"link_erase", link_erase_kind},
    };
    // The kind is copied into the lambda because the table is gone when this method returns; the
    // form kind = kind is used since C++17 does not let a structured binding be captured by its
    // plain name.
    for (const auto& [suffix, kind] : kinds)
        register_function(
            subscriber(std::string("register_on_") + suffix, this, detail::folder_channel + kind, true,
                       [this, kind = kind](ContextItem* handler) { register_folder_handler(kind, handler); }));
    // Uses the same channel sum as the loop above, so that the forgotten subscription is the one
    // that was noted.
    for (const auto& [suffix, kind] : kinds)
        register_function(
            subscriber(std::string("unregister_on_") + suffix, this, detail::folder_channel + kind, false,
                       [this, kind = kind](ContextItem* handler) { unregister_folder_handler(kind, handler); }));
}

} // namespace com

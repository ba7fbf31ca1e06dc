/*
 * Drives the item tree as scripts do: functions are looked up by name, arguments travel as values,
 * and a result comes back in slot 0. Two refusals are kept apart: TypeError for arguments of the
 * wrong number or type, and assumption_failure for a well-formed call that breaks a rule of the
 * tree. The later tests cover lifetimes: a value owns a detached item until a folder takes it, and
 * a subscription made through reflection ends when either side dies. One made natively remains the
 * subscriber's duty.
 */
#include <gtest/gtest.h>

#include "com/reflection/constructor.hpp"
#include "com/reflection/execution_failure.hpp"
#include "recorder.hpp"
#include "utils/assumptions.hpp"

namespace com::testing {
namespace {

using namespace Reflection;
using Names = std::vector<std::string>;

// Calls a function by name as scripts do; returns the result slot (or null).
ValuePtr call(ContextItem& item, const std::string& name, Arguments parameters = {})
{
    const Function& function = item.functions().at(name);
    Arguments arguments = make_arguments(function, std::move(parameters));
    invoke(function, arguments);
    // make_arguments puts a result slot in front when the function returns something, so the
    // caller's parameters then begin at index 1.
    return function.returns ? arguments[0] : nullptr;
}

// Gives a bare pointer without ownership: a detached item lives only as long as some value holding
// it, so keep that value while using the pointer.
ContextItem* item_of(const ValuePtr& value) { return value_cast<ValueITEM>(value)->item(); }
ValuePtr text(const std::string& s) { return make_value(s); }
ValuePtr item(ContextItem* i) { return make_item_value(i); }
ValuePtr values(Arguments list) { return std::make_shared<ValueARRAY>(std::move(list)); }

class ReflectedTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; creating items by type name depends on these
    // registrations.
    static void SetUpTestSuite() { __com__reflection__detail__context_register_constructors(); }
    // Declared before the tree and therefore destroyed after it, because items may still log their
    // release while the tree clears.
    Log log;
    Tree tree;
    Folder& root = *tree.root;
};

TEST_F(ReflectedTest, TablesHoldItemAndFolderFunctions)
{
    File file("f");
    // The sizes are exact, so adding or removing a reflected function means updating these
    // numbers.
    EXPECT_EQ(file.functions().size(), 13u + 4u);
    Link link("l", nullptr);
    EXPECT_EQ(link.functions().size(), 13u + 4u);
    EXPECT_EQ(root.functions().size(), 51u);
}

TEST_F(ReflectedTest, ItemQueries)
{
    Folder* f = root.push_back<Folder>("f");
    File* a = f->push_back<File>("a");
    EXPECT_EQ(value_cast<ValueSTRING>(call(*a, "name"))->value, "a");
    EXPECT_EQ(item_of(call(*a, "folder")), f);
    EXPECT_TRUE(value_cast<ValueBOOL>(call(*a, "is_under", {item(&root)}))->value);
    EXPECT_TRUE(value_cast<ValueBOOL>(call(*a, "is_file"))->value);
    EXPECT_FALSE(value_cast<ValueBOOL>(call(*a, "is_link"))->value);
    EXPECT_TRUE(value_cast<ValueARRAY>(call(*a, "linkage"))->value.empty());

    // The vector is built by hand here: slot 0 receives the path and slot 1 is the folder it is
    // relative to, so the root's own name does not appear.
    Arguments path_args{std::make_shared<ValuePATH>(), item(&root)};
    invoke(a->functions().at("path"), path_args);
    EXPECT_EQ(value_cast<ValuePATH>(path_args[0])->value, (Names{"f", "a"}));

    // A file and a null item are both refused as the folder argument, with TypeError rather than
    // assumption_failure.
    for (ValuePtr wrong : {item(a), item(nullptr)}) {
        Arguments bad{std::make_shared<ValuePATH>(), wrong};
        EXPECT_THROW(invoke(a->functions().at("path"), bad), TypeError);
        EXPECT_THROW(call(*a, "is_under", {wrong}), TypeError);
    }
    root.push_back<Link>("a.link", static_cast<ContextItem*>(a));
    EXPECT_EQ(value_cast<ValueARRAY>(call(*a, "linkage"))->value.size(), 1u);
}

TEST_F(ReflectedTest, CreationByTypeName)
{
    // The type name comes first, followed by one array holding the constructor's arguments.
    ContextItem* made = item_of(call(root, "push_back", {text("com::Folder"), values({text("made")})}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(root.find("made"), made);
    call(root, "push_front", {text("com::File"), values({text("first")})});
    // The first argument names the sibling to follow, so "l" lands between "first" and "made".
    call(root, "insert_after", {text("first"), text("com::Link"), values({text("l"), item(made)})});
    EXPECT_EQ(names(root), (Names{"first", "l", "made"}));
    EXPECT_EQ(root.find<Link>("l")->target(), made);

    // An unknown type or a missing constructor argument is a TypeError; a name already taken or an
    // absent sibling is an assumption_failure from the tree.
    EXPECT_THROW(call(root, "push_back", {text("no::Such"), values({text("x")})}), TypeError);
    EXPECT_THROW(call(root, "push_back", {text("com::Folder"), values({})}), TypeError);
    EXPECT_THROW(call(root, "push_back", {text("com::Folder"), values({text("made")})}), assumption_failure);
    EXPECT_THROW(call(root, "insert_before", {text("missing"), text("com::File"), values({text("y")})}),
                 assumption_failure);
    // A link to a link is refused by the new link itself; nothing is inserted.
    EXPECT_THROW(call(root, "push_back", {text("com::Link"), values({text("ll"), item(root.find("l"))})}),
                 assumption_failure);
    EXPECT_EQ(names(root), (Names{"first", "l", "made"}));
}

TEST_F(ReflectedTest, BadVectorsAreRefusedBeforeAnythingChanges)
{
    root.push_back<File>("a");
    const Function& erase = root.functions().at("erase");
    struct Case {
        const char* function;
        Arguments arguments;
    };
    // Rows cover too few and too many arguments, wrong types, and a null in the result slot. Where
    // a default ITEM value fills slot 0, the fault lies in a later argument.
    const Case cases[] = {
        {"erase", {}},
        {"erase", {make_value(3)}},
        {"erase", {text("a"), text("a")}},
        {"move_back", {text("a")}},
        {"find", {nullptr, text("a")}},
        {"copy_back", {make_default_value(Type::ITEM), text("a"), text("b")}},
        {"locate", {make_default_value(Type::ITEM), text("a")}},
    };
    for (const Case& c : cases) {
        Arguments arguments = c.arguments;
        // The callable itself refuses, even when the caller skipped the signature check.
        EXPECT_THROW(root.functions().at(c.function).call(arguments), TypeError) << c.function;
    }
    (void)erase;
    EXPECT_EQ(names(root), (Names{"a"}));
}

TEST_F(ReflectedTest, MovesCopiesAndLookups)
{
    Folder* a = root.push_back<Folder>("a");
    Folder* b = root.push_back<Folder>("b");
    File* x = a->push_back<File>("x");
    call(*b, "move_back", {item(x)});
    EXPECT_EQ(x->folder(), b);
    // A null item passes the type check here and is refused by the move itself, hence
    // assumption_failure.
    EXPECT_THROW(call(*b, "move_back", {item(nullptr)}), assumption_failure);
    EXPECT_THROW(call(*b, "move_after", {text("missing"), item(x)}), assumption_failure);
    // x now lives in b, so this asks b to move into itself.
    EXPECT_THROW(call(*x->folder(), "move_back", {item(b)}), assumption_failure);
    EXPECT_EQ(x->folder(), b);

    // The folder is copied with its contents under the new name, and the result is the copy, not
    // the original.
    ContextItem* copy = item_of(call(root, "copy_back", {item(b), text("b2")}));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(names(*static_cast<Folder*>(copy)), (Names{"x"}));
    Arguments front{make_default_value(Type::ITEM), item(x), text("x0")};
    invoke(root.functions().at("copy_front"), front);
    EXPECT_EQ(item_of(front[0]), root.items().front());
    EXPECT_THROW(call(root, "copy_back", {item(b), text("b2")}), assumption_failure);
    // A folder cannot be copied into itself, even under a free name.
    EXPECT_THROW(call(*b, "copy_back", {item(b), text("inside")}), assumption_failure);

    EXPECT_EQ(item_of(call(root, "locate", {make_value(Names{"b2", "x"})})), static_cast<Folder*>(copy)->find("x"));
    EXPECT_EQ(item_of(call(root, "locate", {make_value(Names{"nowhere"})})), nullptr);
    EXPECT_EQ(item_of(call(root, "find", {text("nowhere")})), nullptr);
    EXPECT_TRUE(value_cast<ValueBOOL>(call(root, "contains", {text("b2")}))->value);
    // "b" and "b2" exist at this point, and "b0" is a free name.
    EXPECT_EQ(value_cast<ValueSTRING>(call(root, "generate_unique_name", {text("b"), text("")}))->value, "b0");
    // Counts a, b and b2; the copied file x0 is not a folder.
    EXPECT_EQ(value_cast<ValueARRAY>(call(root, "subfolders"))->value.size(), 3u);
    call(root, "erase", {text("b2")});
    call(root, "erase", {text("b2")}); // absent: nothing happens
    EXPECT_FALSE(root.contains("b2"));
    call(*a, "clear");
    EXPECT_TRUE(value_cast<ValueBOOL>(call(*a, "empty"))->value);
}

TEST_F(ReflectedTest, DetachedItemsStayOwnedByTheirValue)
{
    File* file = root.push_back<File>("file");
    // Observes without owning: it yields null once the item is destroyed, which lets the test see
    // the moment of destruction.
    ItemRef watch;
    {
        // Extraction hands ownership from the folder to the returned value.
        ValuePtr held = call(root, "extract", {text("file")});
        ASSERT_EQ(item_of(held), file);
        watch = file->ref();
        ValuePtr shared = held->copy();
        held.reset();
        EXPECT_EQ(watch.get(), file); // a copy of the value still holds it
    }
    EXPECT_EQ(watch.get(), nullptr); // the last value destroyed it

    Folder* sub = root.push_back<Folder>("sub");
    {
        // The clone is detached and keeps the name "sub", which matters for both moves below.
        ValuePtr clone = call(*sub, "clone");
        ContextItem* copy = item_of(clone);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->folder(), nullptr);
        // The root already has a "sub". The refused move leaves ownership with the value, so the
        // clone dies at the end of this block.
        EXPECT_THROW(call(root, "move_back", {item(copy)}), assumption_failure); // name clash: still held
        watch = copy->ref();
    }
    EXPECT_EQ(watch.get(), nullptr);
    {
        ValuePtr clone = call(*sub, "clone");
        // The same name is free inside `sub` itself, so this move succeeds and the clone outlives
        // the value that held it.
        call(*sub, "move_back", {clone}); // placed: the folder owns it now
        watch = item_of(clone)->ref();
    }
    EXPECT_NE(watch.get(), nullptr);
    EXPECT_EQ(watch.get()->folder(), sub);
    // Extracting an absent name is no error; the result is a value with a null item.
    EXPECT_EQ(item_of(call(root, "extract", {text("nowhere")})), nullptr);
}

TEST_F(ReflectedTest, FileAndLinkFunctions)
{
    File* file = root.push_back<File>("file");
    auto* watcher = root.push_back<Recorder>("watcher", log);
    // release() gives up the owner's hold on the new link, and the push_back that follows passes
    // it to the root.
    ContextItem* link = construct_item("com::DynamicLink", {text("l"), item(nullptr)}).release();
    root.push_back(link);
    call(*link, "set_target", {item(file)});
    EXPECT_EQ(item_of(call(*link, "target")), file);
    EXPECT_THROW(call(*link, "set_target", {item(link)}), assumption_failure); // never a link
    EXPECT_EQ(item_of(call(*link, "target")), file);
    call(*link, "set_target", {item(nullptr)});
    EXPECT_EQ(item_of(call(*link, "target")), nullptr);

    call(*file, "register_on_content_changed", {item(watcher)});
    // The array is an output argument that starts with one null entry, so the watcher must appear
    // at index 1 and the size become 2.
    ValuePtr handlers = std::make_shared<ValueARRAY>(Arguments{item(nullptr)});
    Arguments arguments{handlers};
    invoke(file->functions().at("registered_on_content_changed"), arguments);
    ASSERT_EQ(value_cast<ValueARRAY>(handlers)->value.size(), 2u); // appended to what was there
    EXPECT_EQ(item_of(value_cast<ValueARRAY>(handlers)->value[1]), watcher);
    call(*file, "notify_content_changed");
    call(*file, "unregister_on_content_changed", {item(watcher)});
    EXPECT_EQ(log.back(), "content file");
}

TEST_F(ReflectedTest, SubscriptionsThroughValues)
{
    auto* watcher = root.push_back<Recorder>("watcher", log);
    Folder* f = root.push_back<Folder>("f");
    call(*f, "register_on_file_inserted", {item(watcher)});
    EXPECT_THROW(call(*f, "register_on_file_inserted", {item(watcher)}), assumption_failure);
    EXPECT_THROW(call(*f, "register_on_file_inserted", {item(nullptr)}), assumption_failure);
    f->push_back<File>("new");
    // A single "inserted" line shows that the refused duplicate did not add a second call.
    EXPECT_EQ(log, (Log{"initialize watcher", "inserted f new"}));
    call(*f, "unregister_on_file_inserted", {item(watcher)});
    EXPECT_THROW(call(*f, "unregister_on_file_inserted", {item(watcher)}), assumption_failure);
    EXPECT_TRUE(f->registered_folder_handlers(Folder::file_inserted_kind).empty());
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

TEST_F(ReflectedTest, ScriptSubscribersThatDieWithoutLeavingLeaveNoDanglers)
{
    Folder* f = root.push_back<Folder>("f");
    File* file = root.push_back<File>("file");
    Link* link = root.push_back<Link>("link", static_cast<ContextItem*>(file));
    auto* watcher = root.push_back<Recorder>("watcher", log);
    call(*f, "register_on_file_inserted", {item(watcher)});
    call(*file, "register_on_erase", {item(watcher)});
    call(*file, "register_on_content_changed", {item(watcher)});
    call(*link, "register_on_target_changed", {item(watcher)});
    call(*file, "register_on_linkage_changed", {item(watcher)});
    // One subscription is ended by hand, so the erase below meets both live and already ended
    // ones.
    call(*file, "unregister_on_linkage_changed", {item(watcher)});
    root.erase("watcher"); // never unsubscribed
    EXPECT_TRUE(f->registered_folder_handlers(Folder::file_inserted_kind).empty());
    EXPECT_TRUE(file->registered_handlers(ContextItem::erase_kind).empty());
    EXPECT_TRUE(file->registered_on_content_changed().empty());
    EXPECT_TRUE(link->registered_on_target_changed().empty());
    // From here each remaining subscription is triggered: insertion, content change, erasure and,
    // as the link loses its target, target change.
    f->push_back<File>("new");
    file->notify_content_changed();
    root.erase("file"); // would call into the dead watcher otherwise
    EXPECT_EQ(link->target(), nullptr);
    // Only the watcher's own life cycle is logged; nothing reached it after its release.
    EXPECT_EQ(log, (Log{"initialize watcher", "release watcher"}));
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

TEST_F(ReflectedTest, MovesNeverTakeItemsThatNativeCodeOwns)
{
    Folder* pattern = root.push_back<Folder>("sub")->push_back<Folder>("pattern");
    // The value owns this detached clone, so it may be placed in a folder later, unlike the two
    // items below.
    ValuePtr holder = call(*pattern, "clone"); // a detached folder that the value owns
    auto* held = static_cast<Folder*>(item_of(holder));
    File native("native"); // detached, owned here
    // Both items have no folder, just like the held clone, but no value holds them. A folder
    // taking either would destroy something that the Tree or the stack destroys too.
    for (ContextItem* owned : {static_cast<ContextItem*>(&root), static_cast<ContextItem*>(&native)}) {
        EXPECT_THROW(call(*held, "move_back", {item(owned)}), assumption_failure);
        EXPECT_THROW(call(*held, "move_after", {text("x"), item(owned)}), assumption_failure);
        EXPECT_EQ(owned->folder(), nullptr);
    }
    EXPECT_TRUE(held->empty());
    call(root, "move_back", {holder}); // a held item may be placed
    EXPECT_EQ(held->folder(), &root);
    // Ownership has passed to the root although `holder` is still alive.
    EXPECT_FALSE(held->held_by_values());
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

// Counts the insertions it hears after the killer has struck.
class Victim : public File {
public:
    // The flag is shared by reference, so a victim sees the killer's change within the same pass.
    Victim(std::string name, const bool& killed, int& late) : File(std::move(name)), killed_(killed), late_(late) {}
    void on_file_inserted(Folder*, File*) override { late_ += killed_ ? 1 : 0; }
    ContextItem* clone() override { return nullptr; }

private:
    const bool& killed_;
    int& late_;
};

// Erases every victim when it hears an insertion.
class Killer : public File {
public:
    Killer(std::string name, Folder& home, bool& killed) : File(std::move(name)), home_(home), killed_(killed) {}
    void on_file_inserted(Folder*, File*) override
    {
        // Set before the erasing starts, so any victim called from then on counts as late.
        killed_ = true;
        // The names and the count of 8 must match the victims that the test creates.
        for (int i = 0; i < 8; ++i)
            home_.erase("victim" + std::to_string(i));
    }
    ContextItem* clone() override { return nullptr; }

private:
    Folder& home_;
    bool& killed_;
};

TEST_F(ReflectedTest, SubscribersDestroyedDuringAPassAreNotCalled)
{
    bool killed = false;
    int late = 0;
    Folder* f = root.push_back<Folder>("f");
    auto* killer = root.push_back<Killer>("killer", root, killed);
    // The victims are children of the root but listen to `f`, so erasing them does not alter the
    // folder whose pass is running.
    for (int i = 0; i < 8; ++i)
        call(*f, "register_on_file_inserted",
             {item(root.push_back<Victim>("victim" + std::to_string(i), killed, late))});
    call(*f, "register_on_file_inserted", {item(killer)});
    f->push_back<File>("new"); // victims after the killer in the snapshot are skipped
    EXPECT_TRUE(killed);
    // Holds wherever the killer stands in the pass: victims called before it see the flag unset
    // and add 0, and those after it must not be called.
    EXPECT_EQ(late, 0);
    // The destroyed victims have also left the subscription list; only the killer remains.
    EXPECT_EQ(f->registered_folder_handlers(Folder::file_inserted_kind), std::vector<ContextItem*>{killer});
    call(*f, "unregister_on_file_inserted", {item(killer)});
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

TEST_F(ReflectedTest, ItemsWatchedByScriptsDieWithoutFailingTheirChecks)
{
    auto* watcher = root.push_back<Recorder>("watcher", log);
    Folder* f = root.push_back<Folder>("f");
    File* file = f->push_back<File>("file");
    Link* link = f->push_back<Link>("link", static_cast<ContextItem*>(file));
    // The watcher lives outside `f`, so here the watched items die first and the subscriber
    // survives them.
    call(*f, "register_on_link_inserted", {item(watcher)});
    call(*file, "register_on_erase", {item(watcher)});
    call(*file, "register_on_content_changed", {item(watcher)});
    call(*link, "register_on_target_changed", {item(watcher)});
    file->register_on_linkage_changed(watcher); // natively: still the subscriber's duty
    file->unregister_on_linkage_changed(watcher);
    log.clear();
    EXPECT_NO_THROW(root.erase("f")); // none of the script's subscriptions was left
    // No "linkage" line appears because that subscription had already ended.
    EXPECT_EQ(log, (Log{"target link -> null", "erase file"}));
    // The watcher's own end must cope with subscriptions whose items no longer exist.
    EXPECT_NO_THROW(root.erase("watcher"));

    // A native subscriber left behind is still the fault the destructor reports.
    auto* native = root.push_back<Recorder>("native", log);
    File* watched = root.push_back<File>("watched");
    watched->register_on_content_changed(native);
    // The failure comes out of the erase call, yet the file has already left the folder by then,
    // as the next check shows.
    EXPECT_THROW(root.erase("watched"), invariant_failure);
    EXPECT_FALSE(root.contains("watched"));
}

} // namespace
} // namespace com::testing

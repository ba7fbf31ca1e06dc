/*
 * Checks links and files natively: which handlers hear a retargeting and in what order, how links
 * to one target share a linkage record, and what misuse or a forgotten subscriber raises. Effects
 * are read from the text log that a Recorder fills and from the items' own queries. Misused calls
 * raise assumption_failure, while destroying an item that still has handlers raises
 * invariant_failure. For that reason, tests that subscribe to items dying at the end of their
 * scope unsubscribe first.
 */
#include <gtest/gtest.h>

#include "recorder.hpp"
#include "utils/assumptions.hpp"

namespace com::testing {
namespace {

TEST(LinkTest, RetargetingTellsOldTargetNewTargetThenLink)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    File* a = tree.root->push_back<File>("a");
    File* b = tree.root->push_back<File>("b");
    watcher.watch_item(*a);
    watcher.watch_item(*b);
    Link* link = tree.root->push_back<Link>("l", static_cast<ContextItem*>(a));
    link->register_on_target_changed(&watcher);
    // Discards whatever the setup logged, so the expected log starts with the retargeting itself.
    log.clear();

    link->set_target(a); // the current target: nobody hears
    EXPECT_TRUE(log.empty());
    link->set_target(b);
    // The Recorder reads the link's target during each call, so the text also dates the change:
    // "a" hears while the link still points at "a", and "b" hears once it points at "b".
    EXPECT_EQ(log, (Log{"linkage a l -> a", "linkage b l -> b", "target l -> b"}));
    EXPECT_EQ(a->linkage(), nullptr); // the last link left: the record is gone
    ASSERT_NE(b->linkage(), nullptr);
    EXPECT_EQ(*b->linkage(), std::unordered_set<Link*>{link});

    log.clear();
    link->set_target(nullptr);
    link->set_target(nullptr); // detaching an unattached link calls nobody
    // "b" is told before the pointer is cleared and the link's own handler after it, hence "-> b"
    // followed by "-> null".
    EXPECT_EQ(log, (Log{"linkage b l -> b", "target l -> null"}));
    // The watcher is declared after the tree and so is destroyed before it; without these calls
    // the items would keep a pointer to a dead handler while the tree clears.
    link->unregister_on_target_changed(&watcher);
    watcher.unwatch_item(*a);
    watcher.unwatch_item(*b);
}

TEST(LinkTest, LinksShareOneRecordAndNeverPointAtLinks)
{
    Tree tree;
    File* a = tree.root->push_back<File>("a");
    Link* one = tree.root->push_back<Link>("one", static_cast<ContextItem*>(a));
    Link* two = tree.root->push_back<DynamicLink>("two", static_cast<ContextItem*>(a));
    // Pointers are compared, not contents: both links must sit in the very same record, whatever
    // their concrete link type.
    EXPECT_EQ(a->linkage(), one->linkage());
    EXPECT_EQ(a->linkage(), two->linkage());
    EXPECT_EQ(a->linkage()->size(), 2u);
    EXPECT_THROW(one->set_target(two), assumption_failure);
    EXPECT_EQ(one->target(), a);
    // The constructor refuses the target, so the link never reaches the folder and the record of
    // "a" keeps its two entries.
    EXPECT_THROW(tree.root->push_back<Link>("three", static_cast<ContextItem*>(one)), assumption_failure);
    EXPECT_FALSE(tree.root->contains("three"));
    EXPECT_EQ(a->linkage()->size(), 2u);
}

// Subscribes another handler during the pass and unsubscribes itself.
class Churner : public File {
public:
    Churner(std::string name, File* other, int& calls) : File(std::move(name)), other_(other), calls_(calls) {}
    void on_content_changed(File* file) override
    {
        ++calls_;
        file->unregister_on_content_changed(this);
        // A Churner built with a null `other_` only leaves, which is how "late" ends the chain.
        if (other_)
            file->register_on_content_changed(other_);
    }
    ContextItem* clone() override { return nullptr; }

private:
    File* other_;
    int& calls_;
};

TEST(FileTest, ContentHandlersRunOverSnapshot)
{
    File file("file");
    int calls = 0;
    Churner late("late", nullptr, calls);
    Churner first("first", &late, calls);
    file.register_on_content_changed(&first);
    file.notify_content_changed();
    EXPECT_EQ(calls, 1); // "late" joined during the pass and is not called in it
    EXPECT_EQ(file.registered_on_content_changed(), std::vector<ContextItem*>{&late});
    // The second pass calls only "late", because "first" left during the first pass. "late" then
    // leaves as well, so calls goes from 1 to 2 and no handler remains.
    file.notify_content_changed();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(file.registered_on_content_changed().empty());

    EXPECT_THROW(file.unregister_on_content_changed(&late), assumption_failure); // no set at all
    EXPECT_THROW(file.register_on_content_changed(nullptr), assumption_failure);
    file.register_on_content_changed(&late);
    // The refused duplicate leaves the first registration in place, so a single unregistration is
    // enough to end it.
    EXPECT_THROW(file.register_on_content_changed(&late), assumption_failure);
    file.unregister_on_content_changed(&late);
}

TEST(FileTest, DestructorsRefuseLeftSubscribers)
{
    Log log;
    Recorder handler("handler", log);
    // Allocated on the heap so that the destructor runs inside EXPECT_THROW; a local object would
    // throw while the test's scope is unwinding.
    auto* file = new File("file");
    file->register_on_content_changed(&handler);
    EXPECT_THROW(delete file, invariant_failure);
    auto* link = new Link("link", nullptr);
    link->register_on_target_changed(&handler);
    EXPECT_THROW(delete link, invariant_failure);
}

TEST(FileTest, ClonesAreBareCopies)
{
    Log log;
    Recorder handler("handler", log);
    File file("file");
    file.register_on_content_changed(&handler);
    std::unique_ptr<ContextItem> copy(file.clone());
    EXPECT_EQ(copy->name(), "file");
    // Subscriptions stay with the original; only the name is carried over to the copy.
    EXPECT_TRUE(static_cast<File*>(copy.get())->registered_on_content_changed().empty());
    file.unregister_on_content_changed(&handler);

    Link link("l", &file);
    auto* link_copy = static_cast<Link*>(link.clone());
    EXPECT_EQ(link_copy->target(), &file);
    // A cloned link attaches itself to the same target, so the record now counts the original and
    // the copy.
    EXPECT_EQ(file.linkage()->size(), 2u);
    link_copy->set_target(nullptr);
    delete link_copy;
    link.set_target(nullptr);
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

// The text of the failure that `action` raises.
template <typename Failure, typename Action>
std::string failure_text(Action action)
{
    // Catches the requested type only; another exception passes through and fails the test.
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    // This text contains no site name, so a row whose action goes through unrefused fails the
    // search below.
    return "no failure";
}

TEST(FileTest, FailuresNameTheMisusedOperationAndCheck)
{
    Log log;
    Recorder handler("handler", log);
    File file("file");
    File other("other");
    Link link("link", &file);
    Link loose("loose", nullptr);
    file.register_on_content_changed(&handler);
    link.register_on_target_changed(&handler);
    struct Case {
        std::function<void()> action;
        const char* site;
    };
    // Each row breaks one precondition, and the lambda number tells which check fired. For
    // unregister_on_content_changed, 1 is a null handler, 2 a file without any handlers, and 3 a
    // handler missing from an existing set, which is why `file` keeps one registered while `other`
    // has none.
    const Case cases[] = {
        {[&] { file.register_on_content_changed(nullptr); }, "com::File::register_on_content_changed::<lambda_1>"},
        {[&] { file.register_on_content_changed(&handler); }, "com::File::register_on_content_changed::<lambda_2>"},
        {[&] { file.unregister_on_content_changed(nullptr); }, "com::File::unregister_on_content_changed::<lambda_1>"},
        {[&] { other.unregister_on_content_changed(&handler); },
         "com::File::unregister_on_content_changed::<lambda_2>"},
        {[&] { file.unregister_on_content_changed(&other); }, "com::File::unregister_on_content_changed::<lambda_3>"},
        {[&] { link.register_on_target_changed(&handler); }, "com::Link::register_on_target_changed::<lambda_2>"},
        {[&] { loose.unregister_on_target_changed(&handler); }, "com::Link::unregister_on_target_changed::<lambda_2>"},
        {[&] { link.set_target(&loose); }, "com::Link::set_target::<lambda_1>"},
        {[&] { detail::Linkage record(nullptr, &loose); }, "com::detail::Linkage::{ctor}::<lambda_1>"},
        {[&] { other.register_on_erase(nullptr); }, "com::ContextItem::register_handler::<lambda_1>"},
        {[&] { other.unregister_on_erase(&handler); }, "com::ContextItem::unregister_handler::<lambda_2>"},
    };
    // Looks for a fragment such as "{com::Link::set_target::<lambda_1>::operator ()} : Assumption
    // failure." anywhere in the message. The action in the streamed part runs again only if the
    // expectation fails.
    for (const Case& c : cases)
        EXPECT_NE(failure_text<assumption_failure>(c.action).find(std::string("{") + c.site +
                                                                  "::operator ()} : Assumption failure."),
                  std::string::npos)
            << c.site << ": " << failure_text<assumption_failure>(c.action);
    // The refused calls must have left the existing subscription and target as they were.
    EXPECT_EQ(file.registered_on_content_changed(), std::vector<ContextItem*>{&handler});
    EXPECT_EQ(link.target(), &file);
    file.unregister_on_content_changed(&handler);
    link.unregister_on_target_changed(&handler);
    link.set_target(nullptr);
}

} // namespace
} // namespace com::testing

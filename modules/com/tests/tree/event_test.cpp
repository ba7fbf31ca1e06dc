/*
 * Drives an event whose payload is a string and checks who is told, with what, and what happens
 * when subscribers change things mid-firing. Native callbacks are subscribed directly and removed
 * by id, while tree items are subscribed by function name through the event's own reflected
 * functions. For the second route a converter turns the payload into Arguments, and these decide
 * which signatures are accepted. Test items report through references to the test's local
 * variables, so a log or counter has to be alive whenever the event fires.
 */
#include <gtest/gtest.h>

#include <set>

#include "com/context_error.hpp"
#include "com/event.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/execution_failure.hpp"
#include "recorder.hpp"

namespace com::testing {
namespace {

using namespace Reflection;

// An item with reflected functions that record the values they get.
class Listener : public File {
public:
    Listener(std::string name, std::vector<std::string>& log) : File(std::move(name)), log_(log) {}
    void register_functions() override
    {
        File::register_functions();
        register_function(bind("on_text", [this](const std::string& text) { log_.push_back(name() + ":" + text); }));
        register_function(bind("shout", [this](std::string& text) {
            text += "!";
            log_.push_back(name() + " shouts");
        }));
        // Both signatures miss what text_converter yields: on_int has another parameter type, and
        // with_result has the right parameter but returns a value.
        register_function(bind("on_int", [this](std::int32_t) {}));
        register_function(bind("with_result", [this](const std::string&) { return true; }));
    }
    ContextItem* clone() override { return nullptr; }

private:
    std::vector<std::string>& log_;
};

using TextEvent = Event<std::string>;

// The returned lambda keeps a reference to the counter, so the counter must outlive the last
// firing. It shows whether and how often the text was converted.
TextEvent::Converter text_converter(int& conversions)
{
    return [&conversions](std::string text) {
        ++conversions;
        return Arguments{make_value(std::move(text))};
    };
}

// Goes through the event's reflected function instead of its C++ overload, so argument checks are
// included. A null item is passed on, and the call then throws NullError.
void subscribe(ContextItem& event, ContextItem* item, const std::string& function)
{
    Arguments arguments{make_item_value(item), make_value(function)};
    invoke(event.functions().at("subscribe"), arguments);
}
void unsubscribe(ContextItem& event, ContextItem* item, const std::string& function)
{
    Arguments arguments{make_item_value(item), make_value(function)};
    invoke(event.functions().at("unsubscribe"), arguments);
}

TEST(EventTest, NativeCallbacksGetOwnCopiesAndVersion4Ids)
{
    int conversions = 0;
    TextEvent event("on_text", text_converter(conversions));
    std::vector<std::string> seen;
    // The parameter is by value and is overwritten after recording; if both callbacks shared one
    // string, the second would record "changed".
    auto callback = [&seen](std::string text) {
        seen.push_back(text);
        text = "changed";
    };
    auto first = event.subscribe(callback);
    auto second = event.subscribe(callback);
    EXPECT_NE(first, second);
    for (const auto& id : {first, second}) {
        // The high four bits of byte 6 hold the UUID version and the top two bits of byte 8 the
        // variant. For example, 0x4f >> 4 is 4 and 0xa3 >> 6 is 2.
        EXPECT_EQ(id.data[6] >> 4, 4);
        EXPECT_EQ(id.data[8] >> 6, 2);
    }
    event.invoke("hello");
    EXPECT_EQ(seen, (std::vector<std::string>{"hello", "hello"}));
    EXPECT_EQ(conversions, 1); // also without reflected subscribers
    EXPECT_TRUE(event.unsubscribe(first));
    EXPECT_FALSE(event.unsubscribe(first));
    event.invoke("again");
    EXPECT_EQ(seen.size(), 3u);
}

TEST(EventTest, ReflectedSubscribersThroughValues)
{
    std::vector<std::string> log;
    Tree tree;
    int conversions = 0;
    auto* event = tree.root->push_back<TextEvent>("on_text", text_converter(conversions));
    auto* a = tree.root->push_back<Listener>("a", log);
    auto* b = tree.root->push_back<Listener>("b", log);
    subscribe(*event, a, "on_text");
    subscribe(*event, a, "on_text"); // refreshed, not doubled
    subscribe(*event, b, "on_text");
    subscribe(*event, b, "shout");
    // Four calls leave three entries, because a subscription is identified by item and function
    // together: a/on_text, b/on_text and b/shout.
    EXPECT_EQ(event->reflected_subscriber_count(), 3u);
    event->invoke("x");
    std::multiset<std::string> got(log.begin(), log.end());
    // The order of reflected subscribers is left open. If b's shout edits the text before a is
    // called, a may see the edit, so either form is accepted.
    EXPECT_EQ(got.count("a:x") + got.count("a:x!"), 1u);
    EXPECT_EQ(got.count("b shouts"), 1u);
    EXPECT_EQ(log.size(), 3u);

    EXPECT_THROW(subscribe(*event, a, "missing"), context_error);
    try {
        subscribe(*event, a, "missing");
    } catch (const context_error& e) {
        EXPECT_STREQ(e.what(), "ContextItem does not have the specified callback function");
    }
    // The subscriber must take exactly the converter's values.
    EXPECT_THROW(subscribe(*event, a, "on_int"), TypeError);
    EXPECT_THROW(subscribe(*event, a, "with_result"), TypeError);
    EXPECT_THROW(subscribe(*event, nullptr, "on_text"), NullError);
    Arguments wrong{make_value("a"), make_value("on_text")};
    EXPECT_THROW(invoke(event->functions().at("subscribe"), wrong), TypeError);
    EXPECT_EQ(event->reflected_subscriber_count(), 3u);

    unsubscribe(*event, b, "shout");
    unsubscribe(*event, b, "shout"); // not subscribed: silent
    EXPECT_EQ(event->reflected_subscriber_count(), 2u);
}

TEST(EventTest, ErasedSubscribersAreDroppedNotCalled)
{
    std::vector<std::string> log;
    Tree tree;
    int conversions = 0;
    auto* event = tree.root->push_back<TextEvent>("on_text", text_converter(conversions));
    auto* a = tree.root->push_back<Listener>("a", log);
    subscribe(*event, a, "on_text");
    tree.root->erase("a");
    // Nobody unsubscribed the erased item, so the event has to cope with its being gone. The count
    // is read after the firing, which leaves open when the entry is dropped.
    event->invoke("x");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(event->reflected_subscriber_count(), 0u);
}

// Changes the event's tables while it fires.
class Meddler : public File {
public:
    Meddler(std::string name, TextEvent*& event, Folder& folder, int& calls)
        : File(std::move(name)), event_(event), folder_(folder), calls_(calls)
    {
    }
    void register_functions() override
    {
        File::register_functions();
        register_function(bind("meddle", [this](const std::string&) {
            ++calls_;
            // Leaves and rejoins while being called. If the firing walked the live table, the new
            // entry could be called again in the same round.
            unsubscribe(*event_, this, "meddle");
            subscribe(*event_, this, "meddle");
            folder_.erase("victim"); // another subscriber dies mid-firing
        }));
    }
    ContextItem* clone() override { return nullptr; }

private:
    TextEvent*& event_;
    Folder& folder_;
    int& calls_;
};

TEST(EventTest, FiringWalksASnapshot)
{
    std::vector<std::string> log;
    Tree tree;
    int conversions = 0;
    int calls = 0;
    TextEvent* event = tree.root->push_back<TextEvent>("on_text", text_converter(conversions));
    auto* meddler = tree.root->push_back<Meddler>("meddler", event, *tree.root, calls);
    auto* victim = tree.root->push_back<Listener>("victim", log);
    subscribe(*event, meddler, "meddle");
    subscribe(*event, victim, "on_text");
    int natives = 0;
    event->subscribe([&](std::string) {
        ++natives;
        event->subscribe([&](std::string) { ++natives; }); // joins from the next firing
    });
    event->invoke("x");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(natives, 1);
    // The victim is either told before the meddler erases it or dropped untold, depending on the
    // order.
    EXPECT_TRUE(log.empty() || log == std::vector<std::string>{"victim:x"});
    EXPECT_EQ(event->reflected_subscriber_count(), 1u);
    event->invoke("y");
    EXPECT_EQ(calls, 2);
    // The second firing runs the outer callback and the one it added in the first, so 1 + 2 = 3;
    // the one added now waits again.
    EXPECT_EQ(natives, 1 + 2);
}

TEST(EventTest, WithoutConverterReflectedSubscribersAreKeptButNotCalled)
{
    std::vector<std::string> log;
    Tree tree;
    auto* event = tree.root->push_back<TextEvent>("silent");
    auto* a = tree.root->push_back<Listener>("a", log);
    EXPECT_THROW(subscribe(*event, a, "missing"), context_error);
    subscribe(*event, a, "on_int"); // no values are ever made, so any signature is accepted
    event->invoke("x");
    EXPECT_TRUE(log.empty());
    // The copy of an event is a plain file.
    EXPECT_EQ(typeid(*tree.root->copy_back(event, "copy")), typeid(File));
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

// Erases the event it listens to.
class Closer : public File {
public:
    Closer(std::string name, Folder& folder, int& calls) : File(std::move(name)), folder_(folder), calls_(calls) {}
    void register_functions() override
    {
        File::register_functions();
        register_function(bind("close", [this](const std::string&) {
            ++calls_;
            // Destroys the event from inside its own firing, so the event may not touch its
            // members afterwards.
            folder_.erase("on_text");
        }));
    }
    ContextItem* clone() override { return nullptr; }

private:
    Folder& folder_;
    int& calls_;
};

TEST(EventTest, SubscriberThatDestroysTheEventEndsTheFiring)
{
    Tree tree;
    int conversions = 0;
    int calls = 0;
    auto* event = tree.root->push_back<TextEvent>("on_text", text_converter(conversions));
    bool closed = false;
    int late = 0;
    event->subscribe([&](std::string) {
        closed = true;
        tree.root->erase("on_text");
    });
    // Counts only calls made after the event was destroyed, so the result does not depend on which
    // callback runs first.
    event->subscribe([&](std::string) { late += closed ? 1 : 0; });
    event->invoke("x");
    EXPECT_TRUE(closed);
    EXPECT_EQ(late, 0); // nothing runs on a destroyed event
    // The converter runs even without reflected subscribers, so zero shows that the firing stopped
    // before reaching it.
    EXPECT_EQ(conversions, 0);
    EXPECT_FALSE(tree.root->contains("on_text"));

    event = tree.root->push_back<TextEvent>("on_text", text_converter(conversions));
    auto* first = tree.root->push_back<Closer>("first", *tree.root, calls);
    auto* second = tree.root->push_back<Closer>("second", *tree.root, calls);
    subscribe(*event, first, "close");
    subscribe(*event, second, "close");
    event->invoke("y");
    // Whichever Closer runs first destroys the event, and the other must then be skipped.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(tree.root->contains("on_text"));
}

} // namespace
} // namespace com::testing

/*
 * Checks the text carried by the exceptions that the assertion macros throw. Small functions and
 * types in vorn_test fail a check on purpose, and message_of catches the expected exception type
 * and hands back its text. The tests then compare file, line, function name and fixed message, and
 * feed demangled lambda names straight to the name converter. Each check site is named after the
 * lambda it fails in, which is why the expected names end in a lambda number and operator ().
 */
#include "utils/assumptions.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vorn_test {

// Destructors are noexcept by default, so without noexcept(false) a failing INVARIANT would end in
// std::terminate instead of reaching message_of.
struct Widget {
    Widget(int v) { ASSUMPTION(v >= 0); }
    ~Widget() noexcept(false) { INVARIANT(alive); }
    void check_twice(int which)
    {
        ASSUMPTION(which != 1);
        ASSUMPTION(which != 2);
    }
    bool alive = true;
};

int failing_line = 0;
void unreachable_here()
{
    // Records the number of the line directly below, so the assignment and the macro must stay
    // adjacent; anything put between them breaks the prefix comparison.
    failing_line = __LINE__ + 1;
    UNREACHABLE();
}
void not_here() { NOT_SUPPORTED(); }

template <typename T>
struct Holder {
    // sizeof is never 0, so the check fails for whatever T is given.
    void check() { ASSUMPTION(sizeof(T) == 0); }
};

// E is named by the caller and F is deduced. An exception of another type is not caught here and
// fails the calling test; no exception at all records a failure and returns an empty string.
template <typename E, typename F>
std::string message_of(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

} // namespace vorn_test

TEST(Assumptions, FormatJoinsPartsWithoutEscaping)
{
    EXPECT_EQ(utils::format_assertion_message("a/[b]{c}.cpp", 165, "f{x}", "Invariant failure."),
              "a/[b]{c}.cpp[165]{f{x}} : Invariant failure.");
}

TEST(Assumptions, TextHasFileLineFunctionAndFixedMessage)
{
    using namespace vorn_test;
    std::string text = message_of<invariant_failure>(unreachable_here);
    // failing_line is set inside unreachable_here, so the prefix can be built only after
    // message_of has run it.
    std::string expected_prefix = std::string(__FILE__) + "[" + std::to_string(failing_line) + "]{";
    EXPECT_EQ(text.substr(0, expected_prefix.size()), expected_prefix);
    EXPECT_TRUE(text.ends_with("} : Unreachable location reached."));
    EXPECT_NE(text.find("{vorn_test::unreachable_here::<lambda_1>::operator ()}"), std::string::npos) << text;

    EXPECT_TRUE(message_of<under_construction>(not_here).ends_with(
        "{vorn_test::not_here::<lambda_1>::operator ()} : NOT SUPPORTED !"));
}

TEST(Assumptions, ConstructorsDestructorsAndSiteNumbers)
{
    using namespace vorn_test;
    std::string ctor = message_of<assumption_failure>([] { Widget w(-1); });
    EXPECT_NE(ctor.find("{vorn_test::Widget::{ctor}::<lambda_1>::operator ()} : Assumption failure."),
              std::string::npos)
        << ctor;

    // The check fails when w goes out of scope at the end of the lambda. No other exception is in
    // flight then, so this one can leave the destructor.
    std::string dtor = message_of<invariant_failure>([] {
        Widget w(1);
        w.alive = false;
    });
    EXPECT_NE(dtor.find("{vorn_test::Widget::{dtor}::<lambda_1>::operator ()}"), std::string::npos) << dtor;

    Widget w(0);
    std::string first = message_of<assumption_failure>([&] { w.check_twice(1); });
    std::string second = message_of<assumption_failure>([&] { w.check_twice(2); });
    // Two checks in one function are told apart by their lambda number: which == 1 fails the
    // first, which == 2 passes it and fails the second.
    EXPECT_NE(first.find("check_twice::<lambda_1>::operator ()"), std::string::npos) << first;
    EXPECT_NE(second.find("check_twice::<lambda_2>::operator ()"), std::string::npos) << second;
}

TEST(Assumptions, TemplateArgumentsAreKept)
{
    std::string text = vorn_test::message_of<assumption_failure>([] { vorn_test::Holder<int>{}.check(); });
    EXPECT_NE(text.find("{vorn_test::Holder<int>::check::<lambda_1>::operator ()}"), std::string::npos) << text;
}

TEST(Assumptions, DemangledShapes)
{
    struct Case {
        const char* demangled;
        const char* expected;
    };
    // Parameter lists, trailing const and a leading return type disappear while template arguments
    // stay: "void ns::apply<int>(...)::{lambda()#2}" becomes "ns::apply<int>::<lambda_2>" plus the
    // call operator.
    const Case cases[] = {
        {"osi::finish(osi::Config&)::{lambda()#1}", "osi::finish::<lambda_1>::operator ()"},
        {"gam::operator<<(std::ostream&, gam::Scene const&)::{lambda()#1}", "gam::<<::<lambda_1>::operator ()"},
        {"phx::coll::Simplex::operator[](unsigned long) const::{lambda()#1}",
         "phx::coll::Simplex::[]::<lambda_1>::operator ()"},
        {"gfx::Renderer::present_object(int)::{lambda(int)#5}::operator()(int) const::{lambda()#1}",
         "gfx::Renderer::present_object::<lambda_5>::()::<lambda_1>::operator ()"},
        {"utils::FileCache<phx::dyn::Joint>::watch_folder(com::Folder*)::{lambda()#1}",
         "utils::FileCache<phx::dyn::Joint>::watch_folder::<lambda_1>::operator ()"},
        {"void ns::apply<int>(std::vector<int, std::allocator<int> >&)::{lambda()#2}",
         "ns::apply<int>::<lambda_2>::operator ()"},
        {"com::Folder::~Folder()::{lambda()#1}", "com::Folder::{dtor}::<lambda_1>::operator ()"},
        {"(anonymous namespace)::helper()::{lambda()#3}", "`anonymous namespace'::helper::<lambda_3>::operator ()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils::detail::check_site_name_from_demangled(c.demangled), c.expected) << c.demangled;
}

TEST(Assumptions, CopiedExceptionKeepsText)
{
    assumption_failure original(utils::format_assertion_message("f.cpp", 1, "g", "Assumption failure."));
    assumption_failure copy(original);
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_TRUE(std::string(copy.what()).ends_with("Assumption failure."));
}

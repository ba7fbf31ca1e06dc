/*
 * Checks that each kind of execution failure keeps its own kind text, message and traceback on the
 * way to a handler. The kinds are thrown as their own type and caught through the common base,
 * which is how a general handler meets them. Copies are made as the same kind and as the base, to
 * show what belongs to the kind and what to the base.
 */
#include <gtest/gtest.h>

#include <functional>

#include "com/reflection/execution_failure.hpp"

using namespace com::Reflection;

namespace {

// Gives the throw of each kind the same signature, so all of them fit into one table of
// std::function.
template <typename E>
void throw_kind(const std::string& message)
{
    throw E(message);
}

TEST(ExecutionFailure, EveryKindNamesItselfThroughTheBase)
{
    const std::vector<std::pair<std::function<void(const std::string&)>, std::string>> kinds = {
        {throw_kind<ExecutionFailure>, "ERROR"}, {throw_kind<TypeError>, "TYPE ERROR"},
        {throw_kind<IndexError>, "INDEX ERROR"}, {throw_kind<InvalidInstructionError>, "INVALID INSTRUCTION ERROR"},
        {throw_kind<MathError>, "MATH ERROR"},   {throw_kind<NativeError>, "NATIVE ERROR"},
        {throw_kind<NullError>, "NULL ERROR"},   {throw_kind<RecursionError>, "RECURSION ERROR"},
    };
    for (const auto& [raise, text] : kinds) {
        try {
            raise("Zero division.");
            // Reached only when nothing was thrown. FAIL also leaves the test.
            FAIL() << text;
        } catch (const ExecutionFailure& failure) {
            // Caught by reference, so the object keeps its own kind and error_type() answers for
            // it.
            EXPECT_EQ(failure.error_type(), text);
            EXPECT_STREQ(failure.what(), "Zero division.");
            EXPECT_TRUE(failure.traceback.empty());
        }
    }
}

TEST(ExecutionFailure, CopiesKeepMessageAndTraceback)
{
    TypeError error("Passed parameter is not a Folder.");
    error.add_traceback_line("line 1");
    error.add_traceback_line("line 2");

    const TypeError copy(error);
    EXPECT_EQ(copy.error_type(), "TYPE ERROR");
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_EQ(copy.traceback, (std::vector<std::string>{"line 1", "line 2"}));

    // Passed on as the plain base, the kind text becomes the base's own.
    const ExecutionFailure plain(static_cast<const ExecutionFailure&>(error));
    // Copying into the base slices the kind off, but message and traceback live in the base part
    // and survive.
    EXPECT_EQ(plain.error_type(), "ERROR");
    EXPECT_STREQ(plain.what(), "Passed parameter is not a Folder.");
    EXPECT_EQ(plain.traceback, error.traceback);

    // Handlers that know only std::runtime_error can still read the message.
    const std::runtime_error& standard = error;
    EXPECT_STREQ(standard.what(), "Passed parameter is not a Folder.");
}

} // namespace

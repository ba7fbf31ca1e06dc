#pragma once
// The project's checks. A failed check throws one of three logic errors whose text is
// "<file>[<line>]{<function>} : <fixed message>". Every module uses these macros.
//
//   ASSUMPTION(cond)  precondition            -> assumption_failure "Assumption failure."
//   INVARIANT(cond)   the component's own logic -> invariant_failure "Invariant failure."
//   UNREACHABLE()     a point that must not run -> invariant_failure "Unreachable location reached."
//   NOT_SUPPORTED()   declared, not implemented -> under_construction "NOT SUPPORTED !"
//
// Each check site creates its own empty closure whose type names the site: the function
// part of the text is derived from that type (see utils::detail::check_site_name).

#include <stdexcept>
#include <string>
#include <typeinfo>

struct assumption_failure : public std::logic_error {
    explicit assumption_failure(const std::string& text) : std::logic_error(text) {}
    assumption_failure(const assumption_failure&) = default;
    ~assumption_failure() override;
};

struct invariant_failure : public std::logic_error {
    explicit invariant_failure(const std::string& text) : std::logic_error(text) {}
    invariant_failure(const invariant_failure&) = default;
    ~invariant_failure() override;
};

struct under_construction : public std::logic_error {
    explicit under_construction(const std::string& text) : std::logic_error(text) {}
    under_construction(const under_construction&) = default;
    ~under_construction() override;
};

namespace utils {

std::string format_assertion_message(const char* file, int line, const char* function, const std::string& message);

namespace detail {

/// Turns the demangled name of a check site's closure type into the shape of MSVC's
/// undecorated function names (its __FUNCTION__): scopes joined by "::", no parameter lists or
/// template arguments, lambdas as "<lambda_N>", constructors "{ctor}", destructors "{dtor}",
/// anonymous namespaces "`anonymous namespace'"; for example "osi::finish::<lambda_1>::operator ()".
std::string check_site_name(const std::type_info& closure);

/// Rewrites an already demangled closure name; exposed for tests.
std::string check_site_name_from_demangled(const std::string& demangled);

template <typename Failure, typename Site>
[[noreturn, gnu::cold, gnu::noinline]] void raise_check(Site, const char* file, int line, const char* message)
{
    throw Failure(format_assertion_message(file, line, check_site_name(typeid(Site)).c_str(), message));
}

} // namespace detail
} // namespace utils

#define VORN_CHECK_FAIL_(Failure, message) ::utils::detail::raise_check<Failure>([] {}, __FILE__, __LINE__, message)

#define ASSUMPTION(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            VORN_CHECK_FAIL_(::assumption_failure, "Assumption failure.");                                             \
    } while (false)

#define INVARIANT(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            VORN_CHECK_FAIL_(::invariant_failure, "Invariant failure.");                                               \
    } while (false)

#define UNREACHABLE() VORN_CHECK_FAIL_(::invariant_failure, "Unreachable location reached.")

#define NOT_SUPPORTED() VORN_CHECK_FAIL_(::under_construction, "NOT SUPPORTED !")

#include "utils/detail/assumptions_impl.hpp"

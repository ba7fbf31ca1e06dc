#pragma once

// The command-line store: declared options with help texts and arities, the words of the
// command line, and the values of each option after a parse done on first use.

#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

class program_options_base {
public:
    program_options_base(int argc, const char* const* argv, const std::string& data_parent);
    virtual ~program_options_base() = default;

    // Arity: a decimal count N (exactly N values), "*" (any number) or "+" (at least one).
    void add_option(const std::string& name, const std::string& help, const std::string& arity);
    void add_positional_option(const std::string& name, const std::string& help);
    void set_value(const std::string& name);
    void add_value(const std::string& name, const std::string& value);

    // These parse the command line on first use.
    bool has(const std::string& name);
    const std::vector<std::string>& values(const std::string& name);
    const std::string& value(const std::string& name);
    int value_as_int(const std::string& name);
    float value_as_float(const std::string& name);

    // These do not parse.
    const std::string& description(const std::string& name) const;
    const std::string& arity(const std::string& name) const;
    std::ostream& print(std::ostream& out) const;

    // What went wrong in the parse, one sentence per problem found; empty when nothing did.
    const std::vector<std::string>& problems() const noexcept { return problems_; }

private:
    void parse();
    bool closes(const std::string& name, std::size_t count) const;
    void close(const std::string& open);

    std::unordered_map<std::string, std::vector<std::string>> values_;
    std::map<std::string, std::string> descriptions_;
    std::unordered_map<std::string, std::string> arities_;
    std::vector<std::string> positional_;
    std::vector<std::string> raw_;
    bool parsed_ = false;
    std::vector<std::string> problems_;
};

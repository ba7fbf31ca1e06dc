/*
 * Declares command-line options with their help text and arity, then sorts the program's words
 * into values per option. Words before the first "--name" fill the positional options in order;
 * after it, each word belongs to the option named last. Parsing is lazy: the first has() or value
 * query runs it, so options must be declared before that. An arity is a decimal count, "*" for any
 * number of values or "+" for at least one.
 */
#include "utils/program_options.hpp"

#include <cctype>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "utils/assumptions.hpp"

namespace {

// Shared empty results, so that lookups returning a reference have something lasting to refer to
// when nothing is found.
const std::vector<std::string> no_values;
const std::string no_text;

std::string trimmed(std::string_view word)
{
    // std::isspace is undefined for negative values other than EOF, hence the cast for bytes above
    // 127.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!word.empty() && space(word.front()))
        word.remove_prefix(1);
    while (!word.empty() && space(word.back()))
        word.remove_suffix(1);
    return std::string(word);
}

// Any arity other than the two markers goes to std::stoi, which throws when the text does not
// start with a number.
bool numeric(const std::string& arity) { return arity != "*" && arity != "+"; }

} // namespace

program_options_base::program_options_base(int argc, const char* const* argv, const std::string& data_parent)
{
    // A null entry becomes an empty word, which keeps the indexes in step with argv. The program
    // name at index 0 is stored too, and parse() skips it.
    for (int i = 0; i < argc; ++i)
        raw_.push_back(trimmed(argv[i] ? argv[i] : ""));
    add_option("help", "Produces this help message.", "0");
    add_option("version", "Prints the version string.", "0");
    add_option("data", "A root directory under which program's data are stored.", "1");
    // A default, so has("data") holds even when the user does not name it. Giving --data clears it
    // first, which keeps the list within its arity of 1.
    add_value("data", data_parent + "/data/");
}

void program_options_base::add_option(const std::string& name, const std::string& help, const std::string& arity)
{
    ASSUMPTION(!name.empty() && !descriptions_.contains(name) && !help.empty() && !arity.empty());
    descriptions_[name] = help;
    arities_[name] = arity;
}

// The order of these calls decides which word each option receives: the first one declared takes
// the first word.
void program_options_base::add_positional_option(const std::string& name, const std::string& help)
{
    add_option(name, help, "1");
    positional_.push_back(name);
}

// Marks the option as present with no values, which is all that an option of arity "0" needs. On a
// repeated option it drops the earlier values, so "--x a --x b" leaves only "b".
void program_options_base::set_value(const std::string& name)
{
    ASSUMPTION(descriptions_.contains(name));
    values_[name].clear();
}

void program_options_base::add_value(const std::string& name, const std::string& value)
{
    ASSUMPTION(descriptions_.contains(name));
    auto& list = values_[name];
    list.push_back(value);
    // The limit is checked after the insertion, so the size already includes the new value. Only
    // the upper bound matters here; too few values are found in parse(), once the option ends.
    const std::string& limit = arities_.at(name);
    ASSUMPTION(!numeric(limit) || list.size() <= static_cast<std::size_t>(std::stoi(limit, nullptr, 10)));
}

// Tells whether an option may end with this many values. A numeric arity must match exactly: for
// "2", a count of 1 or 3 fails and 2 passes.
bool program_options_base::closes(const std::string& name, std::size_t count) const
{
    const std::string& limit = arities_.at(name);
    if (limit == "*")
        return true;
    if (limit == "+")
        return count >= 1;
    return count == static_cast<std::size_t>(std::stoi(limit, nullptr, 10));
}

// Records a problem if the option ends with an unfitting count, such as arity "2" with one value.
// It neither throws nor reports back, so the caller sets its own failure flag.
void program_options_base::close(const std::string& open)
{
    const std::size_t count = values_[open].size();
    if (closes(open, count))
        return;
    const std::string& limit = arities_.at(open);
    problems_.push_back(fmt::format("Option '--{}' takes {} value(s) but got {}.", open,
                                    limit == "+" ? std::string("at least one") : limit, count));
}

void program_options_base::parse()
{
    // Set before any work, so a query made after a failed parse does not parse again.
    parsed_ = true;
    bool failed = false;
    bool is_open = false;
    std::string open;
    std::size_t positional_count = 0;
    for (std::size_t i = 1; i < raw_.size(); ++i) {
        const std::string& word = raw_[i];
        // Only a double dash starts an option, so "-5" can be passed as a value.
        if (word.starts_with("--")) {
            // The next option ends the previous one, so its count is final and can be checked now.
            if (is_open && !closes(open, values_[open].size())) {
                close(open);
                failed = true;
            }
            open = word.substr(2);
            is_open = true;
            if (open.empty())
                problems_.push_back("A bare '--' names no option.");
            else if (!descriptions_.contains(open))
                problems_.push_back(fmt::format("Unknown option '--{}'.", open));
            set_value(open);
        } else if (is_open) {
            const std::string& limit = arities_.at(open);
            if (numeric(limit) && values_[open].size() + 1 > static_cast<std::size_t>(std::stoi(limit, nullptr, 10)))
                problems_.push_back(
                    fmt::format("Option '--{}' takes {} value(s); '{}' is one too many.", open, limit, word));
            add_value(open, word);
        } else {
            ++positional_count;
            // With one positional option declared, "a b --help" stores "a" and reports "b". The
            // loop goes on, so that later problems can be reported as well.
            if (positional_count > positional_.size()) {
                problems_.push_back(fmt::format("Unexpected word '{}' before the first option.", word));
                failed = true;
                continue;
            }
            const std::string& name = positional_[positional_count - 1];
            // Unlike an option after "--", a positional one is not cleared first, so a value
            // stored before parsing counts as already given.
            auto present = values_.find(name);
            if (present != values_.end() && !present->second.empty()) {
                problems_.push_back(
                    fmt::format("Positional option '{}' already has a value; '{}' is one too many.", name, word));
                failed = true;
            } else if (!closes(name, 1)) {
                failed = true;
            }
            add_value(name, word);
        }
    }
    // No further "--" word follows the last option, so its count is checked here. Positional
    // options left without a word are not an error; their value reads as empty.
    if (is_open && !closes(open, values_[open].size())) {
        close(open);
        failed = true;
    }
    if (failed) {
        std::string text = "Processing program options has failed.";
        for (const std::string& problem : problems_)
            text += " " + problem;
        throw std::runtime_error(text);
    }
}

bool program_options_base::has(const std::string& name)
{
    if (!parsed_)
        parse();
    return values_.contains(name);
}

const std::vector<std::string>& program_options_base::values(const std::string& name)
{
    if (!parsed_)
        parse();
    // Uses find() because operator[] would insert an entry, and has() would then report the option
    // as given.
    auto it = values_.find(name);
    return it == values_.end() ? no_values : it->second;
}

// Gives the first value only. Empty text can mean that the option is absent or that it has no
// values; has() tells the two apart.
const std::string& program_options_base::value(const std::string& name)
{
    const auto& list = values(name);
    return list.empty() ? no_text : list.front();
}

// std::stoi throws on empty or non-numeric text, so an absent option throws too. It stops at the
// first character that does not fit: "12.7" gives 12.
int program_options_base::value_as_int(const std::string& name) { return std::stoi(value(name), nullptr, 10); }

float program_options_base::value_as_float(const std::string& name) { return std::stof(value(name)); }

const std::string& program_options_base::description(const std::string& name) const
{
    auto it = descriptions_.find(name);
    return it == descriptions_.end() ? no_text : it->second;
}

const std::string& program_options_base::arity(const std::string& name) const
{
    auto it = arities_.find(name);
    return it == arities_.end() ? no_text : it->second;
}

// Needs no parsing, as it reads only the declarations. Positional options come first in the order
// their words are expected, and the second loop skips them so that none is printed twice.
std::ostream& program_options_base::print(std::ostream& out) const
{
    auto line = [&](const std::string& name) {
        out << "  " << name << "  " << arities_.at(name) << "  " << descriptions_.at(name) << "\n";
    };
    out << "Positional options:\n";
    for (const std::string& name : positional_)
        line(name);
    out << "Options:\n";
    for (const auto& [name, help] : descriptions_) {
        bool is_positional = false;
        for (const std::string& p : positional_)
            is_positional = is_positional || p == name;
        if (!is_positional)
            line(name);
    }
    return out;
}

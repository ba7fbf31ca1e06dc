#pragma once

// The report files of the benchmarks: an XML declaration, one element a line, two blanks of
// indentation per level, floats in fixed notation, booleans as "true" and "false".

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace gam {

class XmlReport {
public:
    // Opens the file in the working directory (an existing one is truncated) and writes the
    // declaration. A file that cannot be opened is noticed by close().
    explicit XmlReport(std::string file_name, int decimals = 3);
    XmlReport(const XmlReport&) = delete;
    XmlReport& operator=(const XmlReport&) = delete;

    // "<name" on a new line at the current level; attributes follow, then nest() or end().
    XmlReport& open(std::string_view element);
    template <typename T>
    XmlReport& attribute(std::string_view name, const T& value)
    {
        out_ << ' ' << name << "=\"";
        write_value(value);
        out_ << '"';
        return *this;
    }
    // Ends the opening tag; what follows is one level deeper until close().
    XmlReport& nest();
    // Ends the element without content.
    XmlReport& end();
    // "</name>" one level up.
    XmlReport& close(std::string_view element);
    // An element whose only content is one value, on one line.
    template <typename T>
    XmlReport& leaf(std::string_view element, const T& value)
    {
        indent();
        out_ << '<' << element << '>';
        write_value(value);
        out_ << "</" << element << ">\n";
        return *this;
    }

    // Closes the file; true when it was opened and every write reached it.
    bool close();

    const std::string& file_name() const noexcept { return file_name_; }

private:
    void indent();
    template <typename T>
    void write_value(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            out_ << (value ? "true" : "false");
        else
            out_ << value;
    }

    std::string file_name_;
    std::ofstream out_;
    int level_ = 0;
};

// Closes the report and says so: `written_line` on the console when it was written, else
// "[tag] could not write FILE" on standard error. True when written.
bool close_report(XmlReport& report, std::string_view tag, const std::string& written_line);

} // namespace gam

/*
 * Writes XML to a file as the calls arrive, indented by the current nesting level. An opened tag
 * stays unfinished so that attributes can follow, until nest() or end() completes it. Stream
 * errors are not examined before the final close.
 */
#include "game/reports/xml_report.hpp"

#include <cstdio>
#include <ios>
#include <utility>

#include "game/reports/console.hpp"

namespace gam {

XmlReport::XmlReport(std::string file_name, int decimals)
    : file_name_(std::move(file_name)), out_(file_name_, std::ios::out | std::ios::trunc)
{
    out_.setf(std::ios::fixed, std::ios::floatfield);
    out_.precision(decimals);
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void XmlReport::indent()
{
    for (int i = 0; i < level_; ++i)
        out_ << "  ";
}

XmlReport& XmlReport::open(std::string_view element)
{
    indent();
    out_ << '<' << element;
    return *this;
}

XmlReport& XmlReport::nest()
{
    out_ << ">\n";
    ++level_;
    return *this;
}

XmlReport& XmlReport::end()
{
    out_ << "/>\n";
    return *this;
}

XmlReport& XmlReport::close(std::string_view element)
{
    // A surplus close leaves the level at 0 instead of making it negative.
    if (level_ > 0)
        --level_;
    indent();
    out_ << "</" << element << ">\n";
    return *this;
}

bool XmlReport::close()
{
    if (!out_.is_open())
        return false;
    // Flushing first brings out errors of still buffered text; the later fail() adds those of
    // closing itself.
    out_.flush();
    const bool written = out_.good();
    out_.close();
    return written && !out_.fail();
}

bool close_report(XmlReport& report, std::string_view tag, const std::string& written_line)
{
    if (report.close()) {
        log_line("%s", written_line.c_str());
        return true;
    }
    // The explicit length is needed because a string_view need not end in a zero byte.
    std::fprintf(stderr, "[%.*s] could not write %s\n", static_cast<int>(tag.size()), tag.data(),
                 report.file_name().c_str());
    std::fflush(stderr);
    return false;
}

} // namespace gam

/*
 * Finds the path between two context items, prints a context as an indented tree and converts
 * paths between name lists and slash-separated text. The printer carries its indentation from one
 * visited item to the next in a stack, so it relies on a folder being visited before its items. It
 * writes link targets through join_path.
 */
#include "utils/context_utils.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <stack>

std::vector<std::string> find_relative_path(const com::ContextItem* source, const com::ContextItem* target)
{
    ASSUMPTION(source != nullptr && target != nullptr);
    return com::detail::relative_path(source, target);
}

void print_tree(const com::ContextItem* start, std::ostream& out, int max_depth, bool show_link_targets)
{
    ASSUMPTION(start != nullptr);
    static const std::string branch = "|-- ";
    static const std::string blank = "    ";
    static const std::string bar = "|   ";
    std::stack<std::string> prefixes;
    prefixes.push(std::string());
    std::string connector;
    ConstContextForeach::traverse_depth_first(
        start,
        [&](const com::ContextItem* item) {
            // A path of three names gives depth 1, so max_depth 1 leaves that item out but still
            // prints one with two names.
            const int depth = static_cast<int>(item->path().size()) - 2;
            if (max_depth != -1 && depth >= max_depth)
                return false;
            // A prefix stack emptied by an unusual start is read as no indentation.
            const std::string prefix = prefixes.empty() ? std::string() : prefixes.top();
            std::string suffix;
            if (show_link_targets) {
                if (auto* link = dynamic_cast<const com::Link*>(item))
                    suffix = " -> " + (link->target() ? utils::join_path(link->target()->path()) : std::string("null"));
            }
            out << prefix << connector << item->name() << (item->is_folder() ? "/" : "") << suffix << std::endl;
            if (const com::Folder* holder = item->folder()) {
                // The top prefix belongs to the folder whose items are being printed. Its last
                // item pops it before pushing its own, so that later items of outer folders find
                // their indentation again.
                const bool last = holder->items().back() == item;
                if (last && !prefixes.empty())
                    prefixes.pop();
                auto* folder = dynamic_cast<const com::Folder*>(item);
                if (folder && !folder->empty()) {
                    const std::string continuation = prefix + (last ? blank : bar);
                    // Nothing is pushed for items the limit hides, since none of them would get as
                    // far as popping it.
                    if (max_depth == -1 || depth + 1 < max_depth)
                        prefixes.push(continuation);
                    else
                        out << continuation << "|-- ..." << std::endl;
                }
            } else {
                connector = branch;
            }
            return false;
        },
        false);
}

namespace utils {

std::string join_path(const std::vector<std::string>& names)
{
    std::string text = boost::algorithm::join(names, "/");
    // {"/", "a", "b"} joins to "//a/b", and dropping one slash gives "/a/b".
    if (!names.empty() && names.front() == "/")
        text.erase(0, 1);
    return text;
}

std::vector<std::string> split_path(const std::string& text)
{
    std::vector<std::string> segments;
    boost::algorithm::split(segments, text, boost::is_any_of("/"));
    // "/a//b/" leaves {"a", "b"}: a leading slash is not kept as a name.
    segments.erase(std::remove(segments.begin(), segments.end(), std::string()), segments.end());
    return segments;
}

} // namespace utils

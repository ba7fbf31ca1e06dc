/*
 * Checks the helpers that walk, address and print a tree of folders, files and links. The tests
 * build a small tree under a temporary root and compare complete results, such as the names in
 * visiting order or the printed text, so a change in order or spacing shows up. Links get special
 * attention: a walk may follow them but visits no item twice, relative paths start at the folder
 * holding the link, and printing shows the target's path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "utils/context_utils.hpp"

namespace {

using Names = std::vector<std::string>;

// Installs its folder as the root for the lifetime of a test. Declare it first, so that it
// outlives the pointers into the tree.
struct RootTree {
    RootTree() : root(std::make_unique<com::Folder>("root")) { com::set_root(root.get()); }
    ~RootTree()
    {
        // The items go while the root is still installed, and the root is unset before the member
        // frees the folder, so com never holds a pointer to a destroyed one.
        root->clear();
        com::set_root(nullptr);
    }
    std::unique_ptr<com::Folder> root;
};

// Returns the names in visiting order. The name is recorded before the callback answers, so the
// item that stops the walk is the last one in the list.
Names walk(com::ContextItem* start, bool follow_links, bool depth_first, const std::string& stop_at = "")
{
    Names seen;
    ContextForeach::traverse(
        start,
        [&](com::ContextItem* item) {
            seen.push_back(item->name());
            return item->name() == stop_at;
        },
        follow_links, depth_first);
    return seen;
}

TEST(ContextUtilsTest, WalkOrders)
{
    RootTree tree;
    com::Folder* f = tree.root->push_back<com::Folder>("f");
    com::Folder* a = f->push_back<com::Folder>("a");
    a->push_back<com::File>("c");
    f->push_back<com::File>("b");
    struct Case {
        bool depth_first;
        std::string stop_at;
        Names expected;
    };
    // Breadth first takes both children of f before c; depth first finishes a, and with it c,
    // before b. A stop at the start item yields that item alone.
    const Case cases[] = {
        {false, "", {"f", "a", "b", "c"}},
        {true, "", {"f", "a", "c", "b"}},
        {true, "f", {"f"}},
        {false, "a", {"f", "a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(f, false, c.depth_first, c.stop_at), c.expected);
    EXPECT_THROW(ContextForeach::traverse(
                     nullptr, [](com::ContextItem*) { return false; }, false, false),
                 assumption_failure);
}

TEST(ContextUtilsTest, FollowingLinksNeverRevisits)
{
    RootTree tree;
    com::Folder* f = tree.root->push_back<com::Folder>("f");
    com::Folder* inner = f->push_back<com::Folder>("inner");
    // Points back at an ancestor, so a walk that follows links without remembering its visits
    // would never end.
    inner->push_back<com::Link>("up.link", static_cast<com::ContextItem*>(f));
    com::File* outside = tree.root->push_back<com::File>("outside");
    f->push_back<com::Link>("out.link", static_cast<com::ContextItem*>(outside));
    f->push_back<com::Link>("again.link", static_cast<com::ContextItem*>(outside));
    f->push_back<com::Link>("none.link", nullptr);
    // The target of up.link is f, already seen, so nothing follows it. The file outside comes
    // right after out.link, is not repeated for again.link, and the null target adds nothing.
    EXPECT_EQ(walk(f, true, true), (Names{"f", "inner", "up.link", "out.link", "outside", "again.link", "none.link"}));
    EXPECT_EQ(walk(f, false, true), (Names{"f", "inner", "up.link", "out.link", "again.link", "none.link"}));
    // Breadth first queues a target like a child: up.link was queued when inner was visited,
    // before the visit of out.link added outside.
    EXPECT_EQ(walk(f, true, false), (Names{"f", "inner", "out.link", "again.link", "none.link", "up.link", "outside"}));

    Names seen;
    // The comma operator makes the callback return false after recording, so the walk never stops
    // early. Without following links it sees the seven names above minus outside, which is 6.
    ConstContextForeach::traverse_breadth_first(
        f, [&](const com::ContextItem* item) { return seen.push_back(item->name()), false; }, false);
    EXPECT_EQ(seen.size(), 6u);
}

TEST(ContextUtilsTest, RelativePaths)
{
    RootTree tree;
    com::Folder* scene = tree.root->push_back<com::Folder>("scene");
    com::Folder* obj = scene->push_back<com::Folder>("obj");
    com::Link* link = obj->push_back<com::Link>("a.link", nullptr);
    com::File* f1 = scene->push_back_folders({"frames"})->push_back<com::File>("f1");
    com::File* near = obj->push_back<com::File>("near");
    // The leading dot stands for obj, the folder that holds the link, and not for the link itself.
    // From there the path climbs to scene and descends through frames.
    EXPECT_EQ(find_relative_path(link, f1), (Names{".", "..", "frames", "f1"}));
    EXPECT_EQ(find_relative_path(link, near), (Names{".", "near"}));
    EXPECT_EQ(find_relative_path(link, obj), (Names{"."}));
    // The round trip starts at obj because the path is relative to the link's folder.
    EXPECT_EQ(obj->locate(find_relative_path(link, f1)), f1);
    EXPECT_THROW(find_relative_path(nullptr, f1), assumption_failure);
    EXPECT_THROW(find_relative_path(link, nullptr), assumption_failure);
}

TEST(ContextUtilsTest, PathText)
{
    struct Case {
        Names names;
        std::string text;
    };
    // A leading "/" entry marks an absolute path and adds no second separator; on its own it gives
    // empty text.
    const Case cases[] = {{{"/", "a", "b"}, "/a/b"}, {{"a", "b"}, "a/b"}, {{"/"}, ""}, {{}, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(utils::join_path(c.names), c.text);
    // Splitting drops empty parts, and with them the leading slash, so joining the result gives a
    // relative path.
    EXPECT_EQ(utils::split_path("/osi//window/"), (Names{"osi", "window"}));
    EXPECT_EQ(utils::split_path(""), Names{});
    EXPECT_EQ(utils::split_path("a/b"), (Names{"a", "b"}));
}

TEST(ContextUtilsTest, PrintedTree)
{
    RootTree tree;
    com::Folder* osi = tree.root->push_back<com::Folder>("osi");
    com::Folder* runners = osi->push_back<com::Folder>("runners");
    runners->push_back<com::Folder>("updaters");
    runners->push_back<com::Folder>("presenters");
    com::File* window = osi->push_back<com::File>("window");
    tree.root->push_back<com::Link>("x.link", static_cast<com::ContextItem*>(window));

    struct Case {
        int max_depth;
        bool targets;
        std::string text;
    };
    // A limit of -1 prints all levels. With 1, the children of osi shrink to a single line of
    // dots, while 0 prints the start folder alone and no dots.
    const Case cases[] = {
        {-1, true,
         "root/\n|-- osi/\n|   |-- runners/\n|   |   |-- updaters/\n|   |   |-- presenters/\n|   |-- window\n"
         "|-- x.link -> /osi/window\n"},
        {1, true, "root/\n|-- osi/\n|   |-- ...\n|-- x.link -> /osi/window\n"},
        {0, false, "root/\n"},
        {-1, false,
         "root/\n|-- osi/\n|   |-- runners/\n|   |   |-- updaters/\n|   |   |-- presenters/\n|   |-- window\n|-- "
         "x.link\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        print_tree(tree.root.get(), out, c.max_depth, c.targets);
        EXPECT_EQ(out.str(), c.text) << c.max_depth;
    }
    // Started inside a folder: no connector, only the prefixes.
    std::ostringstream inner;
    print_tree(osi, inner);
    EXPECT_EQ(inner.str(), "osi/\n|   runners/\n|   |   updaters/\n|   |   presenters/\n|   window\n");
    tree.root->find<com::Link>("x.link")->set_target(nullptr);
    std::ostringstream out;
    // A link with a null target is still printed, with the word null in place of a path.
    print_tree(tree.root->find("x.link"), out, -1, true);
    EXPECT_EQ(out.str(), "x.link -> null\n");
    EXPECT_THROW(print_tree(nullptr, out), assumption_failure);
}

} // namespace

// The anim boot and shutdown, the index built per boot, the animator's updater link and its
// constructor by type name.

#include <gtest/gtest.h>

#include "anim/animator.hpp"
#include "anim_world.hpp"
#include "com/link.hpp"
#include "com/reflection/constructor.hpp"
#include "utils/assumptions.hpp"

namespace {

using anim_test::AnimWorld;

// Keeps the folder's own order, which lets the boot test compare the order of the items as well as
// their names.
std::vector<std::string> names(const com::Folder& folder)
{
    std::vector<std::string> out;
    for (const com::ContextItem* item : folder.items())
        out.push_back(item->name());
    return out;
}

TEST_F(AnimWorld, BootBuildsTheTreeInOrderAndLinksTheAnimatorLast)
{
    com::Folder* anim = root->find<com::Folder>("anim");
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(names(*anim),
              (std::vector<std::string>{"animator.run", "animation_system.lib", "animations", "players", "skeletons",
                                        "instances"}));
    const com::Folder* updaters = osi::get_updaters();
    ASSERT_FALSE(updaters->empty());
    // The updaters folder holds a link and not the animator itself, which stays in the anim
    // folder. Being the last item, it runs after the updaters that osi registered.
    auto* link = dynamic_cast<com::Link*>(updaters->items().back());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->name(), "animator.run.link");
    EXPECT_EQ(link->target(), anim->find("animator.run"));
    EXPECT_FALSE(anim->find<anim::Animator>("animator.run")->ignore_paused());
    EXPECT_EQ(anim::index().folder, anim);
    EXPECT_EQ(anim::index().system, anim->find("animation_system.lib"));
    EXPECT_EQ(system().players(), anim->find("players"));
}

TEST_F(AnimWorld, ShutdownLeavesNoAnimAndASecondBootGetsAFreshIndex)
{
    anim::shutdown(root);
    EXPECT_EQ(root->find("anim"), nullptr);
    EXPECT_EQ(osi::get_updaters()->find("animator.run.link"), nullptr);
    // FAIL returns from the test if index() does not throw, so the second boot below is reached
    // only after the expected failure.
    try {
        (void)anim::index();
        FAIL() << "an index without the module";
    } catch (const assumption_failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("{anim::Index::{ctor}::<lambda_1>::operator ()} : Assumption failure."), std::string::npos)
            << text;
    }
    // The fixture's destructor shuts the module down once more, and this boot gives that call a
    // module to take down.
    anim::boot(root);
    com::Folder* anim = root->find<com::Folder>("anim");
    EXPECT_EQ(anim::index().folder, anim);
    EXPECT_EQ(anim::index().system, anim->find("animation_system.lib"));
    // The second boot's system serves again.
    EXPECT_NE(system().insert_animation("walk"), nullptr);
}

TEST_F(AnimWorld, TheAnimatorIsBuiltByTypeName)
{
    // The item is not placed in any folder, so the unique_ptr owns it and deletes it. With an
    // empty argument list the animator still gets its usual name.
    std::unique_ptr<com::ContextItem> made = com::construct_item("anim::Animator", {});
    auto* animator = dynamic_cast<anim::Animator*>(made.get());
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->name(), "animator.run");
}

TEST_F(AnimWorld, NewAnimationsSpanATenthAndTracksOnlyEverLengthenThem)
{
    anim::Animation* a = system().insert_animation("a");
    EXPECT_EQ(a->start(), 0.0f);
    EXPECT_EQ(a->end(), 0.1f);
    EXPECT_FLOAT_EQ(a->duration(), 0.1f);
    EXPECT_EQ(system().find_animation("a"), a);
    EXPECT_EQ(system().find_animation("b"), nullptr);
    // The last key at 0.05 lies inside the initial span of 0.1, so the end stays. The path 'x'
    // names no item, which does no harm because inserting a track does not resolve it.
    a->insert_track<glm::vec3>("short.track", {"x"}, "set_origin", anim_test::keys<glm::vec3>({{0.05f, glm::vec3(1)}}));
    EXPECT_EQ(a->end(), 0.1f);
    // The last key at 2.5 exceeds 0.1 and becomes the new end.
    a->insert_track<glm::quat>(
        "long.track", {"x"}, "set_rotation",
        anim_test::keys<glm::quat>({{0.0f, glm::quat(1, 0, 0, 0)}, {2.5f, glm::quat(1, 0, 0, 0)}}));
    EXPECT_EQ(a->end(), 2.5f);
    EXPECT_EQ(a->start(), 0.0f);
    EXPECT_EQ(a->size(), 2u);
}

} // namespace

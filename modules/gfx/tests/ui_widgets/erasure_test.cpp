// What an element's press handler erases during the UI round: the updater and the UI system the
// round reads on are refused with one line; elements go, and later rounds reach the rest.

#include <algorithm>
#include <functional>
#include <string>

#include "com/context_error.hpp"
#include "gfx/ui/ui_updater.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// What the pressed element runs at its first press, and the refusal it met.
struct PressAction {
    std::function<void()> erase;
    std::string refusal;
};

class Eraser : public Probe {
public:
    Eraser(std::string name, com::Folder* scene, glm::ivec2 pixels, Log* log, PressAction* action)
        : Probe(std::move(name), scene, pixels, log), action_(action)
    {
    }
    void on_pressed(glm::vec2 p) override
    {
        Probe::on_pressed(p);
        // Last: the erase may take this element along.
        PressAction* action = action_;
        if (!action->erase)
            return;
        const std::function<void()> erase = std::move(action->erase);
        action->erase = nullptr;
        try {
            erase();
        } catch (const com::context_error& error) {
            action->refusal = error.what();
        }
    }

private:
    PressAction* action_;
};

class UiErasure : public UiTest {
protected:
    gfx::UiElement* element(const std::string& name) { return layer->find<gfx::UiElement>(name); }
};

struct Case {
    const char* name;
    // The item erased (a folder cleared when `clears`), found when the handler runs.
    std::function<com::ContextItem*()> target;
    bool clears;
    // Empty: the erase goes through. Otherwise the item the refusal names.
    std::string refused_for;
};

TEST_F(UiErasure, WhatAPressHandlerErasesIsRefusedWhileTheRoundStandsOnItAndErasedOtherwise)
{
    const auto in_gfx = [](const std::string& name) {
        return [name] { return com::root()->find<com::Folder>("gfx")->find(name); };
    };
    const std::string updater = gfx::UiUpdater::item_name();
    const Case cases[] = {
        {"its own element", [this] { return element("pressed"); }, false, ""},
        {"a sibling element", [this] { return element("sibling"); }, false, ""},
        {"the UI system", in_gfx(gfx::UiSystem::item_name()), false, gfx::UiSystem::item_name()},
        {"the updater", in_gfx(updater), false, updater},
        {"the gfx folder", [] { return com::root()->find("gfx"); }, false, updater},
        {"clears the root", [] { return com::root(); }, true, updater},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        PressAction action;
        action.erase = [&c] {
            com::ContextItem* item = c.target();
            ASSERT_NE(item, nullptr);
            if (c.clears)
                static_cast<com::Folder*>(item)->clear();
            else
                item->folder()->erase(item);
        };
        auto* pressed = ui->insert_element<Eraser>("pressed", scene, layer, glm::ivec2(80, 80), &log, &action);
        auto* sibling = ui->insert_element<Probe>("sibling", scene, layer, glm::ivec2(80, 80), &log);
        auto* survivor = ui->insert_element<Probe>("survivor", scene, layer, glm::ivec2(80, 80), &log);
        const glm::ivec2 centres[] = {{200, 200}, {400, 200}, {600, 200}};
        int i = 0;
        for (gfx::UiElement* placed : {static_cast<gfx::UiElement*>(pressed), static_cast<gfx::UiElement*>(sibling),
                                       static_cast<gfx::UiElement*>(survivor)}) {
            place(placed, centres[i++]);
            ui->insert_objects(placed, false);
        }
        present();
        const glm::ivec2 survivor_pixel = pixel_at(survivor);
        click(pixel_at(pressed));
        ASSERT_FALSE(action.erase) << "the press never reached the element";
        const std::string line = c.refused_for.empty()
            ? std::string()
            : "Item '" + c.refused_for + "' is in use and cannot leave the tree now";
        EXPECT_EQ(action.refusal, line);
        com::ContextItem* target = c.target();
        EXPECT_EQ(target != nullptr, !c.refused_for.empty() || c.clears);
        // Later rounds reach the element left standing.
        log.clear();
        present();
        click(survivor_pixel);
        EXPECT_NE(std::find(log.begin(), log.end(), "survivor pressed in state 3"), log.end()) << ++row;
        for (const char* name : {"pressed", "sibling", "survivor"})
            if (com::ContextItem* left = layer->find(name))
                ui->erase_element(static_cast<gfx::UiElement*>(left));
    }
}

} // namespace

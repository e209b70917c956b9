#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuChain.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"

namespace tessaly::testing {
namespace {

// The keys as the window servers report them.
struct Key {
    std::uint16_t code;
    std::string characters;
    std::uint32_t modifiers = 0;
};
const Key kUp{126, ""}, kDown{125, ""}, kLeft{123, ""}, kRight{124, ""}, kReturn{36, "\r"},
    kEnter{76, "\x03"}, kSpace{49, " "}, kEscape{53, "\x1b"};
Key typed(std::string text, std::uint32_t modifiers = 0) {
    return {0x100, std::move(text), modifiers};
}

Event keyDown(const Key& key) {
    Event event;
    event.type = EventType::keyDown;
    event.keyCode = key.code;
    event.characters = event.charactersIgnoringModifiers = key.characters;
    event.modifierFlags = key.modifiers;
    return event;
}

// A status item's menu: a disabled item, a separator, a submenu, a hidden item.
std::shared_ptr<Menu> statusMenu() {
    auto menu = Menu::make();
    menu->addItem(
        "Settings…", [](MenuItem&) {}, ",");
    menu->addItem("What's New…");
    menu->addItem("Updates")->setEnabled(false);
    menu->addSeparator();
    auto more = menu->addItem("More");
    auto sub = Menu::make();
    sub->addItem("Deeper");
    sub->addItem("Wider");
    more->setSubmenu(sub);
    menu->addItem("Sky");
    menu->addItem("Ghost")->setHidden(true);
    menu->addItem(
        "Quit tessaly", [](MenuItem&) {}, "q");
    return menu;
}

struct Chain : WindowingFixture {
    Log log{"tests", "menus"};
    MenuChain chain{server, 1, log};
    std::shared_ptr<Menu> menu = statusMenu();
    Chain() {
        useScreens({{0, 0, 800, 600}});
        EXPECT_TRUE(chain.open(menu, {100, 500}));
    }
};

// Key sequences against what they light, open and pick: Up and Down go round past separators,
// disabled and hidden items; Right and Return open a submenu with its first item lit, Left goes
// back; a typed letter lights the next item that starts with it; the keys that pick end the menu.
TEST(MenuChain, KeysLightOpenAndPickItems) {
    struct Case {
        std::vector<Key> keys;
        const char* lit;         // the item lit in the menu the keyboard works ("" for none)
        std::size_t depth;       // menus open after the keys
        bool done = false;       // the last key ended the menu
        const char* picked = ""; // what it picked
    };
    const Case cases[] = {
        {{}, "", 1},
        {{kDown}, "Settings…", 1},
        {{kDown, kDown, kDown}, "More", 1},
        {{kDown, kDown, kDown, kDown, kDown}, "Quit tessaly", 1},
        {{kUp}, "Quit tessaly", 1},
        {{kDown, kUp}, "Quit tessaly", 1},
        {{kUp, kDown}, "Settings…", 1},
        {{kUp, kUp, kUp}, "More", 1},
        {{kUp, kUp, kUp, kRight}, "Deeper", 2},
        {{kUp, kUp, kUp, kReturn}, "Deeper", 2},
        {{kUp, kUp, kUp, kRight, kDown}, "Wider", 2},
        {{kUp, kUp, kUp, kRight, kDown, kDown}, "Deeper", 2},
        {{kUp, kUp, kUp, kRight, kLeft}, "More", 1},
        {{kUp, kUp, kUp, kRight, kUp, kLeft, kUp}, "What's New…", 1},
        {{kLeft, kDown, kRight}, "Settings…", 1},
        {{kReturn}, "", 1},
        {{kDown, kReturn}, "Settings…", 1, true, "Settings…"},
        {{kUp, kEnter}, "Quit tessaly", 1, true, "Quit tessaly"},
        {{kDown, kDown, kSpace}, "What's New…", 1, true, "What's New…"},
        {{kUp, kUp, kUp, kRight, kDown, kReturn}, "Wider", 2, true, "Wider"},
        {{kDown, kEscape}, "Settings…", 1, true},
        {{kUp, kUp, kUp, kRight, kEscape}, "Deeper", 2, true},
        {{typed("w")}, "What's New…", 1},
        {{typed("Q")}, "Quit tessaly", 1},
        {{typed("s")}, "Settings…", 1},
        {{typed("s"), typed("s")}, "Sky", 1},
        {{typed("s"), typed("s"), typed("S")}, "Settings…", 1},
        {{typed("u")}, "", 1},
        {{typed("g")}, "", 1},
        {{typed("q", ModifierFlags::kControl)}, "", 1},
        {{kUp, kUp, kUp, kRight, typed("w")}, "Wider", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        Chain fixture;
        std::shared_ptr<MenuItem> picked;
        bool done = false;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            ASSERT_FALSE(done) << "the menu ended before key " << i;
            done = fixture.chain.handle(keyDown(c.keys[i]), picked);
        }
        const auto lit = fixture.chain.highlightedItem();
        EXPECT_EQ(lit ? lit->title() : "", c.lit);
        EXPECT_EQ(fixture.chain.depth(), c.depth);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(picked ? picked->title() : "", c.picked);
    }
}

// The item the keyboard lit is drawn as the pointer's hover draws it, and the pointer and the
// keyboard take turns on the same highlight.
TEST(MenuChain, TheKeyboardsItemIsDrawnLitAndThePointerTakesOver) {
    Chain fixture;
    const auto window = fixture.chain.firstWindow();
    ASSERT_TRUE(window);
    const Rect frame = window->frame();
    // The middle of a row's left part, in global bottom-left coordinates and in screen pixels.
    const auto rowPoint = [&](int row) {
        return Point{frame.minX() + 12, frame.maxY() - MenuRenderer::kMenuPadding - 22 * row - 11};
    };
    const auto rowPixel = [&](int row) {
        const auto picture = fixture.picture();
        const Point at = rowPoint(row);
        return picture.pixel(int(at.x), int(600 - at.y));
    };
    std::shared_ptr<MenuItem> picked;
    fixture.chain.handle(keyDown(kDown), picked);
    fixture.chain.handle(keyDown(kDown), picked);
    EXPECT_GT(rowPixel(1).b, rowPixel(1).r + 100) << "What's New… is not drawn lit";
    EXPECT_LT(rowPixel(0).b, rowPixel(0).r + 30) << "Settings… is still drawn lit";

    Event moved;
    moved.type = EventType::mouseMoved;
    moved.globalLocation = rowPoint(0);
    fixture.chain.handle(moved, picked);
    EXPECT_EQ(fixture.chain.highlightedItem()->title(), "Settings…");
    fixture.chain.handle(keyDown(kDown), picked);
    EXPECT_EQ(fixture.chain.highlightedItem()->title(), "What's New…");
    EXPECT_GT(rowPixel(1).b, rowPixel(1).r + 100);
    // From the disabled item under the pointer, Down goes on below it.
    moved.globalLocation = rowPoint(2);
    fixture.chain.handle(moved, picked);
    fixture.chain.handle(keyDown(kDown), picked);
    EXPECT_EQ(fixture.chain.highlightedItem()->title(), "More");
}

} // namespace
} // namespace tessaly::testing

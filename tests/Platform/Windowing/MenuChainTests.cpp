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

// The menu of a window that draws its content smaller (a content scale under 1) comes at that
// scale: its window is that much smaller, its rows are lit, drawn lit and picked where they show,
// and a submenu stands level with its item's row as it shows, at the same scale.
TEST(MenuChain, AMenuAtAContentScaleIsDrawnAndHitWhereItsRowsShow) {
    for (const double scale : {1.0, 0.9}) {
        SCOPED_TRACE(scale);
        WindowingFixture fixture;
        fixture.useScreens({{0, 0, 800, 600}});
        Log log{"tests", "menus"};
        MenuChain chain{fixture.server, 1, log};
        const auto menu = statusMenu();
        menu->setContentScale(scale);
        ASSERT_TRUE(chain.open(menu, {100, 500}));
        const Rect frame = chain.firstWindow()->frame();
        const Size natural = MenuRenderer::menuSize(*menu);
        EXPECT_NEAR(frame.width, natural.width * scale, 1e-6);
        EXPECT_NEAR(frame.height, natural.height * scale, 1e-6);
        EXPECT_NEAR(frame.maxY(), 500, 1e-6);

        // The middle of an item's row, 12 points of the menu in from its left edge.
        const auto rowPoint = [&](const Rect& shown, const Menu& in, const std::string& title) {
            const auto top = MenuRenderer::rowTop(in, *in.itemWithTitle(title));
            return Point{shown.minX() + 12 * scale, shown.maxY() - (*top + MenuRenderer::kRowHeight / 2) * scale};
        };
        Event moved;
        moved.type = EventType::mouseMoved;
        moved.globalLocation = rowPoint(frame, *menu, "What's New…");
        std::shared_ptr<MenuItem> picked;
        chain.handle(moved, picked);
        ASSERT_TRUE(chain.highlightedItem());
        EXPECT_EQ(chain.highlightedItem()->title(), "What's New…");
        const auto lit = fixture.picture().pixel(int(moved.globalLocation.x), int(600 - moved.globalLocation.y));
        EXPECT_GT(lit.b, lit.r + 100) << "What's New… is not drawn lit where it shows";

        moved.globalLocation = rowPoint(frame, *menu, "More");
        chain.handle(moved, picked);
        ASSERT_EQ(chain.depth(), 2u) << "More's submenu did not open";
        const auto& submenu = menu->itemWithTitle("More")->submenu();
        ASSERT_TRUE(submenu);
        std::optional<Rect> beside;
        for (const auto& window : fixture.server->orderedWindows())
            if (std::abs(window->frame().x - frame.maxX()) < 1e-6) beside = window->frame();
        ASSERT_TRUE(beside) << "the submenu is not beside the menu";
        const Size subNatural = MenuRenderer::menuSize(*submenu);
        EXPECT_NEAR(beside->height, subNatural.height * scale, 1e-6);
        const Point more = moved.globalLocation;
        EXPECT_NEAR(rowPoint(*beside, *submenu, "Deeper").y, more.y, 1e-6)
            << "the submenu's first row is not level with More";
        Event release;
        release.type = EventType::leftMouseUp;
        release.globalLocation = rowPoint(*beside, *submenu, "Wider");
        EXPECT_TRUE(chain.handle(release, picked));
        EXPECT_EQ(picked ? picked->title() : "", "Wider");
    }
}

// A menu opens beside what it was opened from and never over it: above an icon of a bottom bar,
// below one of a top bar, beside one of a side bar (against the bar where the bar keeps its strip
// of the screen), below a point clicked, or above it where there is no room below; always whole
// inside the work area. Global coordinates, y up, on a 1920 × 1080 screen.
TEST(MenuChain, AMenuOpensBesideWhatItWasOpenedFromNeverOverIt) {
    const Rect screen{0, 0, 1920, 1080};
    const Size size{220, 160};
    struct Case {
        const char* name;
        Rect area, anchor;
        Rect expected;
    };
    const Case cases[] = {
        {"an icon of a bottom bar", {0, 30, 1920, 1050}, {1880, 3, 24, 24}, {1700, 30, 220, 160}},
        {"an icon of a bottom bar that keeps no strip", screen, {1200, 3, 24, 24}, {1200, 27, 220, 160}},
        {"an icon of a top bar", {0, 0, 1920, 1050}, {1880, 1053, 24, 24}, {1700, 890, 220, 160}},
        {"an icon of a left bar", {40, 0, 1880, 1080}, {8, 500, 24, 24}, {40, 364, 220, 160}},
        {"an icon of a right bar", {0, 0, 1880, 1080}, {1888, 500, 24, 24}, {1660, 364, 220, 160}},
        {"a point in the middle", screen, {500, 600, 0, 0}, {500, 440, 220, 160}},
        {"a point near the bottom", screen, {500, 50, 0, 0}, {500, 50, 220, 160}},
        {"a point near the bottom right corner", screen, {1900, 50, 0, 0}, {1700, 50, 220, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect frame = MenuChain::placeBeside(size, c.anchor, screen, c.area);
        EXPECT_EQ(frame, c.expected) << frame.x << " " << frame.y;
        EXPECT_TRUE(frame.minX() >= c.area.minX() && frame.maxX() <= c.area.maxX() && frame.minY() >= c.area.minY() &&
                    frame.maxY() <= c.area.maxY());
        const bool over = frame.minX() < c.anchor.maxX() && c.anchor.minX() < frame.maxX() &&
                          frame.minY() < c.anchor.maxY() && c.anchor.minY() < frame.maxY();
        const bool overPoint = frame.minX() < c.anchor.x && c.anchor.x < frame.maxX() && frame.minY() < c.anchor.y &&
                               c.anchor.y < frame.maxY();
        EXPECT_FALSE(over || overPoint);
    }
}

} // namespace
} // namespace tessaly::testing

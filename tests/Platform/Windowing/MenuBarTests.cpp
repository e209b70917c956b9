/*
 * Tests menus hung from a status item: how clicks reach them, how key equivalents find items, and
 * how rows are ordered, measured and drawn. A simulated click runs the button's action, which
 * either flips a flag or puts a fresh menu on the item and clicks again. The server's menu handler
 * then answers with the choice, and the menu's callbacks write to a log that the test compares.
 * Several tests share that menu, so their indices and heights depend on the order of its rows.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"
#include "Platform/Windowing/StatusItem.hpp"

namespace tessaly::testing {
namespace {

// A status item whose action routes clicks as the menu-bar application does: a right click or a
// Control-click drops a menu down (set on the item only for that click), anything else toggles
// a panel.
struct MenuBar : WindowingFixture {
    std::shared_ptr<StatusItem> item = server->makeStatusItem(StatusItem::kSquareLength);
    std::vector<std::string> log;
    bool panelOpen = false;

    MenuBar() {
        // The action tells the two buttons apart itself, so it has to be sent for the right one's
        // release too.
        item->button()->setSendActionOn(EventMask::kLeftMouseUp | EventMask::kRightMouseUp);
        item->button()->setAction([this](StatusBarButton& button) {
            // The action receives only the button, so the kind of click comes from the server's
            // current event. With no current event the click counts as a plain one.
            const auto event = server->currentEvent();
            if (event && (event->type == EventType::rightMouseUp || event->hasModifier(ModifierFlags::kControl))) {
                // The menu must be on the item before performClick, which then opens it instead of
                // coming back into this action. Taking it off afterwards lets the next plain click
                // reach the action again.
                item->setMenu(quickMenu());
                button.performClick();
                item->setMenu(nullptr);
                return;
            }
            panelOpen = !panelOpen;
        });
    }

    // Each call builds a new menu: 0 Settings…, 1 What's New…, 2 the separator, 3 More, 4 Quit
    // tessaly. The separator takes up an index. The callbacks hold this fixture's address, so they
    // must not run after it is gone.
    std::shared_ptr<Menu> quickMenu() {
        auto menu = Menu::make();
        menu->addItem("Settings…", [this](MenuItem&) { log.push_back("settings"); }, ",");
        menu->addItem("What's New…", [this](MenuItem&) { log.push_back("news"); });
        menu->addSeparator();
        auto more = menu->addItem("More");
        auto sub = Menu::make();
        sub->addItem("Deeper", [this](MenuItem&) { log.push_back("deeper"); });
        more->setSubmenu(sub);
        menu->addItem("Quit tessaly", [this](MenuItem&) { log.push_back("quit"); }, "q");
        menu->setOnOpen([this](Menu&) { log.push_back("open"); });
        menu->setOnClose([this](Menu&) { log.push_back("close"); });
        return menu;
    }
};

TEST(MenuBar, ClicksAreRoutedByTheirEventAndMenusArePickedOrDismissed) {
    MenuBar bar;
    // pick is a path with one index per menu level: {3, 0} goes into More and takes Deeper, while
    // nullopt dismisses the menu.
    struct Case { EventType up; std::uint32_t modifiers; std::optional<std::vector<std::size_t>> pick;
                  std::vector<std::string> log; bool panel; };
    // The cases share one fixture, so their order matters: the first click opens the panel, the
    // Command-click closes it, and the menu clicks leave it closed. Picking 2, the separator, or
    // 9, past the end, runs no item, though the menu still opens and closes. A picked item acts
    // after the close hook.
    const Case cases[] = {
        {EventType::leftMouseUp, 0, std::nullopt, {}, true},
        {EventType::leftMouseUp, ModifierFlags::kCommand, std::nullopt, {}, false},
        {EventType::rightMouseUp, 0, std::vector<std::size_t>{4}, {"open", "close", "quit"}, false},
        {EventType::leftMouseUp, ModifierFlags::kControl, std::nullopt, {"open", "close"}, false},
        {EventType::rightMouseUp, 0, std::vector<std::size_t>{3, 0}, {"open", "close", "deeper"}, false},
        {EventType::rightMouseUp, 0, std::vector<std::size_t>{2}, {"open", "close"}, false},
        {EventType::rightMouseUp, 0, std::vector<std::size_t>{9}, {"open", "close"}, false},
    };
    for (const auto& c : cases) {
        bar.log.clear();
        // The handler refers to this round's case, so it is set anew before each click.
        bar.server->setMenuHandler([&](Menu&) { return c.pick; });
        bar.server->clickStatusItem(*bar.item, c.up, c.modifiers);
        EXPECT_EQ(bar.log, c.log) << "case " << (&c - cases);
        EXPECT_EQ(bar.panelOpen, c.panel) << "case " << (&c - cases);
        EXPECT_EQ(bar.item->menu(), nullptr) << "the menu does not stick to the item";
    }
    // The server still holds the last case's menu after the item has let go of it.
    EXPECT_FALSE(bar.server->shownMenus().back()->isOpen());
}

TEST(MenuBar, KeyEquivalentsFindTheirItems) {
    MenuBar bar;
    auto menu = bar.quickMenu();
    menu->item(0)->setState(MenuItemState::on);
    EXPECT_EQ(menu->itemForKeyEquivalent(",", ModifierFlags::kControl), menu->item(0));
    // The letter's case is ignored, but the modifiers must match exactly: neither a bare q nor
    // Control with Shift finds Quit.
    EXPECT_EQ(menu->itemForKeyEquivalent("Q", ModifierFlags::kControl), menu->item(4));
    EXPECT_EQ(menu->itemForKeyEquivalent("q", 0), nullptr);
    EXPECT_EQ(menu->itemForKeyEquivalent("q", ModifierFlags::kControl | ModifierFlags::kShift), nullptr);
    menu->item(4)->setEnabled(false);
    EXPECT_EQ(menu->itemForKeyEquivalent("q", ModifierFlags::kControl), nullptr);
    EXPECT_FALSE(menu->item(4)->perform()) << "a disabled item does not act";
    EXPECT_EQ(MenuRenderer::keyEquivalentText(",", ModifierFlags::kControl), "Ctrl+,");
    EXPECT_EQ(MenuRenderer::keyEquivalentText("z", ModifierFlags::kControl | ModifierFlags::kShift), "Ctrl+Shift+Z");
    EXPECT_EQ(MenuRenderer::keyEquivalentText("d", ModifierFlags::kCommand | ModifierFlags::kOption), "Super+Alt+D");
}

TEST(MenuBar, AnItemMovesWithinItsOwnMenu) {
    auto menu = Menu::make();
    for (const char* title : {"a", "b", "c"}) menu->addItem(title);
    // The order goes a b c, then b c a, then a b c again: adding or inserting an item the menu
    // already holds moves it and leaves no second entry.
    menu->addItem(menu->items()[0]); // the entry itself, to the end
    menu->insertItem(menu->items()[2], 0);
    std::vector<std::string> titles;
    for (const auto& item : menu->items()) titles.push_back(item->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c"}));
    menu->removeItem(menu->items()[1]);
    ASSERT_EQ(menu->size(), 2u);
    EXPECT_EQ(menu->item(0)->menu(), menu);
    EXPECT_EQ(menu->item(1)->title(), "c");
}

TEST(MenuBar, MenusAndStatusItemsRender) {
    MenuBar bar;
    auto menu = bar.quickMenu();
    const auto size = MenuRenderer::menuSize(*menu);
    // Padding of 5 at top and bottom, four rows of 22 and a separator of 11 make 109; the submenu
    // adds nothing.
    EXPECT_DOUBLE_EQ(size.height, 2 * 5 + 4 * 22 + 11);
    const auto picture = MenuRenderer::renderMenu(*menu, 1);
    ASSERT_EQ(picture.height(), int(size.height));
    // Some ink on the first row, none in the separator's gaps at its ends.
    int dark = 0;
    // At scale 1 the first row spans y 5 to 27, so 16 is its middle, where the title's strokes
    // pass.
    for (int x = 20; x < picture.width() - 10; ++x)
        if (picture.pixel(x, 16).r < 128) ++dark;
    EXPECT_GT(dark, 5);

    Bitmap icon(32, 32);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) icon.setPixel(x, y, {0, 0, 0, 255});
    bar.item->button()->setImage(std::make_shared<const Bitmap>(icon));
    bar.item->button()->setImageIsTemplate(true);
    const auto frame = bar.item->frame();
    // No screens are set in this test, so both numbers rest on the fixture's default one: the item
    // ends 8 points short of x = 1512, and its top is at y = 982.
    EXPECT_EQ(frame.maxX(), 1512 - 8);
    EXPECT_EQ(frame.maxY(), 982);
    const auto strip = MenuRenderer::renderStatusItem(*bar.item, 2, Appearance::darkAqua);
    const auto centre = strip.pixel(strip.width() / 2, strip.height() / 2);
    EXPECT_GT(centre.r, 200) << "a template image is drawn in the bar's light ink";
}

// Rows are found by their height from the menu's top (none on the padding and separators), and
// the item under the pointer is drawn lit.
TEST(MenuBar, RowsAreFoundByHeightAndTheLitOneIsDrawnLit) {
    MenuBar bar;
    const auto menu = bar.quickMenu();
    // The rows start at 5, 27, 60 and 82, with the separator from 49 to 60 and the bottom padding
    // from 104. So 26.9 is still Settings…, 55 falls on the separator and 106 on the padding.
    const struct { double y; const char* title; } rows[] = {
        {2, nullptr}, {5, "Settings…"}, {26.9, "Settings…"}, {30, "What's New…"}, {55, nullptr},
        {60, "More"}, {100, "Quit tessaly"}, {106, nullptr},
    };
    for (const auto& row : rows) {
        const auto item = MenuRenderer::itemAt(*menu, row.y);
        EXPECT_EQ(item ? item->title() : "", row.title ? row.title : "") << row.y;
    }
    const auto more = menu->itemWithTitle("More");
    EXPECT_EQ(MenuRenderer::rowTop(*menu, *more), 60);
    EXPECT_EQ(MenuRenderer::rowTop(*menu, *MenuItem::make("elsewhere")), std::nullopt);

    const auto plain = MenuRenderer::renderMenu(*menu, 1);
    const auto lit = MenuRenderer::renderMenu(*menu, 1, Appearance::aqua, more.get());
    // y = 62 is just inside More's row, above its text, so the pixel shows the row's background.
    EXPECT_GT(lit.pixel(12, 62).b, lit.pixel(12, 62).r + 100) << "the lit row is blue";
    // y = 40 lies in What's New…, which must look the same as More does when nothing is lit.
    EXPECT_EQ(plain.pixel(12, 62), lit.pixel(12, 40)) << "other rows stay plain";
}

} // namespace
} // namespace tessaly::testing

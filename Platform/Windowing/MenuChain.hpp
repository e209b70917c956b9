#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

struct Event;
class Layer;
class Log;
class Menu;
class MenuItem;
class Window;
class WindowServer;

// The windows of an open menu and of its open submenus, the menu first, as a window server shows
// them while it holds the pointer. The item under the pointer is lit; a submenu stands beside the
// row of its item. Where the window server keeps menus on the screen itself (Wayland popups, which
// the compositor slides and flips), placement is `asked`; otherwise `onScreen` keeps every menu
// inside the work area of its screen, a submenu going to the other side of its menu when it would
// leave the screen, and up when it would reach below it. Hit tests read each window's frame as it
// stands, so a menu the window server moved is still hit where it shows. Main thread only.
class MenuChain {
public:
    enum class Placement { onScreen, asked };

    MenuChain(std::shared_ptr<WindowServer> server, double scale, const Log& log,
              Placement placement = Placement::onScreen);
    ~MenuChain();
    MenuChain(const MenuChain&) = delete;
    MenuChain& operator=(const MenuChain&) = delete;

    // Shows the menu beside `anchor` (global; the icon it was opened from, or an empty rectangle at
    // the point clicked), never over it (see placeBeside); false when it cannot be drawn. Where
    // placement is `asked`, its top-left corner is at the anchor's bottom-left one.
    bool openBeside(const std::shared_ptr<Menu>& menu, Rect anchor);
    bool open(const std::shared_ptr<Menu>& menu, Point topLeft) {
        return openBeside(menu, {topLeft.x, topLeft.y, 0, 0});
    }

    // Where a menu of `size` opens from `anchor` on a screen (`screen` its frame, `area` its work
    // area; global, y up), as panels' own menus open: beside the anchor on the first side where it
    // fits whole in the area, slid along that side to stay in it. An icon's menu tries first the
    // side away from the screen edge the icon is nearest (above an icon of a bottom bar, below
    // one of a top bar, beside one of a side bar), then the opposite side, then the other two; a
    // point's menu hangs below it, else stands above it, else beside it. A menu that fits on no
    // side hangs below, pushed into the area.
    static Rect placeBeside(Size size, Rect anchor, Rect screen, Rect area);
    std::shared_ptr<Window> firstWindow() const;
    bool contains(Point global) const { return levelAt(global).has_value(); }

    // One event of the pointer or the keyboard while the menu holds them (global locations): the
    // pointer lights items and opens submenus, a release on an enabled item picks it, a press or
    // release outside every menu or Escape dismisses. The keyboard works the innermost menu with
    // a lit item (the first menu when none has one): Up and Down light the item before or after
    // the lit one, going round at the ends and past separators and disabled items; Return, the
    // keypad's Enter and space pick the lit item or open its submenu; Right opens the lit item's
    // submenu with its first item lit, Left closes the submenu the keyboard is in; a typed
    // character lights the next item whose title starts with it, case aside. True once the menu
    // is done, with the picked item (if any) in `picked`.
    bool handle(const Event& event, std::shared_ptr<MenuItem>& picked);

    // The pointer is at a global point: the item there is lit, and moving onto an item opens its
    // submenu and closes the submenus of other items.
    void pointerAt(Point global);
    // The item a click at a global point picks: an enabled item without a submenu; null elsewhere.
    std::shared_ptr<MenuItem> pickableAt(Point global) const;
    // Takes every window from `index` on away, innermost first, and marks their menus closed.
    void closeFrom(std::size_t index);

    // How many menus are open (the menu and its open submenus), and the item drawn lit in the
    // menu the keyboard works (null when none is).
    std::size_t depth() const { return mLevels.size(); }
    std::shared_ptr<MenuItem> highlightedItem() const;

private:
    struct Level {
        std::shared_ptr<Menu> menu;
        std::shared_ptr<Window> window;
        std::shared_ptr<Layer> layer;
        std::shared_ptr<MenuItem> lit;
        std::shared_ptr<MenuItem> opened; // the item whose submenu is the next level
    };

    std::optional<Size> measure(const Menu& menu) const;
    std::optional<Bitmap> draw(const Menu& menu, const MenuItem* lit) const;
    Rect screenAt(Point global) const;
    std::optional<std::size_t> levelAt(Point global) const;
    bool show(const std::shared_ptr<Menu>& menu, Rect frame, bool key);
    void light(std::size_t index, const std::shared_ptr<MenuItem>& item);
    void openSubmenu(std::size_t index, const std::shared_ptr<MenuItem>& item);
    bool keyDown(const Event& event, std::shared_ptr<MenuItem>& picked);
    std::size_t keyLevel() const;
    void lightByKey(std::size_t index, const std::shared_ptr<MenuItem>& item);
    void step(std::size_t index, int direction);
    void jumpTo(std::size_t index, const std::string& typed);
    void enterSubmenu(std::size_t index);

    std::shared_ptr<WindowServer> mServer;
    double mScale;
    // The first menu's content scale: window points per point of the menus' drawing.
    double mContentScale = 1;
    const Log* mLog;
    Placement mPlacement;
    std::vector<Level> mLevels;
};

} // namespace tessaly::platform

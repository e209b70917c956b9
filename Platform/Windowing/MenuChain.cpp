#include "Platform/Windowing/MenuChain.hpp"

#include "Platform/Foundation/Collation.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>
#include <array>

namespace tessaly::platform {

namespace {

// Whether a global bottom-left point lies on a window's frame, counting the pixel rows from the
// frame's top: the top row of pixels is at the frame's maximum y.
bool onFrame(const Rect& frame, Point global) {
    return global.x >= frame.minX() && global.x < frame.maxX() && global.y > frame.minY() &&
           global.y <= frame.maxY();
}

// Key codes of the keys a menu answers (the window servers' codes for them, see X11Keys).
constexpr std::uint16_t kReturnKey = 36, kEnterKey = 76, kSpaceKey = 49, kEscapeKey = 53,
                        kLeftKey = 123, kRightKey = 124, kDownKey = 125, kUpKey = 126;

std::vector<std::shared_ptr<MenuItem>> shownItems(const Menu& menu) {
    std::vector<std::shared_ptr<MenuItem>> items;
    for (const auto& item : menu.items())
        if (!item->isHidden()) items.push_back(item);
    return items;
}

// Whether the keyboard lights an item: a titled, enabled one.
bool isSelectable(const MenuItem& item) {
    return !item.isSeparatorItem() && item.isEnabled();
}

// The first character (code point) of UTF-8 text; empty for empty text.
std::string_view firstCharacter(std::string_view text) {
    if (text.empty()) return text;
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xf0 ? 4
                               : lead >= 0xe0 ? 3
                               : lead >= 0xc0 ? 2
                                              : 1;
    return text.substr(0, std::min(length, text.size()));
}

} // namespace

MenuChain::MenuChain(std::shared_ptr<WindowServer> server, double scale, const Log& log,
                     Placement placement)
    : mServer(std::move(server)), mScale(scale), mLog(&log), mPlacement(placement) {}

MenuChain::~MenuChain() {
    closeFrom(0);
}

bool MenuChain::openBeside(const std::shared_ptr<Menu>& menu, Rect anchor) {
    mContentScale = menu->contentScale();
    const auto size = measure(*menu);
    if (!size) return false;
    Rect frame{anchor.minX(), anchor.minY() - size->height, size->width, size->height};
    if (mPlacement == Placement::onScreen) {
        const Point middle{anchor.midX(), anchor.midY()};
        Rect screen = screenAt(middle);
        for (const auto& candidate : mServer->screens())
            if (onFrame(candidate.frame, middle)) screen = candidate.frame;
        frame = placeBeside(*size, anchor, screen, screenAt(middle));
    }
    return show(menu, frame, true);
}

Rect MenuChain::placeBeside(Size size, Rect anchor, Rect screen, Rect area) {
    enum class Side { below, above, right, left };
    const auto clampedTo = [](double value, double low, double high) {
        return std::clamp(value, low, std::max(low, high));
    };
    // The frame on a side, and whether it fits the area whole. It stands against the anchor, or
    // against the area's edge where the anchor lies outside the area (an icon on a panel that
    // keeps its strip of the screen).
    const auto on = [&](Side side) -> std::pair<Rect, bool> {
        Rect frame{0, 0, size.width, size.height};
        bool fits = false;
        switch (side) {
        case Side::below:
            frame.y = std::min(anchor.minY(), area.maxY()) - size.height;
            fits = frame.minY() >= area.minY();
            break;
        case Side::above:
            frame.y = std::max(anchor.maxY(), area.minY());
            fits = frame.maxY() <= area.maxY();
            break;
        case Side::right:
            frame.x = std::max(anchor.maxX(), area.minX());
            fits = frame.maxX() <= area.maxX();
            break;
        case Side::left:
            frame.x = std::min(anchor.minX(), area.maxX()) - size.width;
            fits = frame.minX() >= area.minX();
            break;
        }
        if (side == Side::below || side == Side::above) {
            frame.x = clampedTo(anchor.minX(), area.minX(), area.maxX() - size.width);
            return {frame, fits && size.width <= area.width};
        }
        frame.y = clampedTo(anchor.maxY() - size.height, area.minY(), area.maxY() - size.height);
        return {frame, fits && size.height <= area.height};
    };
    std::array<Side, 4> order = {Side::below, Side::above, Side::right, Side::left};
    if (!anchor.isEmpty()) {
        const double toBottom = anchor.minY() - screen.minY(), toTop = screen.maxY() - anchor.maxY();
        const double toLeft = anchor.minX() - screen.minX(), toRight = screen.maxX() - anchor.maxX();
        const double nearest = std::min({toBottom, toTop, toLeft, toRight});
        if (nearest == toBottom) order = {Side::above, Side::below, Side::right, Side::left};
        else if (nearest == toLeft) order = {Side::right, Side::left, Side::below, Side::above};
        else if (nearest == toRight) order = {Side::left, Side::right, Side::below, Side::above};
    }
    for (const Side side : order)
        if (const auto [frame, fits] = on(side); fits) return frame;
    Rect frame = on(Side::below).first;
    frame.y = clampedTo(frame.y, area.minY(), area.maxY() - size.height);
    return frame;
}

std::shared_ptr<Window> MenuChain::firstWindow() const {
    return mLevels.empty() ? nullptr : mLevels.front().window;
}

bool MenuChain::handle(const Event& event, std::shared_ptr<MenuItem>& picked) {
    switch (event.type) {
    case EventType::keyDown:
        return keyDown(event, picked);
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
        pointerAt(event.globalLocation);
        return false;
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
        if (!contains(event.globalLocation)) return true;
        pointerAt(event.globalLocation);
        return false;
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
        if (!contains(event.globalLocation)) return true;
        if (auto item = pickableAt(event.globalLocation)) {
            picked = std::move(item);
            return true;
        }
        return false;
    default:
        return false;
    }
}

std::shared_ptr<MenuItem> MenuChain::highlightedItem() const {
    return mLevels.empty() ? nullptr : mLevels[keyLevel()].lit;
}

bool MenuChain::keyDown(const Event& event, std::shared_ptr<MenuItem>& picked) {
    if (event.keyCode == kEscapeKey || event.charactersIgnoringModifiers == "\x1b") return true;
    if (mLevels.empty()) return false;
    const std::size_t index = keyLevel();
    switch (event.keyCode) {
    case kUpKey:
        step(index, -1);
        return false;
    case kDownKey:
        step(index, 1);
        return false;
    case kLeftKey:
        // The first menu stays; a submenu goes, its item staying lit in the menu before it.
        if (index > 0) closeFrom(index);
        return false;
    case kRightKey:
        enterSubmenu(index);
        return false;
    case kReturnKey:
    case kEnterKey:
    case kSpaceKey: {
        const auto item = mLevels[index].lit;
        if (!item || !item->isEnabled()) return false;
        if (item->hasSubmenu()) {
            enterSubmenu(index);
            return false;
        }
        picked = item;
        return true;
    }
    default:
        break;
    }
    // A typed character, unless a shortcut's modifier is held with it.
    if (event.hasModifier(ModifierFlags::kControl | ModifierFlags::kCommand |
                          ModifierFlags::kOption))
        return false;
    const auto typed = firstCharacter(event.characters);
    if (!typed.empty() && static_cast<unsigned char>(typed.front()) > 0x20 && typed.front() != 0x7f)
        jumpTo(index, std::string(typed));
    return false;
}

// The innermost menu with a lit item; the first one when none has one. A submenu the pointer
// opened has nothing lit until the pointer or the keyboard goes into it.
std::size_t MenuChain::keyLevel() const {
    for (std::size_t i = mLevels.size(); i-- > 0;)
        if (mLevels[i].lit) return i;
    return 0;
}

// Lights an item the keyboard went to: a submenu of another item closes, as when the pointer
// leaves that item.
void MenuChain::lightByKey(std::size_t index, const std::shared_ptr<MenuItem>& item) {
    if (mLevels[index].opened && mLevels[index].opened != item) closeFrom(index + 1);
    light(index, item);
}

// Lights the first selectable item `direction` (1 down, -1 up) from the lit one, going round the
// ends; from the top (or the bottom going up) when nothing is lit. An item the pointer lit that
// the keyboard would not (a disabled one) is a place to go on from all the same.
void MenuChain::step(std::size_t index, int direction) {
    const auto items = shownItems(*mLevels[index].menu);
    const std::size_t count = items.size();
    const auto at = std::find(items.begin(), items.end(), mLevels[index].lit);
    const std::size_t from = at != items.end() ? std::size_t(at - items.begin())
                             : direction > 0   ? count - 1
                                               : 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const auto& item = items[(direction > 0 ? from + i : from + count - i) % count];
        if (isSelectable(*item)) return lightByKey(index, item);
    }
}

// Lights the next selectable item after the lit one, round to the lit one itself, whose title
// starts with the typed character.
void MenuChain::jumpTo(std::size_t index, const std::string& typed) {
    const auto items = shownItems(*mLevels[index].menu);
    const std::size_t count = items.size();
    const auto at = std::find(items.begin(), items.end(), mLevels[index].lit);
    const std::size_t from = at != items.end() ? std::size_t(at - items.begin()) : count - 1;
    for (std::size_t i = 1; i <= count; ++i) {
        const auto& item = items[(from + i) % count];
        if (isSelectable(*item) &&
            Collation::localizedCaseInsensitiveCompare(firstCharacter(item->title()), typed) == 0)
            return lightByKey(index, item);
    }
}

void MenuChain::enterSubmenu(std::size_t index) {
    const auto item = mLevels[index].lit;
    if (!item || !item->isEnabled() || !item->hasSubmenu()) return;
    if (mLevels[index].opened != item) {
        closeFrom(index + 1);
        openSubmenu(index, item);
    }
    if (mLevels[index].opened != item || mLevels.size() <= index + 1) return;
    for (const auto& first : shownItems(*mLevels[index + 1].menu))
        if (isSelectable(*first)) return lightByKey(index + 1, first);
}

void MenuChain::pointerAt(Point global) {
    if (mLevels.empty()) return;
    const auto index = levelAt(global);
    if (!index) {
        // Off every menu: only the innermost one lets go of its lit item.
        light(mLevels.size() - 1, nullptr);
        return;
    }
    auto& level = mLevels[*index];
    auto item = MenuRenderer::itemAt(*level.menu, (level.window->frame().maxY() - global.y) / mContentScale);
    if (!item) {
        if (!level.opened) light(*index, nullptr);
        return;
    }
    if (item == level.opened) {
        light(*index, item);
        return;
    }
    closeFrom(*index + 1);
    light(*index, item);
    if (item->hasSubmenu() && item->isEnabled()) openSubmenu(*index, item);
}

std::shared_ptr<MenuItem> MenuChain::pickableAt(Point global) const {
    const auto index = levelAt(global);
    if (!index) return nullptr;
    const auto& level = mLevels[*index];
    auto item = MenuRenderer::itemAt(*level.menu, (level.window->frame().maxY() - global.y) / mContentScale);
    if (!item || !item->isEnabled() || item->hasSubmenu()) return nullptr;
    return item;
}

void MenuChain::closeFrom(std::size_t index) {
    while (mLevels.size() > index) {
        auto level = std::move(mLevels.back());
        mLevels.pop_back();
        level.window->setEventHandler({});
        level.window->close();
        level.menu->markClosed();
    }
    if (index > 0 && index <= mLevels.size()) mLevels[index - 1].opened.reset();
}

std::optional<Size> MenuChain::measure(const Menu& menu) const {
    try {
        const Size size = MenuRenderer::menuSize(menu);
        return Size{size.width * mContentScale, size.height * mContentScale};
    } catch (const std::exception& error) {
        mLog->error(std::string("the menu cannot be drawn: ") + error.what());
        return std::nullopt;
    }
}

std::optional<Bitmap> MenuChain::draw(const Menu& menu, const MenuItem* lit) const {
    try {
        return MenuRenderer::renderMenu(menu, mScale * mContentScale, Appearance::aqua, lit);
    } catch (const std::exception& error) {
        mLog->error(std::string("the menu cannot be drawn: ") + error.what());
        return std::nullopt;
    }
}

// The work area (the visible frame, without the desktop's panels) of the screen that holds a
// global point; the primary one's when none does. Menus stay inside it.
Rect MenuChain::screenAt(Point global) const {
    const auto screens = mServer->screens();
    for (const auto& screen : screens)
        if (onFrame(screen.frame, global)) return screen.visibleFrame;
    return screens.empty() ? Rect{} : screens.front().visibleFrame;
}

std::optional<std::size_t> MenuChain::levelAt(Point global) const {
    for (std::size_t i = mLevels.size(); i-- > 0;)
        if (onFrame(mLevels[i].window->frame(), global)) return i;
    return std::nullopt;
}

bool MenuChain::show(const std::shared_ptr<Menu>& menu, Rect frame, bool key) {
    auto picture = draw(*menu, nullptr);
    if (!picture) return false;
    auto window = std::make_shared<Window>(mServer, frame);
    window->setOpaque(false);
    window->setBackgroundColor(Color::clear());
    window->setLevel(WindowLevel::kPopUpMenu);
    window->setReleasedWhenClosed(true);
    // Items light up under the pointer.
    window->setAcceptsMouseMovedEvents(true);
    auto layer = Layer::make(mServer->animationContext());
    layer->setAnimatesByDefault(false);
    layer->setFrame({0, 0, frame.width, frame.height});
    layer->setContentsScale(mScale);
    layer->setContents(std::move(*picture));
    window->contentLayer()->addSublayer(layer);
    mLevels.push_back({.menu = menu, .window = window, .layer = layer, .lit = {}, .opened = {}});
    menu->markOpened();
    if (key)
        window->makeKeyAndOrderFront();
    else
        window->orderFrontRegardless();
    return true;
}

void MenuChain::light(std::size_t index, const std::shared_ptr<MenuItem>& item) {
    auto& level = mLevels[index];
    if (level.lit == item) return;
    level.lit = item;
    if (auto picture = draw(*level.menu, item.get())) level.layer->setContents(std::move(*picture));
}

void MenuChain::openSubmenu(std::size_t index, const std::shared_ptr<MenuItem>& item) {
    const auto& submenu = item->submenu();
    // A menu shows once: a submenu that holds one of its own menus goes no deeper.
    for (const auto& level : mLevels)
        if (level.menu == submenu) return;
    const Rect parent = mLevels[index].window->frame();
    auto top = MenuRenderer::rowTop(*mLevels[index].menu, *item);
    const auto size = measure(*submenu);
    if (!top || !size) return;
    const double s = mContentScale;
    *top *= s;
    // Its first row level with the item's row.
    Rect frame{parent.maxX(), parent.maxY() - *top + MenuRenderer::kMenuPadding * s - size->height,
               size->width, size->height};
    if (mPlacement == Placement::onScreen) {
        // On the screen that holds that row.
        const Rect screen =
            screenAt({parent.midX(), parent.maxY() - *top - MenuRenderer::kRowHeight * s / 2});
        if (frame.maxX() > screen.maxX()) frame.x = parent.minX() - frame.width;
        frame.x = std::clamp(frame.x, screen.minX(),
                             std::max(screen.minX(), screen.maxX() - frame.width));
        if (frame.minY() < screen.minY()) frame.y = screen.minY();
        if (frame.maxY() > screen.maxY()) frame.y = screen.maxY() - frame.height;
    }
    if (show(submenu, frame, false)) mLevels[index].opened = item;
}

} // namespace tessaly::platform

#include "Platform/Windowing/MenuChain.hpp"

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

namespace tessaly::platform {

namespace {

// Whether a global bottom-left point lies on a window's frame, counting the pixel rows from the
// frame's top: the top row of pixels is at the frame's maximum y.
bool onFrame(const Rect& frame, Point global) {
    return global.x >= frame.minX() && global.x < frame.maxX() && global.y > frame.minY() &&
           global.y <= frame.maxY();
}

} // namespace

MenuChain::MenuChain(std::shared_ptr<WindowServer> server, double scale, const Log& log,
                     Placement placement)
    : mServer(std::move(server)), mScale(scale), mLog(&log), mPlacement(placement) {}

MenuChain::~MenuChain() {
    closeFrom(0);
}

bool MenuChain::open(const std::shared_ptr<Menu>& menu, Point topLeft) {
    const auto size = measure(*menu);
    if (!size) return false;
    Rect frame{topLeft.x, topLeft.y - size->height, size->width, size->height};
    if (mPlacement == Placement::onScreen) {
        const Rect screen = screenAt(topLeft);
        frame.x = std::clamp(frame.x, screen.minX(),
                             std::max(screen.minX(), screen.maxX() - frame.width));
        frame.y = std::clamp(frame.y, screen.minY(),
                             std::max(screen.minY(), screen.maxY() - frame.height));
    }
    return show(menu, frame, true);
}

std::shared_ptr<Window> MenuChain::firstWindow() const {
    return mLevels.empty() ? nullptr : mLevels.front().window;
}

bool MenuChain::handle(const Event& event, std::shared_ptr<MenuItem>& picked) {
    switch (event.type) {
    case EventType::keyDown:
        return event.charactersIgnoringModifiers == "\x1b"; // Escape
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

void MenuChain::pointerAt(Point global) {
    if (mLevels.empty()) return;
    const auto index = levelAt(global);
    if (!index) {
        // Off every menu: only the innermost one lets go of its lit item.
        light(mLevels.size() - 1, nullptr);
        return;
    }
    auto& level = mLevels[*index];
    auto item = MenuRenderer::itemAt(*level.menu, level.window->frame().maxY() - global.y);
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
    auto item = MenuRenderer::itemAt(*level.menu, level.window->frame().maxY() - global.y);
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
        return MenuRenderer::menuSize(menu);
    } catch (const std::exception& error) {
        mLog->error(std::string("the menu cannot be drawn: ") + error.what());
        return std::nullopt;
    }
}

std::optional<Bitmap> MenuChain::draw(const Menu& menu, const MenuItem* lit) const {
    try {
        return MenuRenderer::renderMenu(menu, mScale, Appearance::aqua, lit);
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
    const auto top = MenuRenderer::rowTop(*mLevels[index].menu, *item);
    const auto size = measure(*submenu);
    if (!top || !size) return;
    // Its first row level with the item's row.
    Rect frame{parent.maxX(), parent.maxY() - *top + MenuRenderer::kMenuPadding - size->height,
               size->width, size->height};
    if (mPlacement == Placement::onScreen) {
        // On the screen that holds that row.
        const Rect screen =
            screenAt({parent.midX(), parent.maxY() - *top - MenuRenderer::kRowHeight / 2});
        if (frame.maxX() > screen.maxX()) frame.x = parent.minX() - frame.width;
        frame.x = std::clamp(frame.x, screen.minX(),
                             std::max(screen.minX(), screen.maxX() - frame.width));
        if (frame.minY() < screen.minY()) frame.y = screen.minY();
        if (frame.maxY() > screen.maxY()) frame.y = screen.maxY() - frame.height;
    }
    if (show(submenu, frame, false)) mLevels[index].opened = item;
}

} // namespace tessaly::platform

#include "Platform/UI/HostingWindow.hpp"

#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/Symbol.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/PixelAllocator.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tessaly::platform {

namespace {

Mods modsFrom(std::uint32_t flags) {
    Mods mods = Mods::none;
    if (flags & ModifierFlags::kShift) mods = mods | Mods::shift;
    if (flags & ModifierFlags::kControl) mods = mods | Mods::control;
    if (flags & ModifierFlags::kOption) mods = mods | Mods::option;
    if (flags & ModifierFlags::kCommand) mods = mods | Mods::command;
    return mods;
}

// The window server's key codes (those of the usual desktop keyboard layout) for keys without a
// character of their own.
SpecialKey specialKey(std::uint16_t keyCode, const std::string& characters) {
    switch (keyCode) {
    case 36: case 76: return SpecialKey::returnKey;
    case 53: return SpecialKey::escape;
    case 48: return SpecialKey::tab;
    case 49: return SpecialKey::space;
    case 51: return SpecialKey::deleteBackward;
    case 117: return SpecialKey::deleteForward;
    case 123: return SpecialKey::leftArrow;
    case 124: return SpecialKey::rightArrow;
    case 125: return SpecialKey::downArrow;
    case 126: return SpecialKey::upArrow;
    case 115: return SpecialKey::home;
    case 119: return SpecialKey::end;
    case 116: return SpecialKey::pageUp;
    case 121: return SpecialKey::pageDown;
    default: break;
    }
    if (characters == "\r" || characters == "\n") return SpecialKey::returnKey;
    if (characters == "\x1b") return SpecialKey::escape;
    if (characters == "\t") return SpecialKey::tab;
    if (characters == "\x7f" || characters == "\b") return SpecialKey::deleteBackward;
    return SpecialKey::none;
}

// A tree's size in points as the window's, at a content scale.
Size scaledSize(Size size, double contentScale) { return {size.width * contentScale, size.height * contentScale}; }

} // namespace

std::shared_ptr<HostingWindow> HostingWindow::make(std::shared_ptr<WindowServer> server, const Rect& contentRect,
                                                   AnyView root, HostingWindowOptions options) {
    std::shared_ptr<HostingWindow> window(new HostingWindow(std::move(server), contentRect, std::move(root), options));
    window->start();
    return window;
}

HostingWindow::HostingWindow(std::shared_ptr<WindowServer> server, const Rect& contentRect, AnyView root,
                             HostingWindowOptions options)
    : mServer(server), mWindow(std::make_shared<Window>(server, contentRect, options.styleMask, options.kind)),
      mHost(std::make_unique<ViewHost>(std::move(root), Environment{}, server->mainLoop())) {
    mHost->setSampledPictures(&server->sampledPictures());
}

HostingWindow::~HostingWindow() {
    if (mDisplayLink) mDisplayLink->invalidate();
    mWindow->setEventHandler({});
    mWindow->removeAllTrackingAreas();
}

void HostingWindow::start() {
    std::weak_ptr<HostingWindow> weak = weak_from_this();
    mHost->setNeedsDisplayHandler([weak] {
        if (auto self = weak.lock()) self->scheduleDisplay();
    });
    // The pointer takes the shape the view under it asks for (a text beam over a field).
    mHost->setCursorHandler([server = mServer](Cursor cursor) {
        if (auto shown = server.lock()) shown->setCursor(cursor);
    });
    mWindow->setAcceptsMouseMovedEvents(true);
    mWindow->setEventHandler([weak](const Event& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
    // Enter and exit over the whole content, so hover ends when the pointer leaves the window.
    mWindow->addTrackingArea({{}, TrackingOptions::kMouseEnteredAndExited | TrackingOptions::kActiveAlways |
                                      TrackingOptions::kInVisibleRect,
                              [weak](const Event& event) {
                                  if (auto self = weak.lock(); self && event.type == EventType::mouseExited)
                                      self->mHost->pointerExited();
                              }});
    auto redisplay = [weak] {
        if (auto self = weak.lock()) self->scheduleDisplay();
    };
    mSubscriptions.push_back(mWindow->occlusionStateChanged().publisher().sink(redisplay));
    mSubscriptions.push_back(mWindow->screenChanged().publisher().sink(redisplay));
    mSubscriptions.push_back(mWindow->frameChanged().publisher().sink(redisplay));
    scheduleDisplay();
}

Point HostingWindow::treePoint(Point locationInWindow) const {
    return {locationInWindow.x / mContentScale, (mWindow->frame().height - locationInWindow.y) / mContentScale};
}

void HostingWindow::setContentScale(double scale) {
    if (!(scale > 0) || scale == mContentScale) return;
    mContentScale = scale;
    scheduleDisplay();
}

void HostingWindow::scheduleDisplay() {
    if (mDisplayScheduled) return;
    auto server = mServer.lock();
    if (!server) return;
    mDisplayScheduled = true;
    std::weak_ptr<HostingWindow> weak = weak_from_this();
    server->mainLoop().async([weak] {
        if (auto self = weak.lock()) {
            self->mDisplayScheduled = false;
            self->displayIfNeeded();
        }
    });
}

void HostingWindow::syncEnvironment() {
    Environment environment = mHost->environment();
    environment.appearance =
        mWindow->effectiveAppearance() == Appearance::darkAqua ? ColorScheme::dark : ColorScheme::light;
    // The tree's points are drawn at the content scale, so they hold that many fewer pixels.
    environment.displayScale = mWindow->backingScaleFactor() * mContentScale;
    if (auto server = mServer.lock()) {
        environment.reduceMotion = server->accessibilityDisplayShouldReduceMotion();
        environment.blursBehindWindow = server->blursBehindWindows();
    }
    environment.isVisible = mWindow->isVisible() && mWindow->occlusionStateVisible();
    if (!(environment == mHost->environment())) mHost->setEnvironment(environment);
    const Rect frame = mWindow->frame();
    mHost->setSize({frame.width / mContentScale, frame.height / mContentScale});
}

bool HostingWindow::displayIfNeeded() {
    syncEnvironment();
    const bool needed = mHost->needsDisplay();
    if (needed) {
        const double scale = mHost->environment().displayScale;
        const Size size = mHost->size();
        const int width = int(std::ceil(size.width * scale)), height = int(std::ceil(size.height * scale));
        // The same size and scale as the last picture: start from it and redraw only what changed.
        const bool partial = mBacking && mBacking->width() == width && mBacking->height() == height &&
                             mBackingScale == scale;
        auto bitmap = partial ? copyOfBacking(scale) : std::make_shared<Bitmap>(width, height);
        bool changed = true;
        std::optional<Rect> redrawn; // where a partial redraw changed the picture (points)
        if (!bitmap->isEmpty()) {
            Canvas canvas(*bitmap, &mBlurs);
            canvas.scale(scale, scale);
            if (partial) {
                redrawn = mHost->drawDamage(canvas);
                changed = redrawn.has_value();
            } else {
                mHost->draw(canvas);
            }
        } else {
            (void)mHost->displayList();
        }
        // A tree that paints as before (an animation of something out of sight) leaves the
        // picture on show as it is: the window server has nothing new to send.
        if (changed) {
            // The picture before is where the next one starts, behind this one where it was redrawn.
            mSpare = std::exchange(mBacking, bitmap);
            mSpareBehind = redrawn;
            mBackingScale = scale;
            const auto& layer = mWindow->contentLayer();
            layer->setContentsScale(scale / mContentScale);
            // The window server may then draw the window again only where the picture changed
            // (in the window's points).
            if (redrawn)
                layer->setContents(std::shared_ptr<const Bitmap>(std::move(bitmap)),
                                   {Rect{redrawn->x * mContentScale, redrawn->y * mContentScale,
                                         redrawn->width * mContentScale, redrawn->height * mContentScale}});
            else layer->setContents(std::shared_ptr<const Bitmap>(std::move(bitmap)));
            ++mDrawCount;
        } else if (partial) {
            mSpare = std::move(bitmap);
            mSpareBehind = Rect{};
        }
    }
    updateDisplayLink();
    syncPopovers();
    syncTooltip();
    return needed;
}

void HostingWindow::prepareStorage(int pictures) const {
    const double scale = mWindow->backingScaleFactor();
    const Rect frame = mWindow->frame();
    const auto width = std::size_t(std::ceil(frame.width * scale)), height = std::size_t(std::ceil(frame.height * scale));
    pixelMemory::prepare(width * height * 4, pictures);
}

std::shared_ptr<Bitmap> HostingWindow::copyOfBacking(double scale) {
    auto spare = std::exchange(mSpare, nullptr);
    // The layer or a cross-fade's cover may still show the picture before last: it stays as it is.
    if (!spare || spare.use_count() != 1 || !mSpareBehind || spare->width() != mBacking->width() ||
        spare->height() != mBacking->height())
        return std::make_shared<Bitmap>(*mBacking);
    const Rect& behind = *mSpareBehind;
    const int left = std::max(0, int(std::floor(behind.x * scale)));
    const int top = std::max(0, int(std::floor(behind.y * scale)));
    const int right = std::min(spare->width(), int(std::ceil(behind.maxX() * scale)));
    const int bottom = std::min(spare->height(), int(std::ceil(behind.maxY() * scale)));
    for (int y = top; y < bottom && right > left; ++y)
        std::memcpy(spare->row(y).data() + std::size_t(left) * 4, mBacking->row(y).data() + std::size_t(left) * 4,
                    std::size_t(right - left) * 4);
    return spare;
}

bool HostingWindow::crossFade(double duration) {
    auto server = mServer.lock();
    if (!server || !mBacking || mBacking->isEmpty()) return false;
    const auto& animation = server->animationContext();
    const auto& content = mWindow->contentLayer();
    auto cover = Layer::make(animation);
    cover->setName("cross-fade");
    cover->setContentsScale(mBackingScale / mContentScale);
    // The next picture is drawn into a copy, so this one stays as it is under the cover.
    cover->setContents(std::shared_ptr<const Bitmap>(mBacking));
    animation->begin();
    animation->setDisableActions(true);
    cover->setFrame(content->bounds());
    animation->commit();
    content->addSublayer(cover);
    std::weak_ptr<Layer> weak = cover;
    animation->runAnimationGroup(
        duration, [&] { cover->setOpacity(0); },
        [weak] {
            if (auto layer = weak.lock()) layer->removeFromSuperlayer();
        });
    return true;
}

void HostingWindow::syncTooltip() {
    const auto text = mHost->tooltip();
    auto server = mServer.lock();
    if (!text || !server) {
        if (mTooltip) mTooltip->window()->close();
        mTooltip.reset();
        return;
    }
    const AnyView label = Text(*text)
                              .font(Font::system(11))
                              .foreground(DynamicColor{Color::black(0.85f), Color::white(0.9f)})
                              .padding({.top = 3, .leading = 6, .bottom = 3, .trailing = 6})
                              .background(RoundedRectangle(4).fill(DynamicColor{Color::rgb8(250, 250, 250), Color::rgb8(50, 50, 54)}));
    if (!mTooltip) {
        mTooltip = make(server, {0, 0, 1, 1}, label, {.kind = WindowKind::panel});
        mTooltip->window()->setOpaque(false);
        mTooltip->window()->setBackgroundColor(Color::clear());
        mTooltip->window()->setIgnoresMouseEvents(true);
    } else {
        mTooltip->setRoot(label);
    }
    // Drawn at this window's scale, as the view it tells about.
    mTooltip->setContentScale(mContentScale);
    const Size size = scaledSize(mTooltip->host().sizeThatFits({}), mContentScale);
    const Rect frame = mWindow->frame();
    const Point at = {mHost->tooltipLocation().x * mContentScale, mHost->tooltipLocation().y * mContentScale};
    // Just under the pointer, in global bottom-left points, kept inside the screen's usable area
    // (above the pointer where there is no room below it).
    Rect tip{frame.x + at.x, frame.y + frame.height - at.y - 20 - size.height, size.width, size.height};
    std::optional<Screen> screen = mWindow->screen();
    if (!screen) screen = server->mainScreen();
    if (screen) {
        const Rect area = screen->visibleFrame.width > 0 ? screen->visibleFrame : screen->frame;
        if (tip.y < area.y) tip.y = frame.y + frame.height - at.y + 4;
        tip.x = std::clamp(tip.x, area.x, std::max(area.x, area.maxX() - tip.width));
        tip.y = std::clamp(tip.y, area.y, std::max(area.y, area.maxY() - tip.height));
    }
    mTooltip->window()->setFrame(tip);
    mTooltip->window()->setLevel(WindowLevel::kPopUpMenu);
    if (!mTooltip->window()->isVisible()) mTooltip->window()->orderFront();
    mTooltip->displayIfNeeded();
}

Rect HostingWindow::popoverFrame(Size size, Rect anchor, Edge edge, const std::vector<Screen>& screens) {
    const auto on = [&](Edge side) {
        Point origin{anchor.midX() - size.width / 2, anchor.y - size.height};
        switch (side) {
        case Edge::bottom: break;
        case Edge::top: origin.y = anchor.maxY(); break;
        case Edge::leading: origin = {anchor.x - size.width, anchor.midY() - size.height / 2}; break;
        case Edge::trailing: origin = {anchor.maxX(), anchor.midY() - size.height / 2}; break;
        }
        return Rect{origin.x, origin.y, size.width, size.height};
    };
    const Point middle{anchor.midX(), anchor.midY()};
    const Screen* screen = nullptr;
    for (const auto& candidate : screens)
        if (candidate.frame.contains(middle)) screen = &candidate;
    Rect frame = on(edge);
    if (!screen) return frame;
    // Beside the anchor, never over it: on the side asked for, else on the opposite one where only
    // that has room; slid along the side to stay in the screen's visible area.
    const Rect area = screen->visibleFrame;
    const bool vertical = edge == Edge::top || edge == Edge::bottom;
    const auto fitsAcross = [&](Edge side) {
        const Rect r = on(side);
        return vertical ? r.minY() >= area.minY() && r.maxY() <= area.maxY()
                        : r.minX() >= area.minX() && r.maxX() <= area.maxX();
    };
    const Edge opposite = edge == Edge::top       ? Edge::bottom
                          : edge == Edge::bottom  ? Edge::top
                          : edge == Edge::leading ? Edge::trailing
                                                  : Edge::leading;
    if (!fitsAcross(edge) && fitsAcross(opposite)) frame = on(opposite);
    if (vertical) frame.x = std::clamp(frame.x, area.minX(), std::max(area.minX(), area.maxX() - frame.width));
    else frame.y = std::clamp(frame.y, area.minY(), std::max(area.minY(), area.maxY() - frame.height));
    return frame;
}

void HostingWindow::syncPopovers() {
    auto server = mServer.lock();
    if (!server) return;
    std::map<const void*, std::shared_ptr<HostingWindow>> shown;
    for (auto& request : mHost->presentedPopovers()) {
        std::shared_ptr<HostingWindow> panel;
        if (auto found = mPopovers.find(request.owner); found != mPopovers.end()) {
            panel = found->second;
            panel->setRoot(request.content);
        } else {
            panel = make(server, {0, 0, 1, 1}, request.content, {.kind = WindowKind::panel});
            panel->window()->setOpaque(false);
            panel->window()->setBackgroundColor(Color::clear());
            panel->window()->setHasShadow(true);
        }
        // Drawn at this window's scale, as the view it comes from.
        panel->setContentScale(mContentScale);
        const Size size = scaledSize(panel->host().sizeThatFits({}), mContentScale);
        // The anchor in global bottom-left points.
        const Rect frame = mWindow->frame();
        const double s = mContentScale;
        const Rect anchor{frame.x + request.anchor.x * s, frame.y + frame.height - request.anchor.maxY() * s,
                          request.anchor.width * s, request.anchor.height * s};
        panel->window()->setFrame(popoverFrame(size, anchor, request.edge, server->screens()));
        panel->window()->setLevel(std::max(mWindow->level() + 1, WindowLevel::kFloating));
        if (!panel->window()->isVisible()) panel->window()->makeKeyAndOrderFront();
        panel->displayIfNeeded();
        shown.emplace(request.owner, std::move(panel));
    }
    for (auto& [owner, panel] : mPopovers)
        if (!shown.count(owner)) panel->window()->close();
    mPopovers = std::move(shown);
}

void HostingWindow::updateDisplayLink() {
    // Runs while the tree animates or still owes a frame (an animation that ended while the last
    // one was drawn).
    const bool animating = mHost->needsDisplay();
    if (animating && !mDisplayLink) {
        std::weak_ptr<HostingWindow> weak = weak_from_this();
        mDisplayLink = mWindow->makeDisplayLink([weak](const DisplayLinkFrame&) {
            if (auto self = weak.lock()) self->displayIfNeeded();
        });
    }
    if (mDisplayLink) mDisplayLink->setPaused(!animating);
}

// Shows the context menu the tree opened as a window server menu at the pointer.
void HostingWindow::popUpContextMenu(Point locationInWindow) {
    const auto* items = mHost->presentedContextMenu();
    auto server = mServer.lock();
    if (!items || !server) return;
    auto menu = Menu::make();
    for (const auto& item : *items) {
        if (item.isDivider) {
            menu->addSeparator();
            continue;
        }
        auto action = item.action;
        auto entry = menu->addItem(item.title, [action](MenuItem&) {
            if (action) action();
        });
        entry->setEnabled(item.isEnabled && bool(action));
        if (!item.symbol.empty())
            entry->setImage(std::make_shared<const Bitmap>(
                renderImage(Symbol(item.symbol).font(Font::system(13)).foreground(Color::black(0.85f)),
                            {.scale = mWindow->backingScaleFactor()})));
    }
    mHost->dismissContextMenu();
    // Drawn at this window's scale, as the view it comes from.
    menu->setContentScale(mContentScale);
    server->popUpMenu(menu, mWindow->convertToScreen(locationInWindow));
}

void HostingWindow::handle(const Event& event) {
    const Point at = treePoint(event.locationInWindow);
    const Mods mods = modsFrom(event.modifierFlags);
    // A press in this window closes the popovers it shows (it then goes on as usual).
    if ((event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown) && !mPopovers.empty())
        mHost->dismissPopovers();
    switch (event.type) {
    case EventType::leftMouseDown: mHost->pointerDown(at, PointerButton::primary, std::max(1, event.clickCount), mods); break;
    case EventType::rightMouseDown: mHost->pointerDown(at, PointerButton::secondary, std::max(1, event.clickCount), mods); break;
    case EventType::leftMouseUp: mHost->pointerUp(at, PointerButton::primary, mods); break;
    case EventType::rightMouseUp: mHost->pointerUp(at, PointerButton::secondary, mods); break;
    // Of the other buttons only the middle one means something here (it pastes the selection).
    case EventType::otherMouseDown:
        if (event.buttonNumber == 2) mHost->pointerDown(at, PointerButton::middle, std::max(1, event.clickCount), mods);
        break;
    case EventType::otherMouseUp:
        if (event.buttonNumber == 2) mHost->pointerUp(at, PointerButton::middle, mods);
        break;
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged: mHost->pointerMoved(at, mods); break;
    case EventType::mouseExited: mHost->pointerExited(); break;
    case EventType::scrollWheel:
        mHost->scroll({.location = at, .deltaX = event.scrollingDeltaX, .deltaY = event.scrollingDeltaY, .modifiers = mods,
                       .precise = event.hasPreciseScrollingDeltas});
        break;
    case EventType::keyDown: {
        // A key is classified by what it is (its code, or its character without Control), never
        // by the control character Control makes of it; text is what the key typed with every
        // modifier, except with Control or Super held, where the key is a shortcut named by its
        // character.
        const std::string& unmodified =
            event.charactersIgnoringModifiers.empty() ? event.characters : event.charactersIgnoringModifiers;
        const bool shortcut = event.hasModifier(ModifierFlags::kControl) || event.hasModifier(ModifierFlags::kCommand);
        KeyPress key;
        key.special = specialKey(event.keyCode, unmodified);
        if (key.special == SpecialKey::none) key.characters = shortcut || event.characters.empty() ? unmodified : event.characters;
        key.modifiers = mods;
        key.isRepeat = event.isARepeat;
        // What no view takes goes to the main menu's key equivalents.
        if (!mHost->keyDown(key))
            if (auto server = mServer.lock()) server->performKeyEquivalent(event);
        break;
    }
    default: break;
    }
    // A secondary click or a menu button opened a menu.
    if (mHost->presentedContextMenu()) popUpContextMenu(event.locationInWindow);
}

} // namespace tessaly::platform

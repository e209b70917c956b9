/*
 * Keeps at most one update window and fits it to the model it is given. show() makes the window or
 * swaps its root view, then sets colours, size and place before ordering it front. Closing the
 * window leads to windowWillClose(), which lets go of both window and model, so the next show()
 * starts afresh. A server must be set first, or show() does nothing.
 */
#include "TessalyApp/Updates/UpdateWindowController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Updates/UpdateModel.hpp"
#include "TessalyApp/Updates/UpdateView.hpp"

namespace tessaly {

UpdateWindowController::UpdateWindowController(std::shared_ptr<platform::WindowServer> server)
    : mServer(std::move(server)) {}

UpdateWindowController::~UpdateWindowController() {
    // The window is shared and may outlive this object, so its callback is taken off here.
    if (mWindow) mWindow->window()->setWillClose(nullptr);
}

void UpdateWindowController::show(const std::shared_ptr<UpdateModel>& model, bool focus) {
    if (!mServer || !model) return;
    const double height = model->phase().isTall() ? kTallHeight : kShortHeight;
    // The updater and opener are taken at this moment. Setting others later reaches the screen
    // only when a new window or a different model takes this view.
    const UpdateView view{.model = model,
                          .updater = mUpdater,
                          .opener = mOpener,
                          .close = [weak = weak_from_this()] {
                              // Held weakly, as this object owns the window that shows the view; a
                              // strong capture could keep both alive.
                              auto self = weak.lock();
                              if (self && self->mWindow) self->mWindow->window()->close();
                          }};
    if (!mWindow) {
        using namespace platform::WindowStyle;
        mWindow = platform::HostingWindow::make(mServer, {0, 0, kWidth, height}, platform::AnyView(view),
                                                {.kind = platform::WindowKind::window,
                                                 .styleMask = kTitled | kClosable | kFullSizeContentView});
        auto& window = *mWindow->window();
        window.setTitle(L("Updates"));
        // mWindow owns the window, so closing it must not free it as well.
        window.setReleasedWhenClosed(false);
        window.setLevel(platform::WindowLevel::kFloating);
        window.setCollectionBehavior(platform::CollectionBehavior::kMoveToActiveSpace);
        window.setWillClose([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->windowWillClose();
        });
        mModel = model;
    } else if (mModel != model) {
        // The same model keeps the root it has; only colours, size and order are then refreshed.
        mModel = model;
        mWindow->setRoot(platform::AnyView(view));
    }
    auto& window = *mWindow->window();
    const bool dark = isDark && isDark();
    window.setAppearance(dark ? platform::Appearance::darkAqua : platform::Appearance::aqua);
    window.setBackgroundColor(Glass::pageNSColor.resolve(dark ? platform::ColorScheme::dark : platform::ColorScheme::light));

    // From 640 to 288 with the bottom at 100, the new bottom is 100 + 640 - 288 = 452 and the top
    // stays at 740.
    const auto frame = window.frame();
    if (frame.width != kWidth || frame.height != height) {
        // Frames are bottom-left: keeping the top edge moves the bottom by the change. A window on
        // screen grows or shrinks in view; a hidden one simply takes the new frame.
        const platform::Rect target{frame.x, frame.y + frame.height - height, kWidth, height};
        if (window.isVisible()) window.animateFrame(target);
        else window.setFrame(target);
    }
    // Only a hidden window is announced and centred; an open one keeps its top left corner,
    // wherever it was moved.
    if (!window.isVisible()) {
        if (onOpenChange) onOpenChange(true);
        // Centred on the screen with the pointer.
        if (const auto screen = mServer->screenWithPointer()) {
            // An area too low for the window lines up the tops instead: one from 0 to 600 puts a
            // 640 window at -40, so the overflow is at the bottom.
            const auto area = screen->visibleFrame;
            window.setFrameOrigin({area.x + (area.width - kWidth) / 2,
                                   area.height >= height ? area.y + (area.height - height) / 2 : area.maxY() - height});
        }
    }
    if (focus) {
        mServer->activate();
        window.makeKeyAndOrderFront();
    } else {
        window.orderFront();
    }
}

void UpdateWindowController::windowWillClose() {
    // Moved out before the callbacks run, so they find no window and a show() from inside them
    // makes a new one.
    auto window = std::move(mWindow);
    mModel.reset();
    if (onOpenChange) onOpenChange(false);
    if (onClose) onClose();
    // The window goes on the next turn: this may run inside its own view's button action.
    if (window && mServer) mServer->mainLoop().async([window] {});
}

} // namespace tessaly

/*
 * Shows a web page in a small floating panel. The window exists from construction, but the web
 * view is made only by the first page load. From then on each frame it produces is copied into the
 * window's content layer, so the page and the window are linked only through the frame handler.
 */
#include "TessalyApp/Sound/WebYouTubePanel.hpp"

#include "Platform/Web/WebView.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly {

std::shared_ptr<WebYouTubePanel>
WebYouTubePanel::make(std::shared_ptr<platform::WindowServer> server) {
    return std::make_shared<WebYouTubePanel>(std::move(server));
}

WebYouTubePanel::WebYouTubePanel(std::shared_ptr<platform::WindowServer> server) : mServer(server) {
    using namespace platform::WindowStyle;
    mWindow = std::make_shared<platform::Window>(
        server, platform::Rect{.x = 0, .y = 0, .width = kWidth, .height = kHeight},
        kTitled | kClosable | kUtilityWindow | kNonactivatingPanel, platform::WindowKind::panel);
    mWindow->setLevel(platform::WindowLevel::kFloating);
    // The panel must stay on screen while the user works in another application.
    mWindow->setHidesOnDeactivate(false);
    // The window is owned by this object and can be shown again after it has been closed.
    mWindow->setReleasedWhenClosed(false);
    mWindow->setMinSize({kWidth, kHeight});
    // Placed once, when made: the bottom-right corner of the main screen's visible frame.
    if (const auto screen = server->mainScreen()) {
        const auto& visible = screen->visibleFrame;
        mWindow->setFrameOrigin({visible.maxX() - kWidth - kMargin, visible.minY() + kMargin});
    }
}

void WebYouTubePanel::setTitle(const std::string& title) {
    mWindow->setTitle(title);
}

// If the web view cannot be made, the member stays empty and the next call tries again.
void WebYouTubePanel::loadPage(const std::string& html, const std::string& baseURL) {
    if (!mWebView) {
        const auto server = mServer.lock();
        if (!server) return;
        try {
            mWebView = platform::WebView::make(server->mainLoop(), {}, {kWidth, kHeight});
        } catch (const platform::WebViewError&) {
            // Without a web engine the panel stays empty; the station still counts as playing.
            return;
        }
        // The panel owns the web view, so a strong capture would keep both alive forever. It is
        // set here because weak_from_this is still empty inside the constructor.
        mWebView->setFrameHandler([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->showFrame();
        });
    }
    mWebView->loadHTML(html, baseURL, kLoadTimeout);
}

// Does nothing before a page load has made the web view.
void WebYouTubePanel::loadEmptyPage() {
    if (mWebView) mWebView->loadHTML("", "about:blank", kLoadTimeout);
}

// Called only from the frame handler, so the web view exists.
void WebYouTubePanel::showFrame() {
    mWindow->contentLayer()->setContents(mWebView->frame());
}

void WebYouTubePanel::orderFront() {
    mWindow->makeKeyAndOrderFront();
}
void WebYouTubePanel::orderOut() {
    mWindow->orderOut();
}
bool WebYouTubePanel::isVisible() const {
    return mWindow->isVisible();
}

// The callback runs first, while the window is still showing; the window is then hidden with or
// without a callback.
void WebYouTubePanel::performClose() {
    if (onClose) onClose();
    mWindow->orderOut();
}

} // namespace tessaly

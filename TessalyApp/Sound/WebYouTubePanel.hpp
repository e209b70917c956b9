#pragma once

#include "TessalyApp/Sound/YouTubePanel.hpp"

#include <memory>

namespace tessaly::platform {
class WebView;
class Window;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// The YouTube panel on a window server: a titled, closable utility panel at the floating level
// that stays on screen when the application is inactive, showing a web view's frames. The web
// view is made with the first page, so a panel that never plays starts no web engine.
class WebYouTubePanel final : public YouTubePanel,
                              public std::enable_shared_from_this<WebYouTubePanel> {
public:
    static constexpr double kLoadTimeout = 30;

    [[nodiscard]] static std::shared_ptr<WebYouTubePanel>
    make(std::shared_ptr<platform::WindowServer> server);
    explicit WebYouTubePanel(std::shared_ptr<platform::WindowServer> server); // use make()

    void setTitle(const std::string& title) override;
    void loadPage(const std::string& html, const std::string& baseURL) override;
    void loadEmptyPage() override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;
    // The panel's close button: tells the owner, then hides (the panel is kept).
    void performClose();

    const std::shared_ptr<platform::Window>& window() const { return mWindow; }

private:
    void showFrame();

    std::weak_ptr<platform::WindowServer> mServer;
    std::shared_ptr<platform::Window> mWindow;
    std::shared_ptr<platform::WebView> mWebView;
};

} // namespace tessaly

#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Web/WebSchemeHandler.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaly::platform {

class MainLoop;

// The web engine could not be started (its backend failed to load or to initialise).
struct WebViewError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a web view is set up; fixed when it is made.
struct WebViewConfiguration {
    // Handlers for custom URL schemes, by scheme ("tessaly-scene"). Held for the view's life.
    std::map<std::string, std::shared_ptr<WebSchemeHandler>> schemeHandlers;
    // Shows the page only once its navigation has finished, never half-built.
    bool suppressesIncrementalRendering = false;
    // False leaves the page's own background transparent, so transparent parts of the page stay
    // transparent in frame().
    bool drawsBackground = true;
};

// A navigation of the main frame or of a sub-frame, asked for by the page or the host, handed to
// the delegate for a decision.
struct WebNavigationAction {
    std::string url;
    bool operator==(const WebNavigationAction&) const = default;
};

// What a web view reports about its navigations and its content process. Held weakly by the
// view; called on the main thread.
class WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    // The navigation that load() started has finished: the page is loaded.
    virtual void didFinishNavigation() {}
    // The navigation failed (the main resource could not be loaded, or the load timed out);
    // `message` says why. No didFinishNavigation follows for it.
    virtual void didFailNavigation(const std::string& message) {}
    // Allow (true) or cancel (false) a navigation. Requests to open new windows are always
    // refused and never asked about.
    virtual bool shouldAllowNavigation(const WebNavigationAction& action) { return true; }
    // The content process that ran the page ended (it crashed or was killed). The page is gone
    // until something is loaded again.
    virtual void webContentProcessDidTerminate() {}
};

// The outcome of evaluating script: the value as JSON text, or why it failed.
struct WebScriptResult {
    std::optional<std::string> json; // "undefined" results give "null"
    std::string error;               // set when json has no value
};

// A web page rendered off screen by WPE WebKit with its FDO backend. Each view has its own
// engine context: its own scheme handlers and website data kept in memory only, so nothing a
// page stores (cookies, local storage, caches) outlives the view. Pages run in a separate
// content process; frames arrive as shared-memory buffers, paced to at most 60 per second on
// the loop's clock, and the latest one is kept as a bitmap.
//
// The engine's callbacks run on the main loop through a GLib pump (see GlibPump). Main thread
// only; every web view of a process uses the same loop.
class WebView {
public:
    // Throws WebViewError when the engine cannot start.
    [[nodiscard]] static std::shared_ptr<WebView>
    make(MainLoop& loop, WebViewConfiguration configuration, Size size);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate);

    // Starts loading `url` in the main frame, replacing any navigation in progress. When it has
    // neither finished nor failed after `timeoutSeconds` on the loop's clock, the load is stopped
    // and reported as failed.
    void load(const std::string& url, double timeoutSeconds);
    // Like load(), for a page given as text: `baseURL` is its address (its origin, and the base
    // of its relative links).
    void loadHTML(const std::string& html, const std::string& baseURL, double timeoutSeconds);
    // Evaluates `script` in the page's main frame; `completion`, when given, gets the result on
    // the main thread.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const WebScriptResult&)> completion = {});
    // Lets the page call window.webkit.messageHandlers.<name>.postMessage(value); `handler` gets
    // the value as JSON text.
    void addScriptMessageHandler(const std::string& name,
                                 std::function<void(const std::string& json)> handler);

    // The view's size in pixels (rounded, at least 1 x 1).
    Size size() const;
    void setSize(Size size);
    // The latest frame the page drew, premultiplied BGRA; transparent black at the view's size
    // when nothing may be shown yet.
    Bitmap frame() const;
    // Called on the main thread each time frame() has a new picture: a frame arrived while the
    // page may be shown, or the page finished loading over frames it had drawn already.
    void setFrameHandler(std::function<void()> handler);
    // The process running the page, once it has reported itself; none after it ended.
    std::optional<std::int32_t> webProcessIdentifier() const;

    struct Impl;

private:
    explicit WebView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform

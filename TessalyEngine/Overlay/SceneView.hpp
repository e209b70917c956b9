#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Web/WebView.hpp"
#include "TessalyEngine/Scenes/SceneSurface.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly {

namespace platform {
class AnimationContext;
class Layer;
class MainLoop;
class Window;
} // namespace platform

// Hosts a web scene: the "index.html" page of a scene folder, served by SceneFiles and shown in
// an off-screen web view over opaque black. The host talks to the page through its bridge: each
// call is a statement "window.tessaly && window.tessaly.<call>", so a page without a bridge
// ignores it. Calls made before the page has loaded wait, oldest first, and go out in order
// once it has; pointer moves, option values, the pause state and the frame cap each keep only
// their latest waiting call, and at most kMaxWaitingPointerEvents presses, releases and leaves
// wait, so a page that is slow to load never makes the queue grow without bound.
//
// The page may only navigate within the scene scheme. When its content process ends, the page
// loads again and gets the current pause state, options and frame cap before any newer call.
// When it fails to load (no "index.html", no answer within 60 s, or its process ended again
// before the reloaded page loaded) the failure is logged and reported through the load-failure
// handler, and bridge calls are dropped from then on.
//
// The host shows the page by placing `layer()` in its own layer tree, telling the view its frame
// (points, in the host's coordinates) and the window the tree belongs to (setWindow). The layer
// shows nothing until the page has drawn a frame that is not wholly transparent, so whatever lies
// beneath stays on show while the page loads; from then on it is opaque black with the page's
// latest frame over it, taken as frames arrive while the view is in a window and not paused. A
// paused view keeps its last picture (and still takes a first one, so that something is on show).
//
// Held by std::shared_ptr; main thread only.
class SceneView final : public SceneSurface,
                        public platform::WebNavigationDelegate,
                        public std::enable_shared_from_this<SceneView> {
public:
    static constexpr double kLoadTimeout = 60;
    static constexpr std::size_t kMaxWaitingPointerEvents = 32;
    // The name of every view's layer, for finding web scene views in a layer tree.
    static constexpr std::string_view kLayerName = "SceneView";

    // The view, already loading the page. `frame` is in points; the page is laid out at its
    // size. Throws platform::WebViewError when the web engine cannot start.
    [[nodiscard]] static std::shared_ptr<SceneView>
    make(const std::filesystem::path& folder, platform::Rect frame, platform::MainLoop& loop);

    const std::filesystem::path& folder() const { return mFolder; }
    platform::Rect frame() const { return mFrame; }
    // Moves and resizes the view; the page follows the size.
    void setFrame(platform::Rect frame);
    platform::WebView& web() const { return *mWeb; }

    // The layer that shows the page, at the view's frame; its contents stretch to its bounds.
    const std::shared_ptr<platform::Layer>& layer() const { return mLayer; }
    // The window the view is shown in, or none. Frames reach the layer only while it has one.
    std::shared_ptr<platform::Window> window() const { return mWindow.lock(); }
    void setWindow(const std::shared_ptr<platform::Window>& window);
    // The layer shows a frame of the page (one that is not wholly transparent).
    bool hasPicture() const { return mHasPicture; }
    // Called once, when the layer shows its first frame.
    std::function<void()> onFirstPicture;

    // The current page has finished loading.
    bool isLoaded() const { return mLoaded; }
    // The scripts held back until the page has loaded, oldest first.
    std::vector<std::string> waiting() const;
    // Why the page could not be loaded; no value while it loads or has loaded.
    const std::optional<std::string>& loadFailure() const { return mLoadFailure; }
    void setOnLoadFailure(std::function<void(const std::string& message)> handler);

    // What the view shows: the page's latest frame over opaque black.
    platform::Bitmap snapshot() const;

    // SceneSurface. Pointer events of any kind other than "move", "down", "up" and "leave", or
    // at a position that is not finite, are dropped.
    void pointer(const std::string& kind, platform::Point at) override;
    void setOption(const std::string& id, const std::string& value) override;
    bool isPaused() const override { return mPaused; }
    void setPaused(bool paused) override;
    // The page's content process, when it is known.
    std::vector<std::int32_t> processIDs() const override;

    void setMaxFPS(int framesPerSecond);

    // The text as a JSON string literal, quotes included, with "/" written as "\/"; "\"\"" when
    // it is not UTF-8.
    static std::string quoted(std::string_view text);

    // WebNavigationDelegate.
    void didFinishNavigation() override;
    void didFailNavigation(const std::string& message) override;
    // Only navigations within the scene scheme are allowed, in every frame.
    bool shouldAllowNavigation(const platform::WebNavigationAction& action) override;
    void webContentProcessDidTerminate() override;

private:
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    SceneView(MakeKey, const std::filesystem::path& folder, platform::Rect frame);

private:
    // A bridge call waiting for the page. Calls with the same non-empty key replace each other.
    struct Waiting {
        std::string script;
        std::string key;
    };

    void call(const std::string& text, std::string key);
    void hold(Waiting waiting);
    void evaluate(const std::string& script);
    void loadEntry();
    std::vector<Waiting> currentState() const;
    void frameArrived();
    void showLatestFrame();

    std::filesystem::path mFolder;
    platform::Rect mFrame;
    std::shared_ptr<platform::WebView> mWeb;
    std::shared_ptr<platform::AnimationContext> mAnimation;
    std::shared_ptr<platform::Layer> mLayer;
    std::weak_ptr<platform::Window> mWindow;
    bool mHasPicture = false;
    // A frame arrived that the layer has not taken yet.
    bool mFrameWaiting = false;
    bool mLoaded = false;
    // The page is loading again after its content process ended.
    bool mReloading = false;
    bool mPaused = false;
    std::vector<Waiting> mWaiting;
    std::optional<std::string> mLoadFailure;
    std::function<void(const std::string&)> mOnLoadFailure;
    // What the page has been told, to tell a reloaded page again: options in the order first set.
    std::vector<std::pair<std::string, std::string>> mOptions;
    std::optional<int> mMaxFPS;
};

} // namespace tessaly

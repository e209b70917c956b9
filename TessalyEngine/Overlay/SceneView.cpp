/*
 * Shows a scene folder's page by copying the web view's rendered frames into a layer. Scripts for
 * the page go through call(): run at once when the page is loaded, held in mWaiting before that,
 * dropped after a failed load. Frames go from frameArrived() to showLatestFrame(), and wait while
 * there is no window or the view is paused with a picture. If the page's process ends, the
 * options, pause and frame rate kept here are replayed to a freshly loaded page; a second end
 * before that page loads counts as a failure.
 */
#include "TessalyEngine/Overlay/SceneView.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Overlay/SceneFiles.hpp"
#include "TessalyEngine/Scenes/ScenePointerKind.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// The check makes a call do nothing on a page that has not defined window.tessaly; a full script
// reads "window.tessaly && window.tessaly.setPaused(true)".
constexpr std::string_view kBridge = "window.tessaly && window.tessaly.";
constexpr std::string_view kPointerMoveKey = "pointer-move";
constexpr std::string_view kPausedKey = "paused";
constexpr std::string_view kMaxFPSKey = "max-fps";

const platform::Log& sceneLog() {
    static const platform::Log log("tessaly", "web-scene");
    return log;
}

// Halves away from zero, as decimal integer text. Kept within a range any screen fits in, so
// the conversion is always defined.
std::string roundedCoordinate(double value) {
    return std::to_string(std::llround(std::clamp(value, -1e9, 1e9)));
}

// The prefix keeps an option with the id "paused" apart from kPausedKey: its key is
// "option:paused".
std::string optionKey(const std::string& id) {
    return "option:" + id;
}

bool isTransparent(const platform::Bitmap& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        const auto row = frame.row(y);
        // Alpha is the fourth byte of each four-byte pixel, so the indexes run 3, 7, 11.
        for (std::size_t x = 3; x < row.size(); x += 4)
            if (row[x] != 0) return false;
    }
    return true;
}

} // namespace

std::shared_ptr<SceneView> SceneView::make(const std::filesystem::path& folder,
                                           platform::Rect frame, platform::MainLoop& loop) {
    auto view = std::make_shared<SceneView>(MakeKey{}, folder, frame);
    auto files = std::make_shared<SceneFiles>(folder);
    view->mFolder = files->folder();
    view->mAnimation = std::make_shared<platform::AnimationContext>(loop);
    auto& layer = view->mLayer = platform::Layer::make(view->mAnimation);
    layer->setName(std::string(kLayerName));
    layer->setOpaque(false);
    layer->setAnimatesByDefault(false);
    layer->setContentsGravity(platform::ContentsGravity::resize);
    layer->setFrame(frame);
    view->mWeb =
        platform::WebView::make(loop,
                                {.schemeHandlers = {{std::string(SceneFiles::scheme), files}},
                                 .suppressesIncrementalRendering = true,
                                 .drawsBackground = false},
                                {frame.width, frame.height});
    // weak_from_this() works only once the shared_ptr exists, so this wiring is here and not in
    // the constructor; it must precede loadEntry(), or the load's outcome could be missed.
    view->mWeb->setNavigationDelegate(view->weak_from_this());
    view->mWeb->setFrameHandler([weak = view->weak_from_this()] {
        if (auto self = weak.lock()) self->frameArrived();
    });
    view->loadEntry();
    return view;
}

SceneView::SceneView(MakeKey, const std::filesystem::path& folder, platform::Rect frame)
    : mFolder(folder), mFrame(frame) {}

void SceneView::setFrame(platform::Rect frame) {
    mFrame = frame;
    mLayer->setFrame(frame);
    mWeb->setSize({frame.width, frame.height});
}

void SceneView::setWindow(const std::shared_ptr<platform::Window>& window) {
    mWindow = window;
    if (window && mFrameWaiting && (!mPaused || !mHasPicture)) showLatestFrame();
}

void SceneView::frameArrived() {
    // A frame announced before the page's process ended belongs to a page that is gone.
    if (!mLoaded) return;
    // Only a flag is kept: the picture is fetched in showLatestFrame(), so several frames
    // announced while waiting end in one update with the latest.
    mFrameWaiting = true;
    if (!window() || (mPaused && mHasPicture)) return;
    showLatestFrame();
}

void SceneView::showLatestFrame() {
    mFrameWaiting = false;
    auto frame = mWeb->frame();
    // A page's first frames can come before it has painted anything; the layer waits for one
    // that shows something, so that what lies beneath stays on show meanwhile.
    if (!mHasPicture && isTransparent(frame)) return;
    mLayer->setContents(std::move(frame));
    // A reload leaves mHasPicture set, so the old picture stays until the new page announces a
    // frame.
    if (mHasPicture) return;
    // From the first frame on the view is opaque: transparent parts of the page show black.
    mHasPicture = true;
    mLayer->setBackgroundColor(platform::Color::black());
    mLayer->setOpaque(true);
    if (onFirstPicture) {
        // self keeps the view alive if the callback drops its last owner, and the copy keeps the
        // callback alive if it replaces onFirstPicture while running.
        auto self = shared_from_this();
        auto callback = onFirstPicture;
        callback();
    }
}

std::vector<std::string> SceneView::waiting() const {
    std::vector<std::string> scripts;
    scripts.reserve(mWaiting.size());
    for (const auto& item : mWaiting)
        scripts.push_back(item.script);
    return scripts;
}

void SceneView::setOnLoadFailure(std::function<void(const std::string& message)> handler) {
    mOnLoadFailure = std::move(handler);
}

// Reads the web view and not the layer, so while the view is paused or has no window the result
// can be newer than what is shown.
platform::Bitmap SceneView::snapshot() const {
    // Premultiplied pixels over black keep their colour; only the alpha becomes opaque.
    auto picture = mWeb->frame();
    for (int y = 0; y < picture.height(); ++y) {
        auto row = picture.row(y);
        for (int x = 0; x < picture.width(); ++x)
            row[static_cast<std::size_t>(x) * 4 + 3] = 255;
    }
    return picture;
}

void SceneView::pointer(const std::string& kind, platform::Point at) {
    // Only the four known kinds reach the page's script, and never as the caller's raw text.
    const auto known = scenePointerKindFromRawValue(kind);
    if (!known || !std::isfinite(at.x) || !std::isfinite(at.y)) return;
    // A move at (12.5, 7.2) becomes pointer('move', 13, 7).
    const auto text = "pointer('" + std::string(rawValue(*known)) + "', " +
                      roundedCoordinate(at.x) + ", " + roundedCoordinate(at.y) + ")";
    // Moves share one key, so only the latest waits; presses, releases and leaves have none and
    // wait one by one.
    call(text, *known == ScenePointerKind::move ? std::string(kPointerMoveKey) : std::string());
}

void SceneView::setOption(const std::string& id, const std::string& value) {
    // Kept also when the page is loaded, because a reload replays it. A known id keeps its place,
    // so options are replayed in the order they were first set.
    const auto known = std::find_if(mOptions.begin(), mOptions.end(),
                                    [&](const auto& option) { return option.first == id; });
    if (known != mOptions.end())
        known->second = value;
    else
        mOptions.emplace_back(id, value);
    call("setOption(" + quoted(id) + ", " + quoted(value) + ")", optionKey(id));
}

void SceneView::setPaused(bool paused) {
    if (paused == mPaused) return;
    mPaused = paused;
    call(paused ? "setPaused(true)" : "setPaused(false)", std::string(kPausedKey));
    if (!paused && mFrameWaiting && window()) showLatestFrame();
}

std::vector<std::int32_t> SceneView::processIDs() const {
    std::vector<std::int32_t> identifiers;
    if (auto web = mWeb->webProcessIdentifier(); web && *web > 0) identifiers.push_back(*web);
    return identifiers;
}

void SceneView::setMaxFPS(int framesPerSecond) {
    mMaxFPS = framesPerSecond;
    call("setMaxFPS(" + std::to_string(framesPerSecond) + ")", std::string(kMaxFPSKey));
}

std::string SceneView::quoted(std::string_view text) {
    std::string literal;
    try {
        // Encoding a one-element array and cutting its brackets gives the bare literal: a/b is
        // encoded as ["a/b"], cut to "a/b" and, after the loop below, becomes "a\/b", which a
        // script reads as the same text.
        const auto array = platform::Json::encode(nlohmann::json::array({std::string(text)}));
        literal = array.substr(1, array.size() - 2);
    } catch (const platform::JsonEncodingError&) {
        // Text that cannot be encoded becomes an empty literal, so the script around it still
        // parses.
        return "\"\"";
    }
    std::string escaped;
    escaped.reserve(literal.size());
    for (char c : literal) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void SceneView::didFinishNavigation() {
    mLoaded = true;
    mReloading = false;
    auto ready = std::exchange(mWaiting, {});
    for (const auto& item : ready)
        evaluate(item.script);
}

void SceneView::didFailNavigation(const std::string& message) {
    mLoaded = false;
    mWaiting.clear();
    // From here on call() drops scripts, also those the handler below may cause, until loadEntry()
    // clears this.
    mLoadFailure = message;
    sceneLog().error("tessaly: the web scene in " + mFolder.string() +
                     " could not be loaded: " + message);
    if (mOnLoadFailure) {
        auto self = shared_from_this();
        mOnLoadFailure(message);
    }
}

bool SceneView::shouldAllowNavigation(const platform::WebNavigationAction& action) {
    const auto colon = action.url.find(':');
    return colon != std::string::npos &&
           std::string_view(action.url).substr(0, colon) == SceneFiles::scheme;
}

void SceneView::webContentProcessDidTerminate() {
    mLoaded = false;
    // A page whose process ends again before it could load would reload for ever.
    if (mReloading)
        return didFailNavigation("the page's content process ended again before the page loaded");
    mReloading = true;
    // The new page knows nothing: it hears the current state first, then what waited already.
    auto pending = std::exchange(mWaiting, currentState());
    // A waiting script replaces the copy currentState() just added under the same key, so the new
    // page hears each option once.
    for (auto& item : pending)
        hold(std::move(item));
    loadEntry();
}

void SceneView::call(const std::string& text, std::string key) {
    const auto script = std::string(kBridge) + text;
    if (mLoaded) return evaluate(script);
    if (mLoadFailure) return; // no page will ever take it
    hold({script, std::move(key)});
}

void SceneView::hold(Waiting waiting) {
    if (!waiting.key.empty()) {
        // Erased and appended, not updated in place: with a move, a press and another move held,
        // the press goes out before the latest move.
        std::erase_if(mWaiting, [&](const Waiting& item) { return item.key == waiting.key; });
        mWaiting.push_back(std::move(waiting));
        return;
    }
    mWaiting.push_back(std::move(waiting));
    const auto unkeyed = std::count_if(mWaiting.begin(), mWaiting.end(),
                                       [](const Waiting& item) { return item.key.empty(); });
    // The limit counts unkeyed scripts only, and the oldest of them goes; one is added at a time,
    // so erasing one is enough. Options, pause and frame rate have keys and are not pushed out by
    // it.
    if (static_cast<std::size_t>(unkeyed) > kMaxWaitingPointerEvents)
        mWaiting.erase(std::find_if(mWaiting.begin(), mWaiting.end(),
                                    [](const Waiting& item) { return item.key.empty(); }));
}

void SceneView::evaluate(const std::string& script) {
    // The page's answer and its errors are its own business.
    mWeb->evaluateJavaScript(script);
}

void SceneView::loadEntry() {
    mLoadFailure.reset();
    mWeb->load(std::string(SceneFiles::entry), kLoadTimeout);
}

std::vector<SceneView::Waiting> SceneView::currentState() const {
    std::vector<Waiting> state;
    if (mPaused)
        state.push_back({std::string(kBridge) + "setPaused(true)", std::string(kPausedKey)});
    for (const auto& [id, value] : mOptions)
        state.push_back(
            {std::string(kBridge) + "setOption(" + quoted(id) + ", " + quoted(value) + ")",
             optionKey(id)});
    if (mMaxFPS)
        state.push_back({std::string(kBridge) + "setMaxFPS(" + std::to_string(*mMaxFPS) + ")",
                         std::string(kMaxFPSKey)});
    return state;
}

} // namespace tessaly

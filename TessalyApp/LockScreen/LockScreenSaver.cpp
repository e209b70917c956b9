#include "TessalyApp/LockScreen/LockScreenSaver.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/SampledPictures.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/X11/X11ForeignWindow.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/PictureThumbnail.hpp"
#include "TessalyApp/LockScreen/LockScreenMediaSession.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/LockScreen/LockScreenView.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace tessaly::LockScreenSaver {

namespace {

using namespace platform;

const Log& log() {
    static const Log instance("quaystone.tessaly", "lock-screen-saver");
    return instance;
}

// Frames per second while something moves (a card fading in, the cover opening); otherwise a
// frame is drawn only when the view changes (the clock's minute, the elapsed time's second).
constexpr double kAnimationRate = 30;
// How often the window's events are looked at, and how often the running tessaly's record of the
// lock-screen picture.
constexpr double kPollInterval = 0.1;
constexpr int kRecordEveryPolls = 20;

// The picture behind the cards: what the running tessaly gives the lock screen (its exchange
// record), else the selected wallpaper's still.
std::optional<std::filesystem::path> wallpaperFile(MainLoop& loop) {
    const auto folder = LockScreenExchange::folder();
    if (const auto url = LockScreenExchange::pictureURL(LockScreenExchange::read(folder), folder)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*url, error)) return url;
    }
    const auto library = WallpaperLibrary::makeBundled(FilePresence::make(loop));
    const auto wallpaper = WallpaperSettings::makeStandard(loop, *library);
    if (!wallpaper->isOn()) return std::nullopt;
    if (const auto selected = wallpaper->selected()) return selected->source.stillURL();
    return std::nullopt;
}

class Saver {
public:
    Saver(MainLoop& loop, LockScreenSettings& settings, std::shared_ptr<IsolatedDecoder> pictureDecoder,
          std::unique_ptr<X11ForeignWindow> window)
        : mLoop(loop), mPictureDecoder(std::move(pictureDecoder)), mWindow(std::move(window)) {
        const auto choices = settings.choices();
        mModel = std::make_shared<LockScreenModel>();
        mModel->showsPlayer = choices.player;
        mModel->showsLyrics = choices.player && choices.lyrics;
        mModel->appearance = choices.appearance;
        mModel->setOpensCover(choices.player && choices.fullScreenCover);
        mModel->showsCover = choices.player && choices.fullScreenCover;
        // The clock, without the "Enter Password" pill: the locker asks for the password itself.
        mModel->showsWallpaperChrome = true;
        mModel->showsPill = false;
        mMedia = LockScreenMediaSession::make(settings.defaults(), loop, mPictureDecoder);
        if (choices.player) mMedia->start(choices.lyrics);
        mWallpaperFile = wallpaperFile(loop);
        mRecord = LockScreenExchange::read(LockScreenExchange::folder());
        Environment environment;
        environment.appearance = ColorScheme::dark;
        mHost = std::make_unique<ViewHost>(EmptyView(), environment, loop);
        mHost->setSampledPictures(&mSamples);
        mHost->setNeedsDisplayHandler([this] { scheduleFrame(0); });
        resize();
    }
    ~Saver() { mMedia->stop(); }

    void poll() {
        if (mWindow->poll()) resize();
        if (mWindow->isGone()) mLoop.stop();
        // The running tessaly changed the lock screen's picture (another wallpaper chosen).
        if (++mPolls % kRecordEveryPolls != 0) return;
        auto record = LockScreenExchange::read(LockScreenExchange::folder());
        if (record == mRecord) return;
        mRecord = std::move(record);
        mWallpaperFile = wallpaperFile(mLoop);
        resize();
    }

private:
    void resize() {
        const int w = std::max(1, mWindow->width()), h = std::max(1, mWindow->height());
        mFrame = Bitmap(w, h);
        // The wallpaper scaled once to fill the window: each frame then only copies it.
        std::shared_ptr<const Bitmap> picture;
        if (mWallpaperFile) picture = pictureThumbnail(*mPictureDecoder, *mWallpaperFile, std::max(w, h));
        const Size size{double(w), double(h)};
        AnyView back = picture ? AnyView(Image(picture).resizable().scaledToFill())
                               : AnyView(Rectangle().fill(Color::fromRgba8({27, 42, 58, 255})));
        if (picture) {
            const auto filled = renderImage(back.frame({.width = size.width, .height = size.height}).clipped(),
                                            {.size = size});
            back = AnyView(Image(std::make_shared<const Bitmap>(filled)));
        }
        mHost->setRoot(ZStack(Align::topLeading(),
                              {back.frame({.width = size.width, .height = size.height}),
                               AnyView(LockScreenView{.model = mModel,
                                                      .playing = mMedia->playing(),
                                                      .lyrics = mMedia->lyrics(),
                                                      .size = size,
                                                      .surface = LockScreenSurface::flat})})
                           .frame({.width = size.width, .height = size.height})
                           .clipped());
        mHost->setSize(size);
        mWhole = true;
        scheduleFrame(0);
    }

    void scheduleFrame(double delay) {
        if (mScheduled) return;
        mScheduled = true;
        mLoop.after(delay, [this] {
            mScheduled = false;
            draw();
        });
    }

    void draw() {
        if (mWindow->isGone()) return;
        if (mWhole || mHost->needsDisplay()) {
            mHost->displayList(); // brings the tree up to date and finds what changed
            std::optional<Rect> area;
            if (mWhole) area = Rect{0, 0, double(mFrame.width()), double(mFrame.height())};
            else area = mHost->lastDamage();
            mWhole = false;
            if (area) {
                // The whole view, clipped to what changed: blurred shadows and scrims reaching
                // into the area are drawn whole there (the wallpaper is opaque, so no clearing).
                const int x = std::max(0, int(std::floor(area->x))), y = std::max(0, int(std::floor(area->y)));
                const int right = std::min(mFrame.width(), int(std::ceil(area->maxX())));
                const int bottom = std::min(mFrame.height(), int(std::ceil(area->maxY())));
                if (right > x && bottom > y) {
                    Canvas canvas(mFrame);
                    canvas.clipToRect({double(x), double(y), double(right - x), double(bottom - y)});
                    mHost->draw(canvas);
                    mWindow->put(mFrame, {{x, y, right - x, bottom - y}});
                }
            }
        }
        // Also when an animation ended while this frame was drawn: it owes its last frame.
        if (mHost->needsDisplay()) scheduleFrame(1.0 / kAnimationRate);
    }

    MainLoop& mLoop;
    std::shared_ptr<IsolatedDecoder> mPictureDecoder;
    std::unique_ptr<X11ForeignWindow> mWindow;
    std::shared_ptr<LockScreenModel> mModel;
    std::shared_ptr<LockScreenMediaSession> mMedia;
    std::optional<std::filesystem::path> mWallpaperFile;
    std::optional<LockScreenExchange::Current> mRecord;
    int mPolls = 0;
    SampledPictures mSamples;
    std::unique_ptr<ViewHost> mHost;
    Bitmap mFrame;
    bool mWhole = true;
    bool mScheduled = false;
};

} // namespace

std::optional<unsigned long> parseWindowID(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 16) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        if (value > (0xffffffffUL - unsigned(digit)) / unsigned(base)) return std::nullopt; // X IDs are 32-bit
        value = value * unsigned(base) + unsigned(digit);
    }
    if (value == 0) return std::nullopt;
    return value;
}

std::optional<Request> request(const std::vector<std::string>& arguments, const char* environmentWindow) {
    if (std::ranges::find(arguments, kFlag) == arguments.end()) return std::nullopt;
    Request result;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] != "-window-id" && arguments[index] != "--window-id") continue;
        if (index + 1 >= arguments.size()) {
            result.problem = "a window ID must follow " + arguments[index];
            return result;
        }
        result.window = parseWindowID(arguments[index + 1]);
        if (!result.window) result.problem = "'" + arguments[index + 1] + "' is not a window ID";
        return result;
    }
    if (environmentWindow && *environmentWindow) {
        result.window = parseWindowID(environmentWindow);
        if (!result.window)
            result.problem = "XSCREENSAVER_WINDOW '" + std::string(environmentWindow) + "' is not a window ID";
    }
    return result;
}

int run(const Request& request, MainLoop& loop, LockScreenSettings& settings,
        std::shared_ptr<IsolatedDecoder> pictureDecoder) {
    if (!request.window) {
        log().error("no window to draw into: give -window-id ID or set XSCREENSAVER_WINDOW");
        return 1;
    }
    auto window = X11ForeignWindow::open(*request.window);
    if (!window) {
        log().error("cannot draw into window " + std::to_string(*request.window) +
                    " (no display, no such window or not a true-colour one)");
        return 1;
    }
    // SIGTERM (the locker ending its saver) and SIGINT end the loop; the media helper is stopped.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The thread is never joined: it reaches the loop through a handle, so a signal that comes
    // after the loop has ended is dropped.
    std::thread([signals, handle = loop.handle(), &loop]() mutable {
        int received = 0;
        sigwait(&signals, &received);
        handle.async([&loop] { loop.stop(); });
    }).detach();
    {
        Saver saver(loop, settings, std::move(pictureDecoder), std::move(window));
        auto timer = loop.scheduleTimer(kPollInterval, true, [&saver](Timer&) { saver.poll(); }, kPollInterval / 4);
        loop.run();
        timer->invalidate();
    }
    return 0;
}

} // namespace tessaly::LockScreenSaver

// Random journeys through tessaly: a seeded walker (RandomWalker.hpp) drives the built program on
// Xvfb with Openbox and xcompmgr through real input only, and checks after every step that the
// settings window answers, the process rests when nothing moves, nothing crashed, the settings
// file parses and the desktop weather falls whenever the settings window is away.
//
// CI runs a few short seeds (ctest -L walk). A longer run:
//   TESSALY_WALK_SEEDS=100 TESSALY_WALK_MINUTES=30 scripts/random-journeys
// walks seed after seed from the first one given until the minutes are up. TESSALY_WALK_STEPS
// sets the steps per seed; TESSALY_WALK_ALL_STEPS=1 takes in the steps of known faults.
#include "tests/X11Desktop/RandomWalker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace tessaly::testing::walk {

// ---- Where things are -----------------------------------------------------------------------

// A point of the settings window (1128 x 820), in window pixels.
struct Spot {
    int x = 0, y = 0;
};

// What a step can touch on a page: controls to click (switches, segmented keys, menus, buttons
// that change a setting), to drag (dials, sliders), and text fields.
struct Page {
    std::vector<Spot> clicks;
    std::vector<Spot> drags;
    std::vector<Spot> fields;
};

// The pages, by section (index 0 is Now). Only controls that keep the walk inside tessaly: no
// links to a browser, no uninstall, no quit.
const Page& pageOf(int section) {
    static const std::vector<Page> pages = {
        // Now: the edit toggle, the Sound switch, the appearance key; the sidebar card's
        // wallpaper switch and its follow and lock-screen keys.
        {.clicks = {{1049, 106}, {857, 577}, {1058, 33}, {220, 608}, {113, 641}, {178, 641}, {126, 673}}},
        // Weather: the Presets tab, the kind cards, the segmented keys of rain type, drop size,
        // windows and lightning, glass drops; the four dials and the sample window.
        {.clicks = {{489, 36}, {338, 432}, {424, 432}, {338, 502}, {424, 502}, {335, 643}, {405, 643}, {475, 643},
                    {545, 643}, {644, 643}, {706, 643}, {768, 643}, {869, 643}, {931, 643}, {1005, 643}, {1055, 643},
                    {331, 756}, {393, 756}, {455, 756}, {517, 756}, {669, 745}},
         .drags = {{532, 440}, {618, 440}, {704, 440}, {790, 440}, {520, 140}}},
        // Sky: the live sky switch, Play and Now; the day's strip.
        {.clicks = {{321, 486}, {880, 468}, {973, 468}}, .drags = {{721, 656}, {500, 656}}},
        // Wallpaper: the tabs, the collection chips, the Light and Weather menus, refresh; search.
        {.clicks = {{339, 36}, {489, 36}, {639, 36}, {330, 172}, {419, 172}, {530, 172}, {652, 172}, {759, 172},
                    {874, 128}, {984, 128}, {1064, 128}},
         .fields = {{450, 128}}},
        // Lock Screen: the music player's switch, the wallpaper on the lock screen.
        {.clicks = {{1058, 412}, {1058, 733}}},
        // Sound: the ambient and thunder cards; the four volume dials; the link and name fields.
        {.clicks = {{338, 140}, {424, 140}}, .drags = {{615, 148}, {748, 148}, {882, 148}, {1015, 148}},
         .fields = {{540, 325}, {892, 325}}},
        // General: open at login, the performance mode keys, the two pauses.
        {.clicks = {{1058, 98}, {879, 595}, {963, 595}, {1041, 595}, {1058, 662}, {1058, 722}}},
        // Info.
        {},
    };
    return pages.at(std::size_t(std::clamp(section, 1, 8) - 1));
}

// The Now page: its Wallpaper and Weather switch cards.
constexpr Spot kWallpaperSwitch{446, 577};
constexpr Spot kWeatherSwitch{651, 577};
// The Wallpaper page: its tabs, the interactive scenes' first tiles (a click opens the
// customiser), the search field and the first tile of the gallery.
constexpr Spot kPicturesTab{339, 36};
constexpr Spot kInteractiveTab{489, 36};
constexpr Spot kSceneTiles[] = {{426, 220}, {689, 220}, {953, 220}, {426, 436}, {689, 436}, {953, 436}};
constexpr Spot kSearchField{450, 128};
constexpr Spot kFirstTile{374, 277};
// The customiser's controls: style cards, segmented keys, the slider, Shuffle and Reset, and
// the scene itself (dragged as the pointer plays with it).
constexpr Spot kCustomiserClicks[] = {{892, 170}, {1022, 170}, {892, 220}, {1022, 220}, {892, 270}, {865, 490},
                                      {927, 490}, {989, 490}, {1050, 490}, {875, 614}, {958, 614}, {1040, 614},
                                      {896, 716}, {1020, 716}, {880, 769}, {1056, 769}};
constexpr Spot kCustomiserDrags[] = {{938, 552}, {400, 400}, {600, 300}};
// The window's own close button, from its top-right corner.
constexpr Spot kCloseButton{25, 28};

// Whether a settings-window picture shows the scene customiser: its panel's "Apply Wallpaper"
// button, a wide bar of the accent colour at the panel's top (looked at above its label), where
// no page has one.
bool customiserShown(const Bitmap& picture) {
    constexpr int y = 84;
    if (picture.height() <= y || picture.width() < 1080) return false;
    int red = 0;
    for (int x = 840; x < 1070; ++x) red += isAccentRed(picture.pixel(x, y));
    return red >= 200;
}

// ---- Starting -------------------------------------------------------------------------------

bool RandomWalk::start(std::string& failure) {
    for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon"})
        if (!onPath(program)) {
            failure = std::string(program) + " is not installed (scripts/setup installs it)";
            return false;
        }
    mX = std::make_unique<XvfbSession>(XvfbSession::Options{.width = kScreenWidth, .height = kScreenHeight,
                                                            .compositor = true, .sessionBus = true,
                                                            .windowManager = "openbox"});
    if (!mX->isRunning()) {
        failure = "no X server: " + mX->failure();
        return false;
    }
    // tessaly's windows come and go between the walker's look-ups of them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    mScreen = std::make_unique<TestConnection>(mX->display());
    mInput = std::make_unique<XTestInput>(mScreen->get());
    mGallery = std::make_unique<LoopbackGallery>();

    mEnvironment = inheritedEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DESKTOP_STARTUP_ID", "SESSION_MANAGER"})
        mEnvironment.erase(name);
    mEnvironment["DISPLAY"] = mX->display();
    mEnvironment["DBUS_SESSION_BUS_ADDRESS"] = mX->busAddress();
    mEnvironment["HOME"] = mHome.path().string();
    mEnvironment["XDG_CONFIG_HOME"] = (mHome / "config").string();
    mEnvironment["XDG_DATA_HOME"] = (mHome / "data").string();
    mEnvironment["XDG_CACHE_HOME"] = (mHome / "cache").string();
    mEnvironment["TESSALY_X11_PRESENT"] = "shm";
    // A settled user: the tour seen, nothing falling or playing, the gallery on the loopback.
    std::filesystem::create_directories(mHome / "config/tessaly");
    std::ofstream(mHome / "config/tessaly/tessaly.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
           "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
           "<key>sound.ambientOn</key><false/>"
           "<key>wallpaper.remoteBaseURL</key><string>"
        << mGallery->base() << "</string></dict></plist>\n";

    mApp = launch({"--settings"});
    if (!waitFor([&] { return bool(settingsWindow()); }, 30)) {
        failure = "the settings window did not show; tessaly said:\n" + log();
        return false;
    }
    return true;
}

std::shared_ptr<Process> RandomWalk::launch(std::vector<std::string> arguments) {
    auto app = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                          .arguments = std::move(arguments),
                                          .environment = mEnvironment,
                                          .standardOutput = ProcessStream::null,
                                          .standardError = ProcessStream::pipe,
                                          .onErrorLine = [this](std::string line) {
                                              std::lock_guard lock(mLogMutex);
                                              mLog += line + "\n";
                                          }}));
    mApps.push_back(app);
    return app;
}

std::optional<ClientWindow> RandomWalk::focusedSettings() {
    const auto window = settingsWindow();
    if (!window || !activateAndWait(display(), window->id, 5)) return std::nullopt;
    return window;
}

bool RandomWalk::showSection(const ClientWindow& window, int section, double seconds) {
    key(XK_0 + section, {XK_Control_L});
    const bool shown = waitFor([&] { return chosenRow(windowPicture(display(), window.id)) == section; }, seconds);
    if (shown) mSection = section;
    return shown;
}

int RandomWalk::randomSection() {
    for (;;) {
        const int section = between(1, 8);
        if (section != kInfo || allowed("info")) return section;
    }
}

// ---- The steps ------------------------------------------------------------------------------

std::vector<RandomWalk::Step> RandomWalk::steps() {
    std::vector<Step> all;
    const auto settings = settingsWindow();
    if (!settings) {
        // The settings window is away (closed or minimised): bring it back as a user does, open
        // the tour, or let time pass.
        all.push_back({"reopen by a second launch", [this] {
                           const auto second = launch({"--settings"});
                           waitForEnd(*second, 15);
                           waitFor([&] { return bool(settingsWindow()); }, 10);
                       }});
        all.push_back({"the tour by a second launch, closed by Ctrl+W", [this] {
                           const auto second = launch({"--tour"});
                           waitForEnd(*second, 15);
                           std::optional<ClientWindow> tour;
                           if (!waitFor([&] { return bool(tour = tourWindow()); }, 10)) {
                               mBroken = "a second launch with --tour showed no tour";
                               return;
                           }
                           activateAndWait(display(), tour->id, 5);
                           key(XK_w, {XK_Control_L});
                           if (!waitFor([&] { return !tourWindow(); }, 5)) mBroken = "the tour did not close on Ctrl+W";
                       }});
        all.push_back({"wait", [this] { pause(2); }});
    } else {
        const ClientWindow window = *settings;
        const auto at = [window](Spot spot) { return std::pair{window.x + spot.x, window.y + spot.y}; };
        const int section = randomSection();
        all.push_back({std::string("section ") + kSectionNames[section - 1] + " by click", [this, at, section] {
                           const auto [x, y] = at({kRowX, kRowsY[section - 1]});
                           click(x, y);
                           mSection = section;
                           pause(0.5);
                       }});
        all.push_back({std::string("section ") + kSectionNames[section - 1] + " by Ctrl+digit", [this, section] {
                           if (const auto window = focusedSettings()) showSection(*window, section, 3);
                       }});
        const Page& page = pageOf(chosenRow(windowPicture(display(), window.id)));
        if (!page.clicks.empty()) {
            const Spot spot = page.clicks[std::size_t(between(0, int(page.clicks.size()) - 1))];
            all.push_back({"click (" + std::to_string(spot.x) + "," + std::to_string(spot.y) + ")", [this, at, spot] {
                               const auto [x, y] = at(spot);
                               click(x, y);
                               pause(0.4);
                           }});
        }
        if (!page.drags.empty()) {
            const Spot spot = page.drags[std::size_t(between(0, int(page.drags.size()) - 1))];
            const int dx = between(-120, 120), dy = between(-60, 60);
            all.push_back({"drag (" + std::to_string(spot.x) + "," + std::to_string(spot.y) + ") by (" +
                               std::to_string(dx) + "," + std::to_string(dy) + ")",
                           [this, at, spot, dx, dy] {
                               const auto [x, y] = at(spot);
                               drag(x, y, dx, dy);
                               pause(0.3);
                           }});
            all.push_back({"double-click (" + std::to_string(spot.x) + "," + std::to_string(spot.y) + ")",
                           [this, at, spot] {
                               const auto [x, y] = at(spot);
                               doubleClick(x, y);
                               pause(0.3);
                           }});
        }
        if (!page.fields.empty()) {
            const Spot spot = page.fields[std::size_t(between(0, int(page.fields.size()) - 1))];
            static const std::vector<std::string> texts = {"rain", "Ab?!", "https://example.invalid/x", "  ", "12345"};
            const std::string text = texts[std::size_t(between(0, int(texts.size()) - 1))];
            const KeySym ending = std::vector<KeySym>{XK_Return, XK_Escape, XK_Tab}[std::size_t(between(0, 2))];
            all.push_back({"type \"" + text + "\" into (" + std::to_string(spot.x) + "," + std::to_string(spot.y) +
                               ") and " + XKeysymToString(ending),
                           [this, at, spot, text, ending] {
                               const auto [x, y] = at(spot);
                               click(x, y);
                               pause(0.3);
                               mInput->type(text);
                               key(ending);
                               pause(0.3);
                           }});
        }
        // The Now page's hero and switches: starting and stopping scenes and the weather.
        all.push_back({"Now: toggle the weather", [this, at] {
                           if (const auto window = focusedSettings(); window && showSection(*window, 1, 3)) {
                               const auto [x, y] = at(kWeatherSwitch);
                               click(x, y);
                               pause(0.5);
                           }
                       }});
        all.push_back({"Now: toggle the wallpaper", [this, at] {
                           if (const auto window = focusedSettings(); window && showSection(*window, 1, 3)) {
                               const auto [x, y] = at(kWallpaperSwitch);
                               click(x, y);
                               pause(0.5);
                           }
                       }});
        all.push_back({"Now: shuffle by Ctrl+R", [this] {
                           if (const auto window = focusedSettings(); window && showSection(*window, 1, 3)) {
                               key(XK_r, {XK_Control_L});
                               pause(1.0);
                           }
                       }});
        const bool byEscape = chance(0.5);
        all.push_back({std::string("Now: full-screen preview by Ctrl+Alt+F, closed by ") + (byEscape ? "Escape" : "Ctrl+W"),
                       [this, byEscape] {
                           const auto window = focusedSettings();
                           if (!window || !showSection(*window, 1, 3)) return;
                           key(XK_f, {XK_Control_L, XK_Alt_L});
                           std::optional<ClientWindow> preview;
                           if (!waitFor([&] { return bool(preview = fullScreenWindow(display(), pid())); }, 10)) {
                               mBroken = "Ctrl+Alt+F showed no full-screen preview";
                               return;
                           }
                           pause(1.0);
                           activateAndWait(display(), preview->id, 5);
                           if (byEscape) key(XK_Escape);
                           else key(XK_w, {XK_Control_L});
                           if (!waitFor([&] { return !fullScreenWindow(display(), pid()); }, 5))
                               mBroken = "the full-screen preview did not close";
                       }});
        const bool apply = chance(0.5);
        const Spot tile = kSceneTiles[between(0, int(std::size(kSceneTiles)) - 1)];
        std::vector<std::pair<bool, Spot>> touches;
        for (int i = between(0, 3); i > 0; --i) {
            if (chance(0.7)) touches.push_back({false, kCustomiserClicks[between(0, int(std::size(kCustomiserClicks)) - 1)]});
            else touches.push_back({true, kCustomiserDrags[between(0, int(std::size(kCustomiserDrags)) - 1)]});
        }
        std::string touched;
        for (const auto& [isDrag, spot] : touches)
            touched += std::string(isDrag ? ", drag (" : ", click (") + std::to_string(spot.x) + "," + std::to_string(spot.y) + ")";
        all.push_back({"Wallpaper: the customiser of the scene at (" + std::to_string(tile.x) + "," + std::to_string(tile.y) +
                           ")" + touched + ", then " + (apply ? "Return" : "Escape"),
                       [this, at, apply, tile, touches] {
                           const auto window = focusedSettings();
                           if (!window || !showSection(*window, 4, 3)) return;
                           click(at(kInteractiveTab).first, at(kInteractiveTab).second);
                           pause(0.8);
                           click(at(tile).first, at(tile).second);
                           pause(1.5);
                           for (const auto& [isDrag, spot] : touches) {
                               if (isDrag) drag(at(spot).first, at(spot).second, 60, 20);
                               else click(at(spot).first, at(spot).second);
                               pause(0.4);
                           }
                           key(apply ? XK_Return : XK_Escape);
                           pause(1.0);
                       }});
        all.push_back({"Wallpaper: search the loopback gallery for \"Walk\" and pick its first wallpaper", [this, at] {
                           const auto window = focusedSettings();
                           if (!window || !showSection(*window, 4, 3)) return;
                           click(at(kPicturesTab).first, at(kPicturesTab).second);
                           pause(0.8);
                           click(at(kSearchField).first, at(kSearchField).second);
                           pause(0.3);
                           key(XK_a, {XK_Control_L});
                           mInput->type("Walk");
                           pause(1.0);
                           click(at(kFirstTile).first, at(kFirstTile).second);
                           pause(2.0);
                       }});
        const int nexts = between(0, 6);
        all.push_back({"the tour by a second launch, Return " + std::to_string(nexts) + " times, Ctrl+W", [this, nexts] {
                           const auto second = launch({"--tour"});
                           waitForEnd(*second, 15);
                           std::optional<ClientWindow> tour;
                           if (!waitFor([&] { return bool(tour = tourWindow()); }, 10)) {
                               mBroken = "a second launch with --tour showed no tour";
                               return;
                           }
                           activateAndWait(display(), tour->id, 5);
                           for (int i = 0; i < nexts && tourWindow(); ++i) {
                               key(XK_Return);
                               pause(0.4);
                           }
                           if ((tour = tourWindow())) {
                               activateAndWait(display(), tour->id, 5);
                               key(XK_w, {XK_Control_L});
                           }
                           if (!waitFor([&] { return !tourWindow(); }, 5)) mBroken = "the tour did not close on Ctrl+W";
                       }});
        const int route = between(0, allowed("wm-close") ? 3 : 1);
        static const char* routes[] = {"Ctrl+W", "its close button", "Alt+F4", "the window manager's close"};
        all.push_back({std::string("close the settings window by ") + routes[route], [this, route, window] {
                           const auto focused = focusedSettings();
                           if (!focused) return;
                           switch (route) {
                           case 0: key(XK_w, {XK_Control_L}); break;
                           case 1: click(window.x + window.width - kCloseButton.x, window.y + kCloseButton.y); break;
                           case 2: key(XK_F4, {XK_Alt_L}); break;
                           default: requestClose(display(), window.id); break;
                           }
                           if (!waitFor([&] { return !settingsWindow(); }, 5)) mBroken = "the settings window did not close";
                       }});
        all.push_back({"minimise the settings window", [this, window] {
                           XIconifyWindow(display(), window.id, DefaultScreen(display()));
                           XSync(display(), False);
                           if (!waitFor([&] { return !settingsWindow(); }, 5)) mBroken = "the settings window did not minimise";
                       }});
        const int notches = between(-6, 6);
        all.push_back({"wheel " + std::to_string(notches) + " notches over the page", [this, at, notches] {
                           const auto [x, y] = at({700, 450});
                           mScreen->movePointer(x, y);
                           for (int i = 0; i < std::abs(notches); ++i) {
                               const unsigned button = notches < 0 ? 4 : 5;
                               XTestFakeButtonEvent(display(), button, True, CurrentTime);
                               XTestFakeButtonEvent(display(), button, False, CurrentTime);
                               XSync(display(), False);
                               pause(0.05);
                           }
                           pause(0.3);
                       }});
    }
    return all;
}

// ---- The invariants ---------------------------------------------------------------------------

std::optional<platform::PropertyList> RandomWalk::settingsFile(std::string& problem) const {
    const auto path = mHome / "config/tessaly/tessaly.plist";
    if (!std::filesystem::exists(path)) return platform::PropertyList{};
    try {
        return platform::PropertyList::readFile(path);
    } catch (const std::exception& error) {
        problem = std::string("the settings file does not parse: ") + error.what();
        return std::nullopt;
    }
}

bool RandomWalk::weatherOn(const platform::PropertyList& settings) const {
    const auto on = [&](const char* key) {
        const auto* entry = settings.dictionary() ? settings.find(key) : nullptr;
        return entry && entry->boolean().value_or(false);
    };
    return on("weather.rainOn") || on("weather.snowOn") || on("weather.firefliesOn");
}

bool RandomWalk::settingsSayMoving(const platform::PropertyList& settings) const {
    const auto on = [&](const char* key) {
        const auto* entry = settings.dictionary() ? settings.find(key) : nullptr;
        return entry && entry->boolean().value_or(false);
    };
    return weatherOn(settings) || on("wallpaper.on") || on("sound.ambientOn") || on("weather.glassDropsOn");
}

std::string RandomWalk::checkAnswers(const ClientWindow& window) {
    // A menu a step left open takes the keys: Escape closes it first, as a user would.
    if (popupShown()) {
        key(XK_Escape);
        waitFor([&] { return !popupShown(); }, 2);
    }
    // The scene customiser (a click on the Wallpaper page's interactive tab opens it) lays itself
    // over the sidebar and the pages, and the section keys do nothing until it is closed: Escape
    // closes it first, as a user would. A step can leave it still opening when the check begins
    // (its stage's first frame takes a while on a CPU rasteriser): a key it took is asked again
    // once it is closed, with the same 2 s.
    const auto closeCustomiser = [&] {
        if (!customiserShown(windowPicture(display(), window.id)) || !activateAndWait(display(), window.id, 5))
            return false;
        key(XK_Escape);
        waitFor([&] { return !customiserShown(windowPicture(display(), window.id)); }, 3);
        return true;
    };
    closeCustomiser();
    for (int attempt = 0;; ++attempt) {
        // A section other than the one shown, by its key: the sidebar shows it chosen within 2 s.
        const int shown = chosenRow(windowPicture(display(), window.id));
        int wanted = shown;
        while (wanted == shown) wanted = randomSection();
        if (!activateAndWait(display(), window.id, 5)) return "the settings window never took the keyboard";
        const auto asked = std::chrono::steady_clock::now();
        if (showSection(window, wanted, 2)) {
            record(std::string("(check: Ctrl+") + std::to_string(wanted) + ")");
            return {};
        }
        if (attempt == 0 && closeCustomiser()) continue;
        // A stall or a freeze: which one is told by waiting on.
        const bool late = waitFor([&] { return chosenRow(windowPicture(display(), window.id)) == wanted; }, 20);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        keep(mScreen->screenshot(), "walk-seed" + std::to_string(mOptions.seed) + "-no-answer");
        return std::string("the settings window did not answer Ctrl+") + std::to_string(wanted) + " (" +
               kSectionNames[wanted - 1] + ") within 2 s" +
               (late ? " (it did after " + std::to_string(int(seconds)) + " s)" : " (nor in the 20 s after)");
    }
}
bool RandomWalk::popupShown() const {
    XSync(display(), False);
    for (const ::Window candidate : windowsTwoDeep(display())) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display(), candidate, &attributes) && attributes.map_state == IsViewable &&
            attributes.override_redirect && attributes.width > 60 && attributes.height > 40 &&
            attributes.width < kScreenWidth && cardinalOf(display(), candidate, "_NET_WM_PID") == pid())
            return true;
    }
    return false;
}

std::string RandomWalk::checkRests() {
    // Fades and the last frames end first; then the process uses under 2 % of a core over a
    // 1.5 s window, in one of a few such windows (a shared machine can hold back a process's
    // last frames, never make a resting one spin).
    pause(1.0);
    double least = 1e9;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto before = cpuSeconds(pid());
        const auto start = std::chrono::steady_clock::now();
        pause(1.5);
        const auto after = cpuSeconds(pid());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!before || !after) return "the process is gone";
        least = std::min(least, (*after - *before) / elapsed);
        if (least < 0.02) return {};
    }
    return "the process does not rest with nothing moving: " + std::to_string(int(least * 100)) + " % of a core";
}

std::string RandomWalk::checkWeatherFalls() {
    // The weather draws over the windows or with the wallpaper, as set: either way the desktop's
    // pixels change from one moment to the next. Looked at until they do, for up to 10 s (a
    // loaded machine may take a while to bring the weather back).
    int most = 0;
    waitFor([&] {
        const auto before = mScreen->screenshot();
        pause(0.3);
        const auto after = mScreen->screenshot();
        int changed = 0;
        for (int y = 0; y < after.height(); y += 2)
            for (int x = 0; x < after.width(); x += 2) changed += after.pixel(x, y) != before.pixel(x, y);
        most = std::max(most, changed);
        return most >= 30;
    }, 10);
    if (most < 30) {
        keep(mScreen->screenshot(), "walk-seed" + std::to_string(mOptions.seed) + "-no-weather");
        return "the weather is on but does not fall on the desktop (" + std::to_string(most) + " pixels changed)";
    }
    return {};
}

std::string RandomWalk::check() {
    if (const auto ended = mApp->termination())
        return "tessaly ended (" + std::string(ended->reason == platform::ProcessTermination::Reason::exit ? "status " : "signal ") +
               std::to_string(ended->status) + ")";
    if (::testing::Test::HasFailure()) return "tessaly wrote a sanitizer report (above)";
    std::string problem;
    const auto settings = settingsFile(problem);
    if (!settings) return problem;
    if (const auto window = settingsWindow()) return checkAnswers(*window);
    if (tourWindow() || fullScreenWindow(display(), pid())) return {};
    if (weatherOn(*settings)) return checkWeatherFalls();
    if (!settingsSayMoving(*settings)) return checkRests();
    return {};
}

std::string RandomWalk::report(const std::string& broken) {
    std::ostringstream text;
    text << "seed " << mOptions.seed << ": " << broken << "\nthe steps:\n";
    for (std::size_t i = 0; i < mTrail.size(); ++i) text << "  " << i + 1 << ". " << mTrail[i] << "\n";
    text << "replay: TESSALY_WALK_SEEDS=" << mOptions.seed << " TESSALY_WALK_STEPS=" << mOptions.steps
         << (mOptions.leftOut.empty() ? " TESSALY_WALK_ALL_STEPS=1" : "")
         << " build/tests/X11DesktopTests --gtest_filter=RandomJourney.*\n";
    const std::string said = log();
    text << "tessaly said:\n" << (said.size() > 4000 ? "..." + said.substr(said.size() - 4000) : said);
    return text.str();
}

std::string RandomWalk::run() {
    std::string failure;
    if (!start(failure)) return "seed " + std::to_string(mOptions.seed) + " could not start: " + failure;
    if (auto broken = check(); !broken.empty()) return report(broken + " (before the first step)");
    for (int index = 0; index < mOptions.steps; ++index) {
        auto choices = steps();
        auto& step = choices[std::size_t(between(0, int(choices.size()) - 1))];
        record(step.name);
        step.act();
        if (!mBroken.empty()) return report(mBroken);
        if (auto broken = check(); !broken.empty()) return report(broken);
    }
    return {};
}

// ---- The test -------------------------------------------------------------------------------

std::vector<unsigned> seedsFromEnvironment() {
    std::vector<unsigned> seeds;
    const char* text = std::getenv("TESSALY_WALK_SEEDS");
    std::istringstream list(text ? text : "1");
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty()) seeds.push_back(unsigned(std::stoul(item)));
    return seeds;
}

TEST(RandomJourney, Walk) {
    const auto seeds = seedsFromEnvironment();
    ASSERT_FALSE(seeds.empty()) << "TESSALY_WALK_SEEDS names no seed";
    const char* stepsText = std::getenv("TESSALY_WALK_STEPS");
    const char* minutesText = std::getenv("TESSALY_WALK_MINUTES");
    const char* allText = std::getenv("TESSALY_WALK_ALL_STEPS");
    const int steps = stepsText ? std::max(1, std::atoi(stepsText)) : 25;
    const double minutes = minutesText ? std::atof(minutesText) : 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(minutes * 60);
    std::vector<unsigned> walked;
    // The seeds given; with minutes, the seeds after the last one too until the time is up.
    for (std::size_t i = 0; i < seeds.size() || (minutes > 0 && std::chrono::steady_clock::now() < until); ++i) {
        const unsigned seed = i < seeds.size() ? seeds[i] : seeds.back() + unsigned(i - seeds.size() + 1);
        if (minutes > 0 && i >= seeds.size() && std::chrono::steady_clock::now() >= until) break;
        WalkOptions options{.seed = seed, .steps = steps};
        if (allText && std::string(allText) == "1") options.leftOut.clear();
        RandomWalk walk(options);
        const std::string broken = walk.run();
        if (broken.find("could not start: ") != std::string::npos && broken.find("not installed") != std::string::npos)
            GTEST_SKIP() << broken;
        ASSERT_TRUE(broken.empty()) << broken;
        walked.push_back(seed);
    }
    std::cout << "walked " << walked.size() << " seeds of " << steps << " steps\n";
}

} // namespace tessaly::testing::walk

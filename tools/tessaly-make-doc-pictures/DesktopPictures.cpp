#include "tools/tessaly-make-doc-pictures/DesktopPictures.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/TimeZone.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyEngine/Sky/ApproximateLocation.hpp"
#include "TessalyEngine/Sky/Solar.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace DesktopPictures {

namespace fs = std::filesystem;
using namespace tessaly;
using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

namespace {

// The screen (room for the settings window at its standard size), and the size the README shows
// the pictures at, which they are reduced to.
constexpr int kWidth = 1440, kHeight = 900;
constexpr int kShownWidth = 960;

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The panel: one strip along the bottom of the screen in the dark theme, with the status tray and
// a clock at its right end.
void writePanelConfiguration(const fs::path& config) {
    const auto folder = config / "xfce4/xfconf/xfce-perchannel-xml";
    fs::create_directories(folder);
    std::ofstream(folder / "xfce4-panel.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
           " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
           " <property name=\"panels\" type=\"array\">\n  <value type=\"int\" value=\"1\"/>\n"
           "  <property name=\"panel-1\" type=\"empty\">\n"
           "   <property name=\"position\" type=\"string\" value=\"p=8;x=0;y=0\"/>\n"
           "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
           "   <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
           "   <property name=\"size\" type=\"uint\" value=\"30\"/>\n"
           "   <property name=\"dark-mode\" type=\"bool\" value=\"true\"/>\n"
           "   <property name=\"background-style\" type=\"uint\" value=\"1\"/>\n"
           "   <property name=\"background-rgba\" type=\"array\">\n"
           "    <value type=\"double\" value=\"0.13\"/><value type=\"double\" value=\"0.14\"/>"
           "<value type=\"double\" value=\"0.17\"/><value type=\"double\" value=\"1\"/>\n"
           "   </property>\n"
           "   <property name=\"plugin-ids\" type=\"array\">\n"
           "    <value type=\"int\" value=\"1\"/><value type=\"int\" value=\"2\"/><value type=\"int\" value=\"3\"/>\n"
           "   </property>\n"
           "  </property>\n </property>\n"
           " <property name=\"plugins\" type=\"empty\">\n"
           "  <property name=\"plugin-1\" type=\"string\" value=\"separator\">\n"
           "   <property name=\"expand\" type=\"bool\" value=\"true\"/>\n"
           "   <property name=\"style\" type=\"uint\" value=\"0\"/>\n"
           "  </property>\n"
           "  <property name=\"plugin-2\" type=\"string\" value=\"systray\"/>\n"
           "  <property name=\"plugin-3\" type=\"string\" value=\"clock\"/>\n"
           " </property>\n</channel>\n";
}

// tessaly's settings for one picture, as a property list in its configuration folder. The tour
// has been taken; everything not named is off.
void writeSettings(const fs::path& config, const std::map<std::string, std::string>& values) {
    std::map<std::string, std::string> all = {
        {"onboardingCompleted", "<true/>"},   {"askedAccessibilityOnce", "<true/>"},
        {"weather.rainOn", "<false/>"},       {"weather.snowOn", "<false/>"},
        {"weather.firefliesOn", "<false/>"},  {"sky.on", "<false/>"},
        {"wallpaper.on", "<false/>"},         {"ui.darkAppearance", "<true/>"},
        {"ui.frameRate", "<string>sixty</string>"},
    };
    for (const auto& [key, value] : values) all[key] = value;
    fs::create_directories(config / "tessaly");
    std::ofstream file(config / "tessaly/tessaly.plist");
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : all) file << "\t<key>" << key << "</key>\n\t" << value << "\n";
    file << "</dict>\n</plist>\n";
}

// The moment the desktop's dusk is drawn at, that of the documentation modes
// (2026-12-16T12:00:00Z), so the picture comes out the same whatever day it is made on.
constexpr std::int64_t kDuskMoment = 1797422400;
constexpr const char* kDuskMomentText = "2026-12-16T12:00:00Z";

// libfaketime, which starts a program's clock at a given moment (its monotonic clock untouched),
// when installed: the dusk's tessaly runs under it.
std::optional<fs::path> fakeTimeLibrary() {
    std::error_code error;
    for (const auto& folder : fs::directory_iterator("/usr/lib", error)) {
        const auto candidate = folder.path() / "faketime" / "libfaketimeMT.so.1";
        if (fs::exists(candidate, error)) return candidate;
    }
    const fs::path plain = "/usr/lib/faketime/libfaketimeMT.so.1";
    if (fs::exists(plain, error)) return plain;
    return std::nullopt;
}

// The time zone where the sun has just set at `now` (seconds since 1970): the live sky of a
// tessaly in that zone shows dusk. Its identifier, or none when no zone qualifies.
std::optional<std::string> duskZone(double now) {
    std::optional<std::string> best;
    double bestDistance = 1e9;
    for (const auto& identifier : platform::TimeZone::knownIdentifiers()) {
        if (identifier.find('/') == std::string::npos || identifier.starts_with("Etc/")) continue;
        const auto zone = platform::TimeZone::named(identifier);
        if (!zone) continue;
        const auto where = ApproximateLocation::current(*zone, now);
        const auto sun = Solar::position(now, where.latitude, where.longitude);
        if (sun.hourAngle <= 0) continue; // morning: dawn, not dusk
        const double distance = std::fabs(sun.elevation + 3.5);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = identifier;
        }
    }
    return best;
}

Bitmap screenshot(Display* display) {
    XSync(display, False);
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    Bitmap picture(attributes.width, attributes.height);
    for (int y = 0; image && y < attributes.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
        for (int x = 0; x < attributes.width; ++x) row[x] = std::uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    }
    if (image) XDestroyImage(image);
    return picture;
}

// A desktop picture on the root as desktops and picture setters leave one: the root's background
// and its pixmap published in _XROOTPMAP_ID, which the compositing manager paints and tessaly's
// glass drops refract. A calm evening gradient, so snow and rain read against it.
void setDesktopPicture(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    const ::Pixmap pixmap = XCreatePixmap(display, root, kWidth, kHeight, unsigned(depth));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), unsigned(depth), ZPixmap, 0, nullptr, kWidth,
                                 kHeight, 32, 0);
    if (!image) return;
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * kHeight));
    const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    for (int y = 0; y < kHeight; ++y) {
        const double t = double(y) / (kHeight - 1);
        const auto r = unsigned(mix(0x1E, 0x6A, t * t)), g = unsigned(mix(0x2C, 0x5E, t)), b = unsigned(mix(0x4A, 0x78, t));
        for (int x = 0; x < kWidth; ++x) XPutPixel(image, x, y, (r << 16) | (g << 8) | b);
    }
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XFreeGC(display, gc);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSync(display, False);
}

double brightness(const Bitmap& picture) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4, ++count) {
            const auto p = picture.pixel(x, y);
            sum += p.r + p.g + p.b;
        }
    return count ? sum / count : 0;
}

struct Shot {
    std::string name;
    std::map<std::string, std::string> settings;
    double settle = 6;                    // seconds from launch to the picture
    std::vector<std::string> arguments;   // tessaly's command line
    bool brightest = false;               // keep the brightest frame (a lightning flash)
    bool openPanel = false;               // click the status item first
    bool dusk = false;                    // run in the time zone where the sun has just set
};

const std::vector<Shot>& shots() {
    static const std::vector<Shot> list = {
        {.name = "desktop-snow.png",
         .settings = {{"weather.snowOn", "<true/>"},
                      {"weather.snowAmount", "<real>1</real>"},
                      {"weather.windowsCatchSnow", "<true/>"},
                      {"ui.selectedWeather", "<string>snow</string>"}},
         .settle = 40},
        {.name = "desktop-storm.png",
         .settings = {{"weather.rainOn", "<true/>"},
                      {"weather.rainKind", "<string>storm</string>"},
                      {"weather.rainAmount", "<real>0.9</real>"},
                      {"weather.lightningLevel", "<string>high</string>"}},
         .settle = 25,
         .brightest = true},
        {.name = "desktop-glass.png",
         .settings = {{"weather.rainOn", "<true/>"},
                      {"weather.rainKind", "<string>downpour</string>"},
                      {"weather.rainAmount", "<real>1</real>"},
                      {"weather.rainDropSize", "<real>1</real>"},
                      {"weather.glassDropsOn", "<true/>"},
                      {"weather.realRefraction", "<true/>"}},
         .settle = 30},
        {.name = "desktop-sky-dusk.png", .settings = {{"sky.on", "<true/>"}}, .settle = 8, .dusk = true},
        {.name = "desktop-scene.png",
         .settings = {{"wallpaper.on", "<true/>"}, {"wallpaper.selected", "<string>cosmos</string>"}},
         .settle = 10},
        {.name = "desktop-settings.png",
         .settings = {{"wallpaper.on", "<true/>"},
                      {"wallpaper.selected", "<string>cosmos</string>"},
                      {"weather.rainOn", "<true/>"},
                      {"weather.rainKind", "<string>steady</string>"}},
         .settle = 10,
         .arguments = {"--settings"}},
        // The panel shows tessaly's own CPU share: opened once the scene has come to rest (no
        // input for a while) and with no weather falling (the scene's weather preset not
        // followed), so it shows what tessaly costs at rest.
        {.name = "desktop-status-panel.png",
         .settings = {{"wallpaper.on", "<true/>"},
                      {"wallpaper.selected", "<string>cosmos</string>"},
                      {"wallpaper.followsPreset", "<false/>"}},
         .settle = 30,
         .openPanel = true},
    };
    return list;
}

} // namespace

std::vector<std::string> names() {
    std::vector<std::string> list;
    for (const auto& shot : shots()) list.push_back(shot.name);
    return list;
}

std::vector<fs::path> make(const fs::path& program, const fs::path& folder, const fs::path& scratch, bool keepPlain) {
    for (const char* needed : {"Xvfb", "openbox", "xcompmgr", "xfce4-panel", "dbus-daemon", "dbus-send"})
        if (testing::programPath(needed).empty()) throw std::runtime_error(std::string("no ") + needed + " on PATH");

    // A home of its own: the panel, the window manager and tessaly read their settings there.
    const fs::path home = scratch / "home";
    const fs::path runtime = scratch / "runtime";
    fs::create_directories(home / ".config");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::unsetenv("SESSION_MANAGER");
    writePanelConfiguration(home / ".config");

    testing::XvfbSession x({.width = kWidth, .height = kHeight, .compositor = true, .sessionBus = true,
                            .windowManager = "openbox"});
    if (!x.isRunning()) throw std::runtime_error("no X server: " + x.failure());
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", x.busAddress().c_str(), 1);
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display) throw std::runtime_error("cannot open " + x.display());
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    setDesktopPicture(display);

    std::vector<std::shared_ptr<Process>> desktop;
    const auto start = [&](const std::string& name, std::vector<std::string> arguments,
                           std::map<std::string, std::string> extra = {}) {
        const auto path = testing::programPath(name);
        if (path.empty()) {
            std::cerr << "tessaly-make-doc-pictures: no " << name << "; the pictures show no " << name << '\n';
            return;
        }
        auto environment = testing::inheritedEnvironment();
        for (auto& [key, value] : extra) environment[key] = value;
        desktop.push_back(Process::launch({.executable = path,
                                           .arguments = std::move(arguments),
                                           .environment = environment,
                                           .workingDirectory = home,
                                           .standardOutput = ProcessStream::null,
                                           .standardError = ProcessStream::null}));
    };
    start("xfce4-panel", {"--disable-wm-check"}, {{"GTK_THEME", "Adwaita:dark"}});
    // The panel is up once it has taken its strip off the work area.
    testing::waitFor([&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool reserved = false;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                               False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data && items >= 4)
            reserved = reinterpret_cast<unsigned long*>(data)[3] < unsigned(kHeight);
        if (data) XFree(data);
        return reserved;
    }, 20);
    // Ordinary windows: a terminal with a few lines in it, a clock and a pair of eyes.
    start("xterm", {"-geometry", "70x16+90+96", "-bg", "#1d2130", "-fg", "#d6dbe6", "-fa", "JetBrains Mono", "-fs", "13",
                    "-T", "Terminal", "-e", "sh", "-c",
                    "printf '$ tessaly --version\\n'; \"$0\" --version; printf '$ ls ~/Pictures\\nalps.jpg  coast.jpg  "
                    "harbour.jpg  night-train.jpg\\n$ '; exec cat",
                    program.string()});
    start("xclock", {"-geometry", "250x250+1050+105", "-update", "1", "-bg", "#f4f4f4"});
    start("xeyes", {"-geometry", "220x150+840+500"});
    start("xterm", {"-geometry", "44x8+225+540", "-bg", "#f5f5f0", "-fg", "#222222", "-fa", "JetBrains Mono", "-fs",
                    "13", "-T", "Notes", "-e", "sh", "-c",
                    "printf 'Saturday\\n- walk to the lake\\n- buy bread\\n- call Ana\\n'; exec cat"});
    sleepFor(3);

    std::vector<fs::path> written;
    // Reduced to the size it is shown at: written whole, read back at that width.
    const auto keep = [&](const Bitmap& picture, const std::string& name) {
        const fs::path path = folder / name;
        platform::writeImageFile(path, picture, platform::ImageFormat::png);
        platform::writeImageFile(path, platform::decodeImageFile(path, {.maxPixelSize = kShownWidth}),
                                 platform::ImageFormat::png);
        written.push_back(path);
        std::cout << "tessaly-make-doc-pictures: wrote " << path.string() << std::endl;
    };
    if (keepPlain) keep(screenshot(display), kPlainName);

    const auto fakeTime = fakeTimeLibrary();
    const double duskMoment = fakeTime ? double(kDuskMoment)
                                       : double(std::chrono::duration_cast<std::chrono::seconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
    const auto zone = duskZone(duskMoment);
    if (fakeTime)
        std::cout << "tessaly-make-doc-pictures: the desktop's dusk is drawn as on " << kDuskMomentText
                  << " in the time zone " << zone.value_or("UTC") << std::endl;
    else
        std::cout << "tessaly-make-doc-pictures: no libfaketime; the desktop's dusk is drawn now, in the time zone "
                  << zone.value_or("UTC") << std::endl;
    for (const auto& shot : shots()) {
        writeSettings(home / ".config", shot.settings);
        auto environment = testing::inheritedEnvironment();
        if (shot.dusk && zone) environment["TZ"] = *zone;
        if (shot.dusk && fakeTime) {
            environment["LD_PRELOAD"] = fakeTime->string();
            environment["FAKETIME"] = "@" + std::to_string(kDuskMoment);
            environment["FAKETIME_FMT"] = "%s";
            environment["DONT_FAKE_MONOTONIC"] = "1";
            // An AddressSanitizer build refuses to start with a library loaded before its runtime;
            // libfaketime only wraps the clock, which the runtime leaves alone.
            auto& asan = environment["ASAN_OPTIONS"];
            asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        }
        auto app = Process::launch({.executable = program,
                                    .arguments = shot.arguments,
                                    .environment = environment,
                                    .workingDirectory = home,
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::null});
        Bitmap picture;
        if (shot.openPanel) {
            sleepFor(shot.settle);
            // The tray's click: the status item's Activate, where a click on the icon would land.
            const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(app->processIdentifier()) + "-1";
            const std::vector<std::string> activate{
                "--session", "--type=method_call", "--dest=" + item, "/StatusNotifierItem",
                "org.kde.StatusNotifierItem.Activate", "int32:" + std::to_string(kWidth - 60),
                "int32:" + std::to_string(kHeight - 15)};
            const auto activated = Process::run({.executable = testing::programPath("dbus-send"),
                                                 .arguments = activate,
                                                 .standardError = ProcessStream::null});
            if (!activated.termination.succeeded())
                std::cerr << "tessaly-make-doc-pictures: the status item did not open its panel\n";
            sleepFor(3);
            picture = screenshot(display);
        } else if (shot.brightest) {
            // Frames over the storm's settle time; the brightest holds a flash.
            sleepFor(6);
            double best = -1;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(shot.settle);
            while (std::chrono::steady_clock::now() < until) {
                auto frame = screenshot(display);
                const double light = brightness(frame);
                if (light > best) {
                    best = light;
                    picture = std::move(frame);
                }
                sleepFor(0.03);
            }
        } else {
            sleepFor(shot.settle);
            picture = screenshot(display);
        }
        app->terminate();
        if (!app->waitFor(10)) app->kill();
        keep(picture, shot.name);
    }
    for (auto& process : desktop) {
        process->terminate();
        if (!process->waitFor(3)) process->kill();
    }
    XCloseDisplay(display);
    return written;
}

} // namespace DesktopPictures

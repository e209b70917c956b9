// Titles and lyrics in other scripts on the desktop: the built program under Xvfb shows a
// gallery whose wallpapers have Arabic and Japanese titles, and the lock screen's music card with a
// Japanese lyric line. Each is shown twice: with the machine's fonts, and with a fontconfig
// configuration that holds only tessaly's own families, where those letters have no font and show
// as boxes. The text areas must differ between the two (the letters were found), while a Latin
// title beside them stays as it is (ours still set it).
//
// The loopback HTTP server first: Xlib's headers define macros its names clash with.
#include <httplib.h>

#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace every_script {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::Rgba8;

// A fontconfig configuration (written into `folder`) that knows only the folders of tessaly's own
// fonts (its four families and the view layer's symbol font): text set with it finds no font for
// letters ours lack, as on a machine without other fonts. Empty when a family is not installed.
std::string ownFontsOnly(const std::filesystem::path& folder) {
    std::set<std::string> folders;
    std::vector<std::string> families;
    for (auto design : {platform::FontDesign::standard, platform::FontDesign::rounded,
                        platform::FontDesign::monospaced, platform::FontDesign::symbols})
        families.push_back(platform::fontFamily(design));
    families.push_back("Material Design Icons");
    FcInit();
    for (const auto& family : families) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        const std::size_t before = folders.size();
        bool found = false;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                folders.insert(std::filesystem::path(reinterpret_cast<const char*>(file)).parent_path().string());
                found = true;
            }
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        if (!found && before == folders.size()) return {};
    }
    std::filesystem::create_directories(folder / "cache");
    const auto file = folder / "fonts.conf";
    std::ofstream conf(file);
    conf << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const auto& dir : folders) conf << "  <dir>" << dir << "</dir>\n";
    conf << "  <cachedir>" << (folder / "cache").string() << "</cachedir>\n</fontconfig>\n";
    return file.string();
}

std::string missingProgram() {
    for (const char* program : {"Xvfb", "openbox", "dbus-daemon"})
        if (programPath(program).empty()) return program;
    return {};
}

// --- The gallery ---

constexpr int kGalleryWidth = 1512, kGalleryHeight = 982;
const std::string kSettingsTitle = "tessaly Settings";
const std::string kBase = "http://127.0.0.1:9/";

struct Titled {
    const char* title;
    Rgba8 mark; // the plain colour of its thumbnail
};
const Titled kTitled[] = {
    {"Harbour at dusk", {230, 40, 20, 255}},
    {"ميناء عند الغروب", {20, 200, 40, 255}},
    {"夕暮れの港と灯台", {40, 30, 230, 255}},
};

bool isMark(Rgba8 pixel, Rgba8 mark) {
    return std::abs(pixel.r - mark.r) <= 3 && std::abs(pixel.g - mark.g) <= 3 && std::abs(pixel.b - mark.b) <= 3;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool found() const { return right >= left; }
};

Box markBox(const Bitmap& shot, Rgba8 mark) {
    Box box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (isMark(shot.pixel(x, y), mark)) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// A gallery of the titled wallpapers (plain-coloured thumbnails) and settings that open it with
// nothing moving, in `home`.
void prepareGallery(const std::filesystem::path& home) {
    const auto gallery = home / "data/tessaly/Wallpapers";
    std::filesystem::create_directories(gallery / "thumbs");
    nlohmann::json json;
    json["collections"] = {{{"id", "harbours"}, {"title", "Harbours"}, {"blurb", "Boats and lights."}}};
    auto& list = json["wallpapers"] = nlohmann::json::array();
    for (std::size_t i = 0; i < std::size(kTitled); ++i) {
        const auto id = "w" + std::to_string(i);
        list.push_back({{"id", id},
                        {"file", "files/" + id + ".jpg"},
                        {"title", kTitled[i].title},
                        {"collection", "harbours"},
                        {"light", "day"},
                        {"size", 4'000'000},
                        {"thumb", "t/" + id + ".png"}});
        Bitmap thumbnail(32, 20);
        thumbnail.fill(kTitled[i].mark);
        platform::writeImageFile(gallery / "thumbs" / (id + ".png"), thumbnail, platform::ImageFormat::png);
    }
    std::ofstream(gallery / "catalog.json") << json.dump();
    std::ofstream(gallery / "catalog.base") << kBase;
    std::filesystem::create_directories(home / "config/tessaly");
    std::ofstream(home / "config/tessaly/tessaly.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
           "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
           "<key>sky.on</key><false/><key>sound.ambientOn</key><false/><key>wallpaper.on</key><false/>"
           "<key>wallpaper.remoteBaseURL</key><string>"
        << kBase << "</string></dict></plist>\n";
}

// The settings window's gallery, once every marked thumbnail shows: the screenshot, and the
// thumbnails' boxes on it. With `fontsConf`, tessaly runs with that fontconfig configuration.
struct GalleryShot {
    Bitmap shot;
    std::vector<Box> tiles;
    std::string failure;
};

GalleryShot showGallery(const std::string& fontsConf) {
    GalleryShot result;
    XvfbSession x({.width = kGalleryWidth, .height = kGalleryHeight, .compositor = false, .sessionBus = true,
                   .windowManager = "openbox"});
    if (!x.isRunning()) return {.failure = "no X server: " + x.failure()};
    TemporaryDirectory home;
    auto environment = desktopSessionEnvironment(x, home.path());
    if (!fontsConf.empty()) environment["FONTCONFIG_FILE"] = fontsConf;
    prepareGallery(home.path());
    TestConnection screen(x.display());
    XTestInput input(screen.get());
    input.movePointer(2, kGalleryHeight - 2); // away from the tiles, which answer a hover
    KeptOutput said;
    const auto app = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                                .arguments = {"--settings"},
                                                .environment = environment,
                                                .standardOutput = ProcessStream::null,
                                                .standardError = ProcessStream::pipe,
                                                .onErrorLine = said.sink()}));
    const auto finish = [&] {
        if (!app->termination()) {
            app->terminate();
            if (!waitForEnd(*app, 10)) app->kill();
        }
    };
    std::optional<ClientWindow> window;
    if (!waitFor([&] { return bool(window = shownWindow(screen.get(), app->processIdentifier(), kSettingsTitle)); },
                 30)) {
        finish();
        return {.failure = "the settings window did not show; tessaly said:\n" + said.text()};
    }
    activateAndWait(screen.get(), window->id);
    // The Wallpaper section (Control+4), until every marked thumbnail shows and the picture stays.
    int polls = 0;
    Bitmap previous;
    const bool shown = waitFor(
        [&] {
            if (polls++ % 40 == 0) input.shortcut(XK_4);
            result.shot = screen.screenshot();
            result.tiles.clear();
            for (const auto& titled : kTitled) result.tiles.push_back(markBox(result.shot, titled.mark));
            const bool all = std::all_of(result.tiles.begin(), result.tiles.end(), [](const Box& b) { return b.found(); });
            const bool still = all && previous == result.shot;
            previous = result.shot;
            return still;
        },
        30);
    finish();
    if (!shown) result.failure = "the gallery's tiles did not show still; tessaly said:\n" + said.text();
    return result;
}

// The pixels of the band under a tile's thumbnail where its title stands (each shot's own: a
// title in a taller face moves its row's tiles by a pixel) that differ between two shots by more
// than a trace.
int titleDifference(const Bitmap& a, const Box& inA, const Bitmap& b, const Box& inB) {
    int count = 0;
    for (int dy = 4; dy < 22; ++dy)
        for (int dx = -4; dx <= inA.right - inA.left + 4; ++dx) {
            const Rgba8 p = a.pixel(inA.left + dx, inA.bottom + dy), q = b.pixel(inB.left + dx, inB.bottom + dy);
            count += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 48;
        }
    return count;
}

// The gallery's tiles show Arabic and Japanese titles in their letters: their title areas differ
// from the same gallery drawn where those letters have no font (boxes), and the Latin title beside
// them does not.
TEST(TextInEveryScript, GalleryTilesShowArabicAndJapaneseTitles) {
    if (const auto absent = missingProgram(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    TemporaryDirectory scratch;
    const std::string ownOnly = ownFontsOnly(scratch.path());
    ASSERT_FALSE(ownOnly.empty()) << "tessaly's fonts are not installed (scripts/setup installs them)";
    const GalleryShot found = showGallery({});
    if (found.failure.starts_with("no X server")) GTEST_SKIP() << found.failure;
    ASSERT_TRUE(found.failure.empty()) << found.failure;
    const GalleryShot boxes = showGallery(ownOnly);
    ASSERT_TRUE(boxes.failure.empty()) << boxes.failure;
    keep(found.shot, "every-script-gallery");
    keep(boxes.shot, "every-script-gallery-boxes");
    for (std::size_t i = 0; i < std::size(kTitled); ++i) {
        const Box &tile = found.tiles[i], &boxed = boxes.tiles[i];
        ASSERT_EQ(tile.right - tile.left, boxed.right - boxed.left) << kTitled[i].title;
        ASSERT_NEAR(tile.bottom, boxed.bottom, 3) << kTitled[i].title << ": the tiles stand in the same places";
        const int differing = titleDifference(found.shot, tile, boxes.shot, boxed);
        if (i == 0)
            EXPECT_EQ(differing, 0) << "the Latin title is set in our own font either way";
        else
            EXPECT_GT(differing, 40) << kTitled[i].title << " shows as with its letters missing";
    }
}

// --- Typing right-to-left text into the gallery's search ---

// Types UTF-8 text through XTEST key by key, as a keyboard of its script would: each letter the
// keyboard map lacks is first put on a key that has nothing (the application reads the changed
// map as any X client does). False when there are not enough free keys.
bool typeText(Display* display, const std::string& text) {
    std::vector<char32_t> letters; // the code points of the UTF-8 text
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length && at + std::size_t(i) < text.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[at + std::size_t(i)]) & 0x3F);
        letters.push_back(code);
        at += std::size_t(length);
    }
    int low = 0, high = 0, perKey = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &perKey);
    std::vector<KeyCode> free;
    for (int code = low; code <= high; ++code)
        if (std::all_of(map + (code - low) * perKey, map + (code - low + 1) * perKey, [](KeySym s) { return s == NoSymbol; }))
            free.push_back(KeyCode(code));
    XFree(map);
    std::map<char32_t, KeyCode> keys;
    for (const char32_t letter : letters) {
        if (keys.contains(letter)) continue;
        KeySym symbols[2] = {letter == ' ' ? KeySym(XK_space) : KeySym(0x1000000 + letter), NoSymbol};
        symbols[1] = symbols[0];
        if (keys.size() >= free.size()) return false;
        const KeyCode key = free[keys.size()];
        XChangeKeyboardMapping(display, key, 2, symbols, 1);
        keys[letter] = key;
    }
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char32_t letter : letters) {
        XTestFakeKeyEvent(display, keys[letter], True, CurrentTime);
        XTestFakeKeyEvent(display, keys[letter], False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
}

// The text on the clipboard, read as another application would; none when nobody answers.
std::optional<std::string> clipboardText(Display* display) {
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False), utf8 = XInternAtom(display, "UTF8_STRING", False),
               property = XInternAtom(display, "EVERY_SCRIPT_PASTE", False);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);
    std::optional<std::string> text;
    waitFor(
        [&] {
            XEvent event;
            if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) return false;
            if (event.xselection.property == None) return true;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &data);
            text = data ? std::string(reinterpret_cast<char*>(data), count) : "";
            if (data) XFree(data);
            return true;
        },
        3);
    XDestroyWindow(display, window);
    return text;
}

// Where the gallery's search field is in the settings window, and the band of its line.
// (kSearchLineX: left of the line's magnifying glass).
constexpr int kSearchX = 450, kSearchY = 128, kSearchBand = 7, kSearchLineX = 290;
// The chip of the gallery's one collection (after All and Favorites).
constexpr int kChipX = 529, kChipY = 173;

bool isInk(Rgba8 pixel, Rgba8 background) {
    return std::abs(pixel.r - background.r) + std::abs(pixel.g - background.g) + std::abs(pixel.b - background.b) > 90;
}

// The gallery's search field with right-to-left text, typed key by key: the Arabic words stand
// at the field's right; a click left of their visual end (their logical end) and a letter typed
// there end the text with it; and a query longer than the field shows the letters being typed
// (at its left end, where the text ends), not the query's beginning.
TEST(TextInEveryScript, RightToLeftSearchTakesLettersAtItsVisualEndAndShowsThem) {
    if (const auto absent = missingProgram(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    XvfbSession x({.width = kGalleryWidth, .height = kGalleryHeight, .compositor = false, .sessionBus = true,
                   .windowManager = "openbox"});
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    TemporaryDirectory home;
    auto environment = desktopSessionEnvironment(x, home.path());
    prepareGallery(home.path());
    TestConnection screen(x.display());
    XTestInput input(screen.get());
    input.movePointer(2, kGalleryHeight - 2);
    KeptOutput said;
    const auto app = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                                .arguments = {"--settings"},
                                                .environment = environment,
                                                .standardOutput = ProcessStream::null,
                                                .standardError = ProcessStream::pipe,
                                                .onErrorLine = said.sink()}));
    struct Finish {
        Process& app;
        ~Finish() {
            if (!app.termination()) {
                app.terminate();
                if (!waitForEnd(app, 10)) app.kill();
            }
        }
    } finish{*app};
    std::optional<ClientWindow> window;
    ASSERT_TRUE(waitFor([&] { return bool(window = shownWindow(screen.get(), app->processIdentifier(), kSettingsTitle)); }, 30))
        << "the settings window did not show; tessaly said:\n" << said.text();
    activateAndWait(screen.get(), window->id);
    int polls = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (polls++ % 40 == 0) input.shortcut(XK_4);
            return markBox(screen.screenshot(), kTitled[0].mark).found();
        },
        30))
        << "the gallery did not show; tessaly said:\n" << said.text();
    const int fieldX = window->x + kSearchX, fieldY = window->y + kSearchY;
    input.click(fieldX, fieldY);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Bitmap empty = screen.screenshot();
    const Rgba8 background = empty.pixel(fieldX, fieldY - kSearchBand);
    const auto inkIn = [&](const Bitmap& shot, int column) {
        for (int y = fieldY - kSearchBand; y <= fieldY + kSearchBand; ++y)
            if (isInk(shot.pixel(column, y), background)) return true;
        return false;
    };
    // The magnifying glass at the start of the search's line: the first ink from the left.
    int glass = window->x + kSearchLineX;
    while (glass < fieldX && !inkIn(empty, glass)) ++glass;
    while (glass < fieldX && inkIn(empty, glass)) ++glass;
    ASSERT_LT(glass, fieldX) << "no magnifying glass left of the search field";

    // The words, then where their ink starts on the left: well inside the field, the words
    // standing at its right. Only once that edge has held still for a moment: a shot taken while
    // the letters still come in shows the words' left end further right, inside the whole words.
    const std::string words = "مطر غزير";
    ASSERT_TRUE(typeText(screen.get(), words)) << "no free keys for the letters";
    int left = -1, lastLeft = -1000;
    Bitmap typed;
    ASSERT_TRUE(waitFor(
        [&] {
            typed = screen.screenshot();
            for (left = glass + 2; left < window->x + window->width && !inkIn(typed, left);) ++left;
            // The caret blinking beside the words moves the first ink by a pixel or two.
            const bool still = left > glass + 120 && std::abs(left - lastLeft) <= 3;
            lastLeft = left;
            if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return still;
        },
        5))
        << "the words do not stand at the field's right: ink from x " << left - glass << " after the glass";
    keep(typed, "every-script-search-typed");

    input.click(left + 1, fieldY); // on the left end of the words: where they end
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.tap(XK_Z);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.shortcut(XK_a);
    input.shortcut(XK_c);
    std::optional<std::string> copied;
    waitFor([&] { return (copied = clipboardText(screen.get())) && !copied->empty(); }, 5);
    ASSERT_TRUE(copied) << "nothing on the clipboard";
    EXPECT_EQ(*copied, words + "Z") << "the letter goes where the words visibly end";

    // A query longer than the field: the last letter typed shows.
    std::string query;
    for (int i = 0; i < 12; ++i) query += words + " ";
    ASSERT_TRUE(typeText(screen.get(), query)); // replaces the selected text
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Bitmap before = screen.screenshot();
    ASSERT_TRUE(typeText(screen.get(), "ش"));
    int changed = 0;
    Bitmap after;
    waitFor(
        [&] {
            after = screen.screenshot();
            changed = 0;
            for (int y = fieldY - kSearchBand; y <= fieldY + kSearchBand; ++y)
                for (int column = window->x; column < window->x + window->width; ++column) {
                    const Rgba8 p = before.pixel(column, y), q = after.pixel(column, y);
                    changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 90;
                }
            return changed > 15;
        },
        5);
    keep(after, "every-script-search-long");
    EXPECT_GT(changed, 15) << "the letter typed last shows in the field";
    input.shortcut(XK_a);
    input.shortcut(XK_c);
    waitFor([&] { return (copied = clipboardText(screen.get())) && copied->ends_with("ش"); }, 5);
    EXPECT_EQ(copied.value_or(""), query + "ش");

    // The pointer resting on the collection's chip brings up its blurb under the pointer: the
    // picture there changes between the chip's hover (at once) and the tooltip (after a second).
    const int chipX = window->x + kChipX, chipY = window->y + kChipY;
    input.movePointer(chipX, chipY);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const Bitmap hovered = screen.screenshot();
    int tip = 0;
    waitFor(
        [&] {
            const Bitmap now = screen.screenshot();
            tip = 0;
            for (int y = chipY + 18; y < chipY + 60; ++y)
                for (int column = chipX - 40; column < chipX + 200; ++column) {
                    const Rgba8 p = hovered.pixel(column, y), q = now.pixel(column, y);
                    tip += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 90;
                }
            if (tip > 50) keep(now, "every-script-chip-tooltip");
            return tip > 50;
        },
        4);
    EXPECT_GT(tip, 50) << "the chip's blurb shows as a tooltip";
}

// --- The lock screen's music card ---

constexpr Rgba8 kWallpaper{30, 140, 120, 255};
constexpr int kLockWidth = 1280, kLockHeight = 800;

bool isWallpaper(Rgba8 pixel) {
    return std::abs(pixel.r - kWallpaper.r) <= 6 && std::abs(pixel.g - kWallpaper.g) <= 6 &&
           std::abs(pixel.b - kWallpaper.b) <= 6;
}

Bitmap windowShot(Display* display, ::Window window) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, kLockWidth, kLockHeight, AllPlanes, ZPixmap);
    Bitmap picture(kLockWidth, kLockHeight);
    for (int y = 0; image && y < kLockHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
        for (int x = 0; x < kLockWidth; ++x) row[x] = std::uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    }
    if (image) XDestroyImage(image);
    return picture;
}

// The band below the music card where its lyrics stand.
constexpr int kLyricsTop = int(0.47 * kLockHeight) + 90, kLyricsBottom = int(0.47 * kLockHeight) + 220;

int drawnIn(const Bitmap& shot, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < shot.width(); ++x) count += !isWallpaper(shot.pixel(x, y));
    return count;
}

bool sameBand(const Bitmap& a, const Bitmap& b, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// The lock-screen saver drawing into a locker's window on a desktop of its own, with a stand-in
// media player playing a track whose synced lyrics (from a loopback lyrics service) are Japanese:
// the window once the lyrics band shows and stays. With `fontsConf`, tessaly runs with that
// fontconfig configuration.
struct LockShot {
    Bitmap shot;
    std::string failure;
};

LockShot showLockScreen(const std::string& fontsConf) {
    XvfbSession x({.width = kLockWidth, .height = kLockHeight, .compositor = false, .sessionBus = true,
                   .windowManager = "openbox"});
    if (!x.isRunning() || x.busAddress().empty()) return {.failure = "no X server: " + x.failure()};
    TemporaryDirectory home;
    httplib::Server lyrics;
    lyrics.Get("/api/get", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"trackName":"First Song","artistName":"Fake Artist","duration":200,)"
                             R"("syncedLyrics":"[00:00.00]窓を打つ雨の音\n[01:30.00]屋根に積もる雪"})",
                             "application/json");
    });
    const int port = lyrics.bind_to_any_port("127.0.0.1");
    std::thread serving([&lyrics] { lyrics.listen_after_bind(); });
    struct Stop {
        httplib::Server& server;
        std::thread& thread;
        ~Stop() {
            server.stop();
            thread.join();
        }
    } stop{lyrics, serving};

    platform::PropertyList::Dictionary settings{{"lockScreen.player", true},
                                                {"lockScreen.lyrics", true},
                                                {"lockScreen.lyricsService", "http://127.0.0.1:" + std::to_string(port)}};
    std::filesystem::create_directories(home / "config/tessaly");
    platform::AtomicFile::write(home / "config/tessaly/tessaly.plist",
                                platform::PropertyList(settings).serialize(platform::PropertyList::Format::xml));
    const auto exchange = home / "data/tessaly/Lock Screen Exchange";
    std::filesystem::create_directories(exchange);
    Bitmap wallpaper(64, 40);
    wallpaper.fill(kWallpaper);
    platform::writeImageFile(exchange / "still-1.png", wallpaper, platform::ImageFormat::png);
    platform::AtomicFile::write(exchange / "current.json", R"({"revision":1,"picture":"still-1.png"})");
    auto environment = inheritedEnvironment();
    environment["DISPLAY"] = x.display();
    environment["DBUS_SESSION_BUS_ADDRESS"] = x.busAddress();
    environment["HOME"] = home.path().string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    if (!fontsConf.empty()) environment["FONTCONFIG_FILE"] = fontsConf;
    const auto player = Process::launch({.executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-fake-media-player",
                                         .environment = environment,
                                         .standardInput = ProcessStream::pipe,
                                         .standardOutput = ProcessStream::null,
                                         .standardError = ProcessStream::null});

    TestConnection connection(x.display());
    Display* display = connection.get();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    const ::Window window = XCreateWindow(display, connection.root(), 0, 0, kLockWidth, kLockHeight, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    waitFor(
        [&] {
            XWindowAttributes state{};
            XGetWindowAttributes(display, window, &state);
            return state.map_state == IsViewable;
        },
        2);
    environment["XSCREENSAVER_WINDOW"] = std::to_string(window);
    KeptOutput said;
    const auto saver = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                                  .arguments = {"--lock-screen-saver"},
                                                  .environment = environment,
                                                  .standardOutput = ProcessStream::null,
                                                  .standardError = ProcessStream::pipe,
                                                  .onErrorLine = said.sink()}));
    LockShot result;
    Bitmap previous;
    const bool shown = waitFor(
        [&] {
            result.shot = windowShot(display, window);
            const bool drawn = isWallpaper(result.shot.pixel(8, kLockHeight - 8)) &&
                               drawnIn(result.shot, kLyricsTop - 120, kLyricsTop - 40) > 500 &&
                               drawnIn(result.shot, kLyricsTop, kLyricsBottom) > 200;
            const bool still = drawn && previous.width() > 0 && sameBand(result.shot, previous, kLyricsTop, kLyricsBottom);
            previous = result.shot;
            return still;
        },
        20);
    if (!shown) result.failure = "the lyrics did not show still below the card; tessaly said:\n" + said.text();
    XDestroyWindow(display, window);
    XSync(display, False);
    if (!saver->waitFor(30)) saver->kill();
    player->closeInput();
    player->waitFor(3);
    return result;
}

// The lock screen's music card shows a Japanese lyric line in its letters: the lyrics band
// differs from the same lyric drawn where those letters have no font.
TEST(TextInEveryScript, LockScreenCardShowsAJapaneseLyric) {
    if (programPath("Xvfb").empty() || programPath("dbus-daemon").empty())
        GTEST_SKIP() << "Xvfb or dbus-daemon is not installed (scripts/setup installs them)";
    TemporaryDirectory scratch;
    const std::string ownOnly = ownFontsOnly(scratch.path());
    ASSERT_FALSE(ownOnly.empty()) << "tessaly's fonts are not installed (scripts/setup installs them)";
    const LockShot found = showLockScreen({});
    if (found.failure.starts_with("no X server")) GTEST_SKIP() << found.failure;
    ASSERT_TRUE(found.failure.empty()) << found.failure;
    const LockShot boxes = showLockScreen(ownOnly);
    ASSERT_TRUE(boxes.failure.empty()) << boxes.failure;
    keep(found.shot, "every-script-lyrics");
    keep(boxes.shot, "every-script-lyrics-boxes");
    int differing = 0;
    for (int y = kLyricsTop; y < kLyricsBottom; ++y)
        for (int x = 0; x < kLockWidth; ++x) {
            const Rgba8 p = found.shot.pixel(x, y), q = boxes.shot.pixel(x, y);
            differing += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 48;
        }
    EXPECT_GT(differing, 100) << "the Japanese lyric shows as with its letters missing";
}

} // namespace every_script
} // namespace tessaly::testing

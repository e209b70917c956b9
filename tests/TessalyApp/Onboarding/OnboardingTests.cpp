/*
 * Checks the first-launch tour from the gate that decides whether it opens, through the model that
 * walks the pages and edits the settings, to the views and the window. Most tests build a Fixture,
 * whose weather, wallpaper and sound settings are shared by the model and the test, so a step
 * taken in the tour can be read straight from the settings. Some tests call the model directly;
 * others press controls found in the accessibility tree, as a user would. A test that drives the
 * main loop by hand makes its ManualMainLoopScope before the Fixture, because the Fixture takes
 * the shared loop while it is being built.
 */
#include "TessalyApp/Onboarding/OnboardingChoices.hpp"
#include "TessalyApp/Onboarding/OnboardingGate.hpp"
#include "TessalyApp/Onboarding/OnboardingModel.hpp"
#include "TessalyApp/Onboarding/OnboardingSteps.hpp"
#include "TessalyApp/Onboarding/OnboardingView.hpp"
#include "TessalyApp/Onboarding/OnboardingWindowController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace tessaly {
namespace {

using namespace platform;
using Content = OnboardingPage::Content;

// The three settings models a tour edits, on a suite of their own, with a catalogue of two
// wallpapers on disk and three that still have to be downloaded.
struct Fixture {
    // Comes first so that the folder is still there while the members declared after it are
    // destroyed.
    testing::TemporaryDirectory folder;
    // All three settings models are built on this one suite, so it has to be declared before them.
    UserDefaults defaults{"tour-tests"};
    WeatherSettings settings{defaults};
    SoundSettings sound{defaults};
    // Tests use positions in this list: 0 is remote-a, 1 local-a, 2 remote-b, 3 local-b and 4
    // remote-c. Local and remote entries are mixed so that putting the local ones first changes
    // the order.
    std::vector<Wallpaper> catalog;
    // On the loop of the test that makes the fixture.
    std::shared_ptr<FilePresence> presence = FilePresence::make(MainLoop::shared());
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<OnboardingModel> model;
    // Counts the change signals of all three settings models together.
    int changes = 0;
    // Declared last, so the subscriptions go before the counter and the signals they use.
    std::vector<Cancellable> subscriptions;

    Fixture() {
        for (const auto* id : {"remote-a", "local-a", "remote-b", "local-b", "remote-c"}) {
            const std::string name(id);
            const auto file = folder / (name + ".png");
            // A "remote" entry points into the same folder but gets no file, so only local-a and
            // local-b count as usable.
            if (name.starts_with("local")) std::ofstream(file) << "picture";
            catalog.push_back({.id = name, .title = name, .source = {.url = file, .kind = WallpaperSource::Kind::image}});
        }
        wallpaper = std::make_shared<WallpaperSettings>(defaults, catalog, WallpaperSettings::whenFileExists(presence));
        model = std::make_shared<OnboardingModel>(settings, *wallpaper, sound);
        // The sinks capture this, so a Fixture must stay where it was built and not be copied or
        // moved.
        for (auto* signal : {&settings.changes, &wallpaper->changes, &sound.changes})
            subscriptions.push_back(signal->publisher().sink([this] { ++changes; }));
    }
};

TEST(OnboardingGate, OpensOnlyOnTheFirstLaunch) {
    // An empty optional means that the key is not stored at all, which is not the same as false.
    // On a fresh start the tour opens and the completed key stays absent. When asked holds even
    // false, the tour stays shut and completed is written as true.
    struct Case {
        const char* name;
        std::optional<bool> completed, asked;
        bool opens;
        std::optional<bool> completedAfter;
    };
    for (const auto& c : {Case{"fresh", {}, {}, true, {}},
                          Case{"completed", true, {}, false, true},
                          Case{"asked false still counts", {}, false, false, true},
                          Case{"unfinished first tour", false, true, false, true}}) {
        // Each row gets a suite of its own, named by a hash of its label, and clearing it removes
        // values left by an earlier run.
        UserDefaults defaults(std::string("gate-") + std::to_string(std::hash<std::string>{}(c.name)));
        defaults.removeDomain();
        if (c.completed) defaults.set(OnboardingGate::kOnboardingCompleted, *c.completed);
        if (c.asked) defaults.set(OnboardingGate::kAskedAccessibilityOnce, *c.asked);
        EXPECT_EQ(OnboardingGate::prepareForLaunch(defaults), c.opens) << c.name;
        // Read as an object and not as a bool, so that a key that is absent can be told from one
        // that holds false.
        const auto stored = defaults.object(OnboardingGate::kOnboardingCompleted);
        EXPECT_EQ(stored.has_value(), c.completedAfter.has_value()) << c.name;
        if (stored && c.completedAfter) {
            EXPECT_EQ(stored->boolean(), c.completedAfter) << c.name;
        }
    }
}

TEST(OnboardingModel, NavigatesWithinTheTable) {
    ManualMainLoopScope scope;
    Fixture f;
    auto& model = *f.model;
    EXPECT_EQ(model.primaryTitle(), "Take the tour");
    // Going back on the first page has no effect; the index must not run below 0.
    model.back();
    EXPECT_EQ(model.navigator().index, 0u);
    // Skipping the tour leads to the permissions page, not to the end, and a second skip stays
    // there.
    model.skipTour();
    EXPECT_EQ(model.navigator().current().id, Content::permissions);
    model.skipTour();
    EXPECT_EQ(model.navigator().current().id, Content::permissions);
    model.advance();
    EXPECT_EQ(model.primaryTitle(), "Start tessaly");
    // advance moves from permissions to the last page but does not finish the tour; that is left
    // to primary, which calls onFinish there.
    model.advance();
    EXPECT_EQ(model.navigator().current().id, Content::ready);
    int finished = 0;
    model.onFinish = [&] { ++finished; };
    model.primary();
    EXPECT_EQ(finished, 1);

    // Works on a table without its last page. The sound page is at index 3, after welcome, weather
    // and backdrop, and asking for a page that is not listed leaves the index there.
    OnboardingNavigator navigator;
    navigator.pages.pop_back();
    navigator.go(Content::sound);
    navigator.go(Content::ready); // not in this table
    EXPECT_EQ(navigator.index, 3u);
}

TEST(OnboardingModel, SkipForNowUndoesOnlyWhatChangedSinceArrival) {
    ManualMainLoopScope scope;
    Fixture f;
    auto& model = *f.model;
    // Starts from sky on and rain off, so that switching snow on changes two values at once: snow
    // itself and, through the coupling, the sky.
    f.settings.setRainOn(false);
    f.settings.setSkyOn(true);
    model.advance(); // weather
    // Arriving on a page with choices takes a snapshot, and that snapshot is what skipForNow
    // restores.
    ASSERT_TRUE(model.entered());
    model.toggle(WeatherKind::snow);
    EXPECT_TRUE(f.settings.snowOn());
    EXPECT_FALSE(f.settings.skyOn());
    // Restores both values, not just the one that was toggled, and then moves on to the next page.
    model.skipForNow();
    EXPECT_FALSE(f.settings.snowOn());
    EXPECT_TRUE(f.settings.skyOn());
    EXPECT_EQ(model.navigator().current().id, Content::backdrop);

    // Back from permissions to sound takes a fresh snapshot: the earlier change stays.
    model.advance();                    // sound
    f.sound.setAmbientOn(true);         // changed on the sound page
    model.advance();                    // permissions: no snapshot
    EXPECT_FALSE(model.entered());
    model.back();                       // sound again
    // Gives the skip something to undo, so that it really goes back to a snapshot.
    f.sound.setThunderOn(!f.sound.thunderOn());
    // Read after the return to the page. If the skip used the snapshot from the first visit,
    // ambient would fall back to its value before that visit's change.
    const bool ambient = f.sound.ambientOn();
    model.skipForNow();
    EXPECT_EQ(f.sound.ambientOn(), ambient);
}

TEST(OnboardingChoices, RestoringTheCurrentValuesSendsNothing) {
    ManualMainLoopScope scope;
    Fixture f;
    const auto now = OnboardingChoices::read(f.settings, *f.wallpaper, f.sound);
    // Only what restore itself sends is to be counted.
    f.changes = 0;
    now.restore(f.settings, *f.wallpaper, f.sound);
    EXPECT_EQ(f.changes, 0);

    // The couplings do not undo a restore: sky on with rain and snow off comes back exactly.
    f.settings.setSkyOn(true);
    const auto sky = OnboardingChoices::read(f.settings, *f.wallpaper, f.sound);
    // Rain and snow are now on and the sky is off, so restore has to turn all three around without
    // one setter undoing another.
    f.settings.setRainOn(true);
    f.settings.setSnowOn(true);
    sky.restore(f.settings, *f.wallpaper, f.sound);
    // Compares the complete choices, so a side effect on any other value in them would show as
    // well.
    EXPECT_EQ(OnboardingChoices::read(f.settings, *f.wallpaper, f.sound), sky);
}

TEST(WeatherStep, KeysSwitchWeatherAndPickingARainKindMakesItRain) {
    ManualMainLoopScope scope;
    Fixture f;
    f.settings.setSkyOn(true);
    f.model->toggle(WeatherKind::snow);
    EXPECT_TRUE(f.settings.snowOn());
    EXPECT_FALSE(f.settings.skyOn());
    // Rain goes off first, so the check below shows that the pick switches it on and does not
    // merely change its kind.
    f.settings.setRainOn(false);
    f.model->pickRainKind(RainKind::storm);
    EXPECT_EQ(f.settings.rainKind(), RainKind::storm);
    EXPECT_TRUE(f.settings.rainOn());
}

// Both groups keep their catalogue order: the local ones 1 and 3 come first, then the remote ones
// 0 and 2. Four picks are returned from the five entries, so remote-c falls out.
TEST(BackdropStep, PicksPutWallpapersOnDiskFirst) {
    Fixture f;
    std::vector<std::string> ids;
    for (const auto& pick : OnboardingModel::picks(f.catalog, *f.wallpaper)) ids.push_back(pick.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"local-a", "local-b", "remote-a", "remote-b"}));
}

TEST(BackdropStep, GalleryKeyNeverSwitchesOnAMissingFile) {
    ManualMainLoopScope scope;
    Fixture f;
    const auto picks = OnboardingModel::picks(f.catalog, *f.wallpaper);
    // A selection whose file is missing and nothing on disk among the picks: nothing changes.
    f.wallpaper->setOn(false);
    f.wallpaper->setSelectedID("remote-a");
    // Entries 0 and 2 are remote-a and remote-b, neither of which has a file, so there is nothing
    // to fall back on and the wallpaper stays off.
    f.model->useGallery({f.catalog[0], f.catalog[2]});
    EXPECT_FALSE(f.wallpaper->isOn());
    // A selection whose file is missing is replaced by the first pick on disk.
    f.wallpaper->setSelectedID("remote-a");
    f.settings.setSkyOn(true);
    // These picks begin with local-a, which replaces the missing selection; switching the
    // wallpaper on also puts the sky out.
    f.model->useGallery(picks);
    EXPECT_EQ(f.wallpaper->selectedID(), "local-a");
    EXPECT_TRUE(f.wallpaper->isOn());
    EXPECT_FALSE(f.settings.skyOn());
    EXPECT_EQ(f.model->choice(), OnboardingModel::Choice::gallery);
    f.model->useLiveSky();
    EXPECT_EQ(f.model->choice(), OnboardingModel::Choice::liveSky);
    f.model->useMine();
    EXPECT_EQ(f.model->choice(), OnboardingModel::Choice::mine);
}

TEST(BackdropStep, ALateDownloadDoesNotSwitchTheDesktop) {
    ManualMainLoopScope scope;
    Fixture f;
    // Keeps each download's callback unanswered, so the test decides when, and after which other
    // steps, a file arrives.
    std::vector<std::function<void(std::optional<Wallpaper>)>> waiting;
    f.model->fetch = [&](const Wallpaper&, std::function<void(std::optional<Wallpaper>)> done) {
        waiting.push_back(std::move(done));
    };
    const auto& remote = f.catalog[0];
    const auto arrive = [&](std::size_t i) {
        // The file has to be on disk before the callback runs, because a wallpaper counts as
        // usable only when its file exists.
        std::ofstream(remote.source.url.path()) << "picture";
        waiting[i](remote);
    };

    // Arrives while the pick still stands: chosen, sky off, wallpaper on.
    f.settings.setSkyOn(true);
    f.model->fetchAndUse(remote);
    // Asking for the download must not switch anything yet; the desktop changes only on arrival.
    EXPECT_FALSE(f.wallpaper->isOn());
    arrive(0);
    EXPECT_EQ(f.wallpaper->selectedID(), "remote-a");
    EXPECT_TRUE(f.wallpaper->isOn());
    EXPECT_FALSE(f.settings.skyOn());

    // Chosen something else, skipped, or closed before it arrived: nothing changes.
    for (const auto& meanwhile : std::vector<std::function<void()>>{[&] { f.model->useLiveSky(); },
                                                                    [&] { f.model->skipForNow(); },
                                                                    [&] { f.model->close(); }}) {
        // All rounds share one Fixture, so the starting point is set again each time.
        f.wallpaper->setOn(false);
        f.wallpaper->setSelectedID("local-b");
        f.model->fetchAndUse(remote);
        meanwhile();
        // Read after the step in between, since useLiveSky changes the sky itself; only a change
        // made by the arrival would be wrong.
        const bool sky = f.settings.skyOn();
        // The last callback in the list belongs to the latest request.
        arrive(waiting.size() - 1);
        EXPECT_EQ(f.wallpaper->selectedID(), "local-b");
        EXPECT_FALSE(f.wallpaper->isOn());
        EXPECT_EQ(f.settings.skyOn(), sky);
    }
}

// The tour's tiles are the gallery's: they show what the library knows of each file, and a press
// goes through the library's download (at once for a file on disk; a wallpaper that cannot be
// fetched changes nothing).
TEST(BackdropStep, TilesDownloadThroughTheLibrary) {
    ManualMainLoopScope scope;
    Fixture f;
    // Shares the presence object with the wallpaper settings, so both judge by the same source
    // whether a file is there.
    auto library = WallpaperLibrary::make({.folder = f.folder / "library", .bundled = f.catalog, .presence = f.presence});
    NotificationCenter center;
    auto server = VirtualWindowServer::make(scope.loop(), center);
    // The services hold plain pointers into the Fixture and to the library. The controller is
    // declared after both and so is destroyed before them.
    auto controller = std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{
        .server = server, .defaults = &f.defaults, .wallpaper = f.wallpaper.get(), .sound = &f.sound,
        .library = library.get()});
    controller->show(f.settings);
    auto& model = *controller->model();
    model.go(Content::backdrop);
    f.wallpaper->setOn(false);
    auto& window = *controller->window();
    // Presses a tile the way assistive technology would. The window is drawn first so that the
    // tree shows the current page, and the loop is run afterwards so that queued work takes
    // effect. The tree is kept in a variable because the tile points into it. A failed ASSERT_NE
    // leaves only this lambda, not the test.
    const auto press = [&](const std::string& title) {
        window.displayIfNeeded();
        const auto tree = window.host().accessibilityTree();
        auto* tile = tree.find(title);
        ASSERT_NE(tile, nullptr) << title;
        tile->activate();
        scope.loop().runPending();
    };

    press("local-b");
    EXPECT_EQ(f.wallpaper->selectedID(), "local-b");
    EXPECT_TRUE(f.wallpaper->isOn());

    // This download cannot succeed. The earlier selection has to stay, the tile goes back to
    // offering the download, and no pick may be left waiting, or a later arrival could still
    // switch the desktop.
    press("remote-a");
    EXPECT_EQ(f.wallpaper->selectedID(), "local-b");
    EXPECT_EQ(library->availability(f.catalog[0]).kind, WallpaperAvailability::Kind::remote);
    EXPECT_EQ(model.pendingPick(), std::nullopt);
}

// On screen the welcome page runs the live preview over what the desktop shows; drawn off screen
// it shows the still stand-in and never asks for the desktop's picture.
TEST(WelcomeStep, OnScreenThePreviewIsLiveOverTheDesktopsPicture) {
    ManualMainLoopScope scope;
    Fixture f;
    int pictures = 0;
    // Counts the requests and returns no picture, so the live preview also has to manage without
    // one.
    const WelcomePreview preview{.desktopPicture = [&](DesktopLook::Decode) -> WelcomePreview::Picture {
        ++pictures;
        return nullptr;
    }};
    // Drawn straight to an image without a window, which is the case where the desktop's picture
    // must not be asked for.
    const auto image = renderImage(AnyView(OnboardingView{.model = f.model, .welcome = preview}), {.scale = 1});
    EXPECT_EQ(image.width(), 760);
    EXPECT_EQ(pictures, 0);

    NotificationCenter center;
    auto server = VirtualWindowServer::make(scope.loop(), center);
    auto controller = std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{
        .server = server, .defaults = &f.defaults, .wallpaper = f.wallpaper.get(), .sound = &f.sound, .welcome = preview});
    controller->show(f.settings);
    auto& window = *controller->window();
    window.displayIfNeeded();
    // How often the picture is asked for depends on how often the page is drawn, so only a count
    // above zero is required.
    EXPECT_GT(pictures, 0);
    EXPECT_NE(window.host().accessibilityTree().find(
                  "Preview of the weather over a sample desktop. Drag the sample window to move it."),
              nullptr);
}

// The tour calls where the weather lands the panel, and the dock only on a desktop that has one.
TEST(OnboardingView, NamesTheDockOnlyWhereOneIsFound) {
    // Each round makes its own loop, model and host, so nothing of the first wording can linger in
    // the second.
    for (const bool dock : {false, true}) {
        ManualMainLoopScope scope;
        Fixture f;
        f.model->dockFound = dock;
        ViewHost host(AnyView(OnboardingView{.model = f.model}), {}, scope.loop());
        host.setSize({760, 520});
        // Looks for one text record that equals the whole string, so a sentence drawn in several
        // runs would not be found. Updating first makes the display list match the model's current
        // page.
        const auto drawn = [&](const std::string& text) {
            host.update();
            const auto& records = host.displayList().records;
            return std::any_of(records.begin(), records.end(), [&](const auto& record) {
                const auto* run = std::get_if<TextRecord>(&record);
                return run && run->text == text;
            });
        };
        const std::string bar = dock ? "dock" : "panel";
        EXPECT_TRUE(drawn("Rain on your " + bar + ", snow on your windows.")) << bar;
        f.model->go(Content::permissions);
        // Lets time pass on the manual loop, so that the page change can settle before its text is
        // looked for.
        scope.loop().advance(1);
        EXPECT_TRUE(drawn(dock ? "Dock and windows" : "Panel and windows")) << bar;
        EXPECT_TRUE(drawn("With access to the window list, rain splashes exactly on the " + bar +
                          " and on window title bars. Without it, tessaly estimates where they are."))
            << bar;
    }
}

TEST(ReadyStep, SummarisesTheChoices) {
    ManualMainLoopScope scope;
    Fixture f;
    // With all three kinds off, the summary has to say "Clear" and not come out empty.
    f.settings.setSnowOn(false);
    f.settings.setRainOn(false);
    f.settings.setFirefliesOn(false);
    EXPECT_EQ(ReadyStep::weatherSummary(*f.model), "Clear");
    // Rain is named by its kind, "Steady rain", and the kinds that are on are joined with a middle
    // dot.
    f.settings.setRainKind(RainKind::steady);
    f.settings.setRainOn(true);
    f.settings.setFirefliesOn(true);
    EXPECT_EQ(ReadyStep::weatherSummary(*f.model), "Steady rain \u00B7 Fireflies");
    // The wallpaper goes off first, so that the sky is what the backdrop summary has to name.
    f.wallpaper->setOn(false);
    f.settings.setSkyOn(true);
    EXPECT_EQ(ReadyStep::backdropSummary(*f.model), "Live sky");
    f.sound.setAmbientOn(true);
    f.sound.setThunderOn(true);
    EXPECT_EQ(ReadyStep::soundSummary(*f.model), "On \u00B7 thunder");
}

// The tray glyph on the last page is drawn as a template is: light on the dark look, dark on
// the light one, never black on black.
TEST(ReadyStep, TheTrayGlyphTakesTheLabelColourOfTheLook) {
    ManualMainLoopScope scope;
    Fixture f;
    for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
        auto model = std::make_shared<OnboardingModel>(f.settings, *f.wallpaper, f.sound);
        model->go(Content::ready);
        const OnboardingView view{.model = model};
        // The page is laid out twice: once into an image for its pixels and once in a host for the
        // glyph's frame. Both use the same size, and at scale 1 a point is one pixel, so the
        // frame's coordinates can index the image directly.
        const auto image = renderImage(AnyView(view), {.scale = 1, .appearance = appearance});
        ViewHost host(AnyView(view), {.appearance = appearance}, scope.loop());
        host.setSize({760, 610});
        host.update();
        const auto tree = host.accessibilityTree(); // kept: what find returns points into it
        const auto* glyph = tree.find("The tray icon");
        ASSERT_NE(glyph, nullptr);
        int light = 0, dark = 0;
        for (int y = int(glyph->frame.y); y < int(glyph->frame.y + glyph->frame.height); ++y)
            for (int x = int(glyph->frame.x); x < int(glyph->frame.x + glyph->frame.width); ++x) {
                const auto pixel = image.pixel(x, y);
                const int sum = pixel.r + pixel.g + pixel.b;
                // The sum of the three channels is compared with three times a mean level. Above
                // 510 a pixel is light, below 180 it is dark, and the greys between, such as
                // softened edges, count as neither.
                light += sum > 3 * 170;
                dark += sum < 3 * 60;
            }
        // Only the shade that stands out from the page is checked. On the dark page the background
        // itself adds dark pixels, so their number would prove nothing about the glyph.
        if (appearance == ColorScheme::dark) EXPECT_GT(light, 12) << "no light glyph on the dark page";
        else EXPECT_GT(dark, 12) << "no dark glyph on the light page";
    }
}

// Every page renders light and dark at the window's size, and names its page in the header.
// With TESSALY_RENDER_DIR set the pictures are kept there for a person to look at.
TEST(OnboardingView, RendersEveryPageLightAndDark) {
    ManualMainLoopScope scope;
    Fixture f;
    // Null when the variable is not set; the pages are then still rendered and checked, but
    // nothing is written.
    const char* keep = std::getenv("TESSALY_RENDER_DIR");
    auto library = WallpaperLibrary::make({.folder = f.folder / "library", .bundled = f.catalog, .presence = f.presence});
    const auto thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), f.presence);
    for (const auto& page : OnboardingPage::table()) {
        for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
            auto model = std::make_shared<OnboardingModel>(f.settings, *f.wallpaper, f.sound);
            model->go(page.id);
            const OnboardingView view{.model = model, .library = library.get(), .thumbnails = thumbnails.get()};
            const auto image = renderImage(AnyView(view), {.scale = 1, .appearance = appearance});
            EXPECT_EQ(image.width(), 760);
            EXPECT_EQ(image.height(), 610);
            // Serves only to find a button by its label, which does not depend on the look, so no
            // appearance is passed.
            ViewHost host(AnyView(view), {}, scope.loop());
            host.setSize({760, 610});
            host.update();
            const auto tree = host.accessibilityTree();
            // The first page has nothing to go back to and offers to skip the tour; every other
            // page in the table must have a way back.
            EXPECT_NE(tree.find(page.id == Content::welcome ? "Skip tour" : "Back"), nullptr) << caseName(page.id);
            if (keep) {
                // The suffix for the dark look keeps the two pictures of a page from overwriting
                // each other.
                const auto name = "onboarding-" + std::string(caseName(page.id)) +
                                  (appearance == ColorScheme::dark ? "-dark" : "") + ".png";
                writeImageFile(std::filesystem::path(keep) / name, image, ImageFormat::png);
            }
        }
    }
}

TEST(OnboardingWindowController, ClosingCompletesTheTourAndAReopenStartsOver) {
    ManualMainLoopScope scope;
    Fixture f;
    NotificationCenter center;
    auto server = VirtualWindowServer::make(scope.loop(), center);
    auto controller = std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{
        .server = server, .defaults = &f.defaults, .wallpaper = f.wallpaper.get(), .sound = &f.sound});
    std::vector<bool> opens;
    // Also runs for a show that finds the window already open, so it reports each show and not
    // only a change of state.
    controller->onOpenChange = [&](bool open) {
        // The tour counts as completed before anyone hears that it closed.
        if (!open) {
            EXPECT_TRUE(f.defaults.boolForKey(OnboardingGate::kOnboardingCompleted));
        }
        opens.push_back(open);
    };
    controller->show(f.settings);
    ASSERT_TRUE(controller->window());
    // Leaves the first page, so that the second show can be told from a tour that starts over: the
    // index must still be 1.
    controller->model()->advance();
    f.settings.setDarkAppearance(true);
    controller->show(f.settings); // brings it forward: same page, appearance refreshed
    EXPECT_EQ(controller->model()->navigator().index, 1u);
    EXPECT_EQ(controller->window()->window()->appearance(), Appearance::darkAqua);
    // The window has no window-manager frame: its own close dot closes it.
    controller->window()->displayIfNeeded();
    const auto tree = controller->window()->host().accessibilityTree();
    ASSERT_NE(tree.find("Close"), nullptr);
    tree.find("Close")->activate();
    // The window is gone as soon as the press returns, before the loop is run again.
    EXPECT_FALSE(controller->window());
    // One entry for each of the two shows and one for the close.
    EXPECT_EQ(opens, (std::vector<bool>{true, true, false}));
    // Runs the work that closing may have queued, so that it does not reach into the reopened
    // tour.
    scope.loop().runPending();

    // After a close, show begins with the first page, unlike the show above that met an open
    // window.
    controller->show(f.settings);
    EXPECT_EQ(controller->model()->navigator().index, 0u);
    // The primary key on the last page closes the window the same way.
    controller->model()->go(Content::ready);
    controller->model()->primary();
    EXPECT_FALSE(controller->window());
}

} // namespace
} // namespace tessaly

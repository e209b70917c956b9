/*
 * Checks the update window from its wording to its pixels. A driver test calls GlassUserDriver as
 * an updater would, then reads the model it filled, presses the actions stored there and compares
 * the answers that come back through the callbacks. The windows live in a virtual window server on
 * a manually driven main loop, so an animation moves when a test advances that loop. The view
 * tests skip the driver: they build a model or panel by hand, look up its labels in the
 * accessibility tree and render it to an image. Two of them also write their pictures to the
 * folder named by TESSALY_RENDER_DIR.
 */
#include "TessalyApp/Updates/GlassUserDriver.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/UpdatesPanel.hpp"
#include "TessalyApp/Updates/UpdateModel.hpp"
#include "TessalyApp/Updates/UpdateView.hpp"
#include "TessalyApp/Updates/UpdateWindowController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/RecordingUrlOpener.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;
using Case = UpdatePhase::Case;

// An offer of 1.1 to someone on 1.0, its notes parsed from HTML that holds a heading, a paragraph
// and a list item with bold text.
UpdateOffer sampleOffer() {
    return {.version = "1.1",
            .current = "1.0",
            .notes = ReleaseNotes::blocks("<h2>Weather and wallpapers</h2><p>Everything tessaly does.</p><ul><li><b>Rain.</b> "
                                          "On the Dock.</li></ul>",
                                          std::nullopt)};
}

TEST(UpdateText, NamesEachStep) {
    const auto offer = std::optional<UpdateOffer>(sampleOffer());
    // With no offer to name a version, the title falls back on the current version passed last;
    // with one, the offer's 1.1 wins over that 1.0.
    EXPECT_EQ(UpdateText::title(UpdatePhase::downloading(std::nullopt), std::nullopt, "1.0"), "tessaly 1.0 is here");
    EXPECT_EQ(UpdateText::title(UpdatePhase::offer(), offer, "1.0"), "tessaly 1.1 is here");
    EXPECT_EQ(UpdateText::subtitle(UpdatePhase::upToDate(), offer, "1.1"), "tessaly 1.1 is the newest version.");
    // An empty failure message still gives a subtitle, an empty one, which is not the same as the
    // missing subtitle of the checking phase below.
    EXPECT_EQ(UpdateText::subtitle(UpdatePhase::failed(""), std::nullopt, "1.0"), std::optional<std::string>(""));
    EXPECT_EQ(UpdateText::subtitle(UpdatePhase::checking(), std::nullopt, "1.0"), std::nullopt);
    // The "9" passed as the current version must not show up: when there is an offer, the sentence
    // takes its 1.0 from the offer.
    EXPECT_EQ(UpdateText::subtitle(UpdatePhase::ready(), offer, "9"), "You have 1.0. Your settings stay as they are.");
    for (const auto& phase : {UpdatePhase::offer(), UpdatePhase::checking(), UpdatePhase::installed(),
                              UpdatePhase::upToDate(), UpdatePhase::failed("x")})
        EXPECT_EQ(UpdateText::status(phase), std::nullopt);
    EXPECT_EQ(UpdateText::status(UpdatePhase::preparing(0.5)), "Getting it ready");
    EXPECT_EQ(UpdateText::percent(0), "0%");
    EXPECT_EQ(UpdateText::percent(1), "100%");
    EXPECT_EQ(UpdateText::percent(0.42), "42%");
    // 42.5 falls between two whole percents. Either neighbour is accepted here, as long as no
    // decimals are shown.
    EXPECT_EQ(UpdateText::percent(0.425).find('.'), std::string::npos);
}

// The loop, notification center and window server a test needs. The order of the members matters:
// the server is built from the two above it, so it has to be created after them and destroyed
// before them.
struct Window {
    ManualMainLoopScope scope;
    NotificationCenter center;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), center);
};

// Calls show twice with the same model, once per phase, and follows the one window from 288 to 640
// high. The top edge is maxY, so y grows upwards here and the extra 352 have to come from lowering
// the bottom edge.
TEST(UpdateWindowController, GrowsDownwardsWithItsTopEdgeFixed) {
    Window w;
    auto owner = std::make_shared<UpdateWindowController>(w.server);
    auto& controller = *owner;
    std::vector<std::string> events;
    controller.onOpenChange = [&](bool open) { events.push_back(open ? "open" : "closed"); };
    controller.onClose = [&] { events.push_back("onClose"); };
    auto model = std::make_shared<UpdateModel>(UpdatePhase::checking(), std::nullopt, "1.0");
    controller.show(model, true);
    const auto first = controller.window()->window()->frame();
    EXPECT_EQ(first.height, 288);
    // Kept as an address, to prove further down that the second show reuses the same view host
    // instead of building a new one.
    const auto* content = &controller.window()->host();
    model->setPhase(UpdatePhase::offer());
    EXPECT_EQ(controller.window()->window()->frame().height, 288); // the model alone does not resize
    controller.show(model, true);
    const auto grown = controller.window()->window()->frame();
    EXPECT_EQ(grown.height, 640);
    // The frame jumps to its final value at once; what is drawn on the way there is
    // presentationFrame, checked next.
    EXPECT_DOUBLE_EQ(grown.maxY(), first.maxY());
    // On screen the growth is shown step by step, the top edge staying put all the way.
    const auto& window = *controller.window()->window();
    EXPECT_TRUE(window.isAnimating());
    // A tenth of a second of loop time has to land inside the animation, and the further half
    // second below has to end it. Changing the duration of the resize can therefore break this
    // test.
    w.scope.loop().advance(0.1);
    const auto midway = window.presentationFrame();
    EXPECT_GT(midway.height, 288);
    EXPECT_LT(midway.height, 640);
    EXPECT_NEAR(midway.maxY(), first.maxY(), 1e-9);
    w.scope.loop().advance(0.5);
    EXPECT_FALSE(window.isAnimating());
    EXPECT_EQ(window.presentationFrame(), grown);
    EXPECT_EQ(&controller.window()->host(), content);
    // The second show found the window already open, so it must not report another opening.
    EXPECT_EQ(events, (std::vector<std::string>{"open"}));

    // Closes the window itself, not through the controller, as a click on its close button would.
    // The controller has to notice, report the closed state before onClose, and let go of its
    // window.
    controller.window()->window()->close();
    EXPECT_EQ(events, (std::vector<std::string>{"open", "closed", "onClose"}));
    EXPECT_FALSE(controller.window());
}

// A driver whose answers the test reads back.
struct DriverFixture : Window {
    // Declared in the derived struct, so the loop and server in the base exist before the driver
    // and outlast it.
    GlassUserDriver driver;
    std::vector<std::string> answers;
    // The driver's controller needs the virtual server before the first show call, since that is
    // where its windows are to open.
    DriverFixture() { driver.controller()->setServer(server); }
    // Records an update choice as a word, in the order given. The callback keeps a pointer to the
    // fixture, so it must not be called once the fixture is gone.
    std::function<void(UpdateChoice)> reply() {
        return [this](UpdateChoice choice) {
            answers.push_back(choice == UpdateChoice::install ? "install" : choice == UpdateChoice::skip ? "skip" : "dismiss");
        };
    }
    // Records a fixed word each time it is called, for callbacks that carry no choice. It shares
    // the answers list with reply, so one comparison covers both kinds.
    std::function<void()> note(std::string what) {
        return [this, what] { answers.push_back(what); };
    }
    // Presses an action as a key does: on a copy, since pressing may replace the model's actions.
    static void press(std::function<void()> action) { action(); }
};

// Each chunk is 1,000 of 1,000,000 bytes, a tenth of a percent, so 1,000 chunks should change the
// model about 100 times and not 1,000. The range of 99 to 101 leaves room for how the first and
// last percent are counted.
TEST(GlassUserDriver, ReportsDownloadProgressOncePerPercent) {
    DriverFixture f;
    f.driver.showDownloadInitiated(f.note("cancel"));
    f.driver.showDownloadDidReceiveExpectedContentLength(1'000'000);
    int phases = 0;
    // Subscribed after the length was announced, so changes made by the two calls above are not
    // counted.
    auto subscription = f.driver.model()->objectWillChange.publisher().sink([&] { ++phases; });
    for (int i = 0; i < 1000; ++i) f.driver.showDownloadDidReceiveData(1000);
    EXPECT_GE(phases, 99);
    EXPECT_LE(phases, 101);
    f.driver.showDownloadDidReceiveData(5000); // more than announced
    // 1,005,000 of 1,000,000 bytes would be 1.005; the fraction stops at 1.
    EXPECT_EQ(f.driver.model()->phase(), UpdatePhase::downloading(1.0));

    // Starting again drops the earlier count and length. An announced length of 0 gives nothing to
    // divide by, so the progress stays unknown however many bytes arrive.
    f.driver.showDownloadInitiated(f.note("cancel"));
    f.driver.showDownloadDidReceiveExpectedContentLength(0);
    f.driver.showDownloadDidReceiveData(123);
    EXPECT_EQ(f.driver.model()->phase(), UpdatePhase::downloading(std::nullopt));
}

// Walks one driver through several offers in a row. The steps build on each other: the item keeps
// the flags set earlier, and the answers list is emptied just where a new count starts.
TEST(GlassUserDriver, OffersAnswerOnceAndFollowTheirFlags) {
    DriverFixture f;
    auto opener = std::make_shared<RecordingUrlOpener>();
    f.driver.setUrlOpener(opener);
    UpdateItem item{.version = "1.1", .displayVersion = "1.1", .infoURL = "https://example.test/1.1"};

    // Later answers dismiss once; the window then closes without a second answer.
    f.driver.showUpdateFound(item, {.userInitiated = true}, f.reply());
    // An action that is set means the choice is offered; an empty one means it is not.
    ASSERT_TRUE(f.driver.model()->skip);
    f.press(f.driver.model()->later);
    // Later closes the window, and closing a window also counts as dismissing. The single answer
    // below shows that the two do not add up.
    EXPECT_FALSE(f.driver.controller()->window());
    EXPECT_EQ(f.answers, (std::vector<std::string>{"dismiss"}));

    // A critical offer cannot be skipped.
    f.answers.clear();
    item.critical = true;
    f.driver.showUpdateFound(item, {.userInitiated = true}, f.reply());
    EXPECT_FALSE(f.driver.model()->skip);

    // Information only with a page: install opens it, answers dismiss and closes.
    item.informationOnly = true;
    // This replaces the critical offer, which nobody answered. The list was last cleared before
    // that offer, so the one dismiss expected below covers both: the replaced offer must not add
    // an answer of its own.
    f.driver.showUpdateFound(item, {.userInitiated = true}, f.reply());
    f.press(f.driver.model()->install);
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{"https://example.test/1.1"}));
    EXPECT_EQ(f.answers, (std::vector<std::string>{"dismiss"}));
    // A page that is not http or https is never opened.
    item.infoURL = "file:///etc/passwd";
    f.driver.showUpdateFound(item, {.userInitiated = true}, f.reply());
    f.press(f.driver.model()->install);
    // The one address is still the https page from the step before.
    EXPECT_EQ(opener->opened().size(), 1u);

    // Closing the ready window answers dismiss once; the model stays, focus finds no window.
    f.answers.clear();
    // From here the window is closed directly, with no action pressed, so the dismiss has to come
    // from the close itself.
    f.driver.showReadyToInstallAndRelaunch(f.reply());
    f.driver.controller()->window()->window()->close();
    EXPECT_EQ(f.answers, (std::vector<std::string>{"dismiss"}));
    EXPECT_TRUE(f.driver.model());
    // Asking for focus must not bring back a window the user has closed, although the model is
    // still there to fill one.
    f.driver.showUpdateInFocus();
    EXPECT_FALSE(f.driver.controller()->window());
}

// Parsing large notes must not hold up the caller. The offer is shown first without notes, then
// completed when the parsed blocks come back through the loop.
TEST(GlassUserDriver, ReadsDownloadedNotesOffTheMainThread) {
    DriverFixture f;
    UpdateItem item{.version = "1.1", .displayVersion = "1.1"};
    f.driver.showUpdateFound(item, {.userInitiated = true}, f.reply());
    // 32 MiB of nested tags: the call returns at once, and the notes arrive on a later turn.
    std::string nested = "<p>First</p>";
    // Reserves one MiB more than the loop fills, so the string does not move while it grows; the
    // loop overshoots 32 MiB by less than one piece.
    nested.reserve(std::size_t{33} << 20);
    while (nested.size() < (std::size_t{32} << 20)) nested += "<p><b><i><a href=\"x\"><li>";
    f.driver.showUpdateReleaseNotes(nested, std::nullopt, std::string("text/html"));
    // The loop has not run since the call, so notes found here would mean they were parsed on this
    // thread.
    EXPECT_TRUE(f.driver.model()->offer()->notes.empty());
    // Asserted, not just expected, because the next line reads the first block and an empty list
    // has none.
    ASSERT_TRUE(f.scope.loop().runUntil([&] { return !f.driver.model()->offer()->notes.empty(); }, 20));
    // The opening paragraph has to come out intact in spite of the millions of unclosed tags after
    // it.
    EXPECT_EQ(f.driver.model()->offer()->notes.front(), ReleaseNotes::Block::paragraph("First"));
}

TEST(GlassUserDriver, InstallsAndAcknowledges) {
    DriverFixture f;
    // With false the callback is held back; with true, below, it runs at once. The single "retry"
    // that follows proves both.
    f.driver.showInstallingUpdate(false, f.note("retry"));
    EXPECT_EQ(f.driver.model()->phase(), UpdatePhase::installing());
    f.driver.showInstallingUpdate(true, f.note("retry"));
    EXPECT_EQ(f.answers, (std::vector<std::string>{"retry"}));

    // Clears away the installing window, so the next check can tell that the installed notice
    // opens none and still acknowledges.
    f.driver.dismissUpdateInstallation();
    f.driver.showUpdateInstalledAndRelaunched(true, f.note("ack"));
    EXPECT_FALSE(f.driver.controller()->window());
    EXPECT_EQ(f.answers.back(), "ack");

    // A background offer is shown without taking the keyboard.
    f.driver.showUpdateFound({.version = "2", .displayVersion = "2"}, {.userInitiated = false}, f.reply());
    EXPECT_FALSE(f.driver.controller()->window()->window()->isKeyWindow());
}

// The application wires the updater into its own window's controller, which the updater owns
// through its driver: letting go of the updater still frees it, with its window shown or not.
TEST(AppUpdater, GoesWithItsLastOwnerWhileItsWindowIsWiredToIt) {
    // A fresh window server for each pass, first with no window shown and then with one.
    for (const bool windowShown : {false, true}) {
        Window f;
        std::weak_ptr<AppUpdater> released;
        {
            auto updater = std::make_shared<AppUpdater>();
            // A reference into what the updater owns, good only as long as the updater lives, so
            // it stays inside this block.
            auto& controller = *updater->userDriver().controller();
            controller.setServer(f.server);
            // This closes a circle, from updater to driver to controller and back. If the
            // controller held the updater strongly, the count would never reach zero and the check
            // after the block would fail.
            controller.setUpdater(updater);
            if (windowShown)
                updater->userDriver().showUpdateFound({.version = "1.1", .displayVersion = "1.1"},
                                                      {.userInitiated = true}, [](UpdateChoice) {});
            ASSERT_EQ(bool(controller.window()), windowShown);
            // A weak pointer does not keep the updater alive. The local shared pointer is the
            // test's one owner, and it goes at the closing brace.
            released = updater;
        }
        EXPECT_TRUE(released.expired()) << "window shown: " << windowShown;
    }
}

// The five documentation states of the update window, light and dark. With TESSALY_RENDER_DIR set
// the pictures are kept there for a person to look at.
// The hero shows the floating-island picture behind its title: its top rows are not the flat
// dusk-blue card of a hero without one.
TEST(UpdateHero, ShowsTheFloatingIslandPicture) {
    ManualMainLoopScope scope;
    // At scale 1 one point is one pixel, so the columns and the row sampled below can be read as
    // view coordinates.
    const auto image = renderImage(AnyView(UpdateHero{.title = "tessaly 1.1 is here"}).frame({.width = 600, .height = 196}),
                                   {.scale = 1, .appearance = ColorScheme::dark});
    ASSERT_EQ(image.width(), 600);
    // Starts at the opposite extremes, 765 and 0, so the first pixel sets both.
    int lo = 255 * 3, hi = 0;
    // Samples 130 pixels along row 40, from x = 40 to 556, staying clear of the left and right
    // edges.
    for (int x = 40; x < 560; x += 4) {
        const auto pixel = image.pixel(x, 40);
        lo = std::min(lo, pixel.r + pixel.g + pixel.b);
        hi = std::max(hi, pixel.r + pixel.g + pixel.b);
    }
    // The brightness is the sum of three channels, so 60 is about 20 per channel. A flat row gives
    // 0.
    EXPECT_GT(hi - lo, 60) << "the hero's top row is one flat colour";
}

// Each state is checked twice over: hosted, for its height and the texts it exposes, and rendered
// in light and dark. The rendering and its width check run even when no folder is set.
TEST(UpdateView, RendersItsFiveStates) {
    ManualMainLoopScope scope;
    const auto none = [] {};
    // One state to show: its phase, whether the model gets the sample offer, and the texts that
    // must be found in the accessibility tree.
    struct Shot {
        const char* name;
        UpdatePhase phase;
        bool offer;
        std::vector<const char*> keys;
    };
    const Shot shots[] = {
        {"found", UpdatePhase::offer(), true, {"Skip this version", "Later", "Install update"}},
        {"downloading", UpdatePhase::downloading(0.42), true, {"Cancel", "Downloading the update", "42%"}},
        {"ready", UpdatePhase::ready(), true, {"Later", "Install and relaunch"}},
        {"checking", UpdatePhase::checking(), false, {"Cancel"}},
        {"up-to-date", UpdatePhase::upToDate(), false, {"Done"}},
    };
    const char* keep = std::getenv("TESSALY_RENDER_DIR");
    for (const auto& shot : shots) {
        auto model = std::make_shared<UpdateModel>(shot.phase, shot.offer ? std::optional(sampleOffer()) : std::nullopt,
                                                   shot.offer ? "1.0" : "1.1");
        // Gives the model the actions that go with its phase, as no driver is there to do so. The
        // default serves the downloading and checking shots, which can only be cancelled.
        switch (shot.phase.which) {
        case Case::offer: model->install = none, model->later = none, model->skip = none; break;
        case Case::ready: model->install = none, model->later = none; break;
        case Case::upToDate: model->done = none; break;
        default: model->cancel = none;
        }
        const UpdateView view{.model = model};
        ViewHost host(AnyView(view), {}, scope.loop());
        // Takes the size the view asks for before the update, so the tree is built at the window's
        // real size.
        host.setSize(host.sizeThatFits({}));
        host.update();
        EXPECT_EQ(host.sizeThatFits({}).height, shot.phase.isTall() ? 640 : 288) << shot.name;
        const auto tree = host.accessibilityTree();
        for (const auto* key : shot.keys) EXPECT_NE(tree.find(key), nullptr) << shot.name << ": " << key;
        for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
            const auto image = renderImage(AnyView(view), {.scale = 1, .appearance = appearance});
            EXPECT_EQ(image.width(), 620);
            // The light picture has no suffix: the ready state gives update-ready.png and
            // update-ready-dark.png.
            if (keep)
                writeImageFile(std::filesystem::path(keep) /
                                   ("update-" + std::string(shot.name) + (appearance == ColorScheme::dark ? "-dark" : "") + ".png"),
                               image, ImageFormat::png);
        }
    }
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// Both passes share one updater that is created but not started, so the buttons stay disabled with
// or without a feed. What changes between the passes is the sentence that explains the panel.
TEST(UpdatesPanel, GreysOutWithoutAFeedButDrawsFullyOffScreen) {
    ManualMainLoopScope scope;
    auto updater = std::make_shared<AppUpdater>();
    for (const bool configured : {false, true}) {
        const UpdatesPanel panel{.updater = updater, .configured = configured};
        ViewHost host(AnyView(panel), {}, scope.loop());
        host.setSize({700, 120});
        host.update();
        const auto tree = host.accessibilityTree();
        // Asserted, since the result is dereferenced next and a missing button gives a null
        // pointer.
        ASSERT_NE(tree.find("Check now"), nullptr);
        // Check now waits for the updater in either case; Download waits for Auto check.
        EXPECT_FALSE(tree.find("Check now")->isEnabled) << configured;
        ASSERT_NE(tree.find("Download"), nullptr);
        EXPECT_FALSE(tree.find("Download")->isEnabled) << configured;
        EXPECT_NE(tree.find(configured ? "tessaly looks for a new version every day and installs it when you say so."
                                       : "This build has no update feed, so it does not look for updates."),
                  nullptr);
    }
    // Pictures to look at, with nothing checked; without the variable the test ends here.
    if (const char* keep = std::getenv("TESSALY_RENDER_DIR"))
        for (const auto appearance : {ColorScheme::light, ColorScheme::dark})
            writeImageFile(std::filesystem::path(keep) / (appearance == ColorScheme::dark ? "updates-panel-dark.png" : "updates-panel.png"),
                           renderImage(AnyView(UpdatesPanel{.updater = updater, .configured = false})
                                           .frame({.width = 700})
                                           .background(Glass::page),
                                       {.scale = 1, .appearance = appearance}),
                           ImageFormat::png);
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// Markdown is split into runs of text that share one style, which can be compared directly as
// lists.
TEST(NoteBlockView, StylesInlineMarkdownAndShowsBrokenMarkdownAsWritten) {
    using Run = NoteBlockView::Run;
    // The escaped asterisks come out as plain characters and start no emphasis, so " On *the* "
    // stays one run, with the spaces on both sides kept in it.
    EXPECT_EQ(NoteBlockView::styled("**Rain.** On \\*the\\* [Dock](https://x.test)"),
              (std::vector<Run>{{.text = "Rain.", .bold = true},
                                {.text = " On *the* "},
                                {.text = "Dock", .link = "https://x.test"}}));
    // An asterisk without a partner is kept as text: the whole input comes back as a single plain
    // run, with nothing lost.
    EXPECT_EQ(NoteBlockView::styled("an *open emphasis"), (std::vector<Run>{{.text = "an *open emphasis"}}));
}

} // namespace
} // namespace tessaly

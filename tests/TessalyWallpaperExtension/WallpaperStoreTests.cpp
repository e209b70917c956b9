/*
 * Runs WallpaperStore and the XPC handler in front of it against a temporary exchange folder, with
 * a clock moved by hand. A test publishes a record, the store reloads it on its own queue, and
 * acquired places then show the picture. Releasing places and closing connections starts delayed
 * teardown and finally the exit of the process, which is only recorded here. Since work passes
 * between the store's queue and the main loop, the tests settle both before they look at results.
 * The handler tests go through a real socket pair with one end acting as the agent.
 */
#include "TessalyWallpaperExtension/WallpaperStore.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "Platform/Ipc/IpcConnection.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/RemoteLayerContext.hpp"
#include "TessalyWallpaperExtension/WallpaperSettings.hpp"
#include "TessalyWallpaperExtension/WallpaperXPCHandler.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestRunContext.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace tessaly::extension {
namespace {

namespace Exchange = LockScreenExchange;
using platform::IpcUuid;
using platform::IpcValue;

// Writes a PNG of one flat colour. The red value tells the pictures apart later, and because every
// pixel is equal, scaling or cropping does not change what is read at the centre.
void writePicture(const std::filesystem::path& file, std::uint8_t red, int width = 64,
                  int height = 40) {
    platform::Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto pixel = picture.row(y).subspan(x * 4, 4);
            // The bytes are in the order blue, green, red, alpha, so red is at offset 2, where
            // redAtCentre() reads it.
            pixel[0] = 10, pixel[1] = 20, pixel[2] = red, pixel[3] = 255;
        }
    platform::writeImageFile(file, picture, platform::ImageFormat::png);
}

class WallpaperStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder());
        writePicture(folder() / "still.png", 200);
        writePicture(folder() / "own.png", 90);
        // The exit option only stores the status, so a store that decides to leave does not end
        // the test run.
        auto store = std::make_shared<WallpaperStore>(WallpaperStore::Options{
            .folder = folder(),
            .caches = mScratch / "caches",
            .exit = [this](int status) { exitStatus = status; },
            .displayKey = [](std::uint32_t display) -> std::optional<std::string> {
                // Display 5 is the one with a key. Others have none and so cannot match an entry
                // in the record's displays.
                if (display == 5) return "KEY-5";
                return std::nullopt;
            },
            .pictureDecoder = tessaly::testing::pictureDecoder(),
        }, mLoop.context());
        mStore = store;
        // An empty result means that the kit was loaded. Its classes are needed for the handler's
        // replies, and a failure here skips the test body.
        ASSERT_FALSE(platform::IpcClassRegistry::loadKit(TESSALY_WALLPAPER_KIT_PATH));
    }
    // The registry outlives the fixture, so the classes must not leak into the next test.
    void TearDown() override { platform::IpcClassRegistry::clear(); }

    std::filesystem::path folder() const { return mScratch / "exchange"; }
    // Replaces the record on disk, then has the store read it. The file stream is a temporary that
    // closes at the end of its statement, so the record is complete before the reload starts.
    void publish(const Exchange::Current& record) {
        std::ofstream(folder() / "current.json") << Exchange::encode(record);
        mStore->reloadAsync();
        settle();
    }
    // Waits for work that goes back and forth between the store's queue and the main loop. One
    // pass would miss what the main loop hands back to the queue, so the pair is drained four
    // times.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            mStore->queue().sync([] {});
            mLoop.loop().runPending();
        }
    }
    // Moves the clock first, so that due timers fire, and then lets the work they started finish.
    void advance(double seconds) {
        mLoop.loop().advance(seconds);
        settle();
    }
    // Asks for the place on the store's queue. Capturing the local by reference is fine because
    // sync() returns after the job has run. The settling afterwards lets the picture arrive before
    // the caller looks at it.
    std::shared_ptr<WallpaperSurface>
    acquire(const IpcUuid& id, WallpaperRuntimeValues::Destination destination = {}) {
        std::shared_ptr<WallpaperSurface> place;
        mStore->queue().sync([&] { place = mStore->surface(id, destination); });
        settle();
        return place;
    }
    // Gives the red byte in the middle of the root layer's surface, or -1 when the layer shows no
    // surface.
    int redAtCentre(const std::shared_ptr<WallpaperSurface>& place) {
        platform::RemoteLayerContext::Transaction transaction;
        auto surface =
            std::get_if<std::shared_ptr<platform::SharedSurface>>(&place->root->contents());
        // Covers both contents of another kind and an empty surface pointer.
        if (!surface || !*surface) return -1;
        auto& pixels = **surface;
        // Rows may be padded, so the row offset uses bytesPerRow() and not the width. At 64 by 40
        // this is row 20, byte 32 * 4 + 2 = 130.
        return pixels.baseAddress()[(pixels.height() / 2) * pixels.bytesPerRow() +
                                    pixels.width() / 2 * 4 + 2];
    }

    // The folder and the loop come before the store so that, in reverse order of destruction, they
    // outlast the fixture's hold on it.
    testing::TemporaryDirectory mScratch;
    testing::TestRunContext mLoop;
    std::shared_ptr<WallpaperStore> mStore;
    // Empty until the store asks to leave, so a test can tell "not left" from leaving with status
    // 0.
    std::optional<int> exitStatus;
};

TEST_F(WallpaperStoreTest,
       AReleasedPlaceSurvivesAQuickReacquisitionAndTheProcessLeavesOnlyWhenIdle) {
    publish({.revision = 1, .picture = "still.png"});
    auto id = IpcUuid::random();
    auto place = acquire(id);
    ASSERT_TRUE(place);
    // The context id is what the agent receives, so an equal id later proves that the same place
    // was kept and not rebuilt.
    auto contextID = place->context->contextId();
    EXPECT_NE(contextID, 0u);
    EXPECT_EQ(redAtCentre(place), 200);

    platform::LogCapture capture;
    mStore->queue().sync([&] { mStore->release(id); });
    settle();
    advance(10);
    // Ten seconds after the release the place is still there, and taking it again must cancel the
    // pending teardown.
    EXPECT_EQ(acquire(id)->context->contextId(), contextID);
    // Twenty seconds have now passed since the release, more than the 15 within which a released
    // place is torn down below. A teardown that was not cancelled would have shown in the log.
    advance(10);
    for (auto& record : capture.records())
        EXPECT_EQ(record.message.find("torn down"), std::string::npos);

    // A connected agent keeps the process alive after the last teardown.
    auto handler = std::make_shared<WallpaperXPCHandler>(42, mStore);
    mStore->register_(handler);
    mStore->queue().sync([&] { mStore->release(id); });
    settle();
    advance(15);
    EXPECT_EQ(capture.records().back().message,
              "surface " + id.string().substr(0, 8) + " torn down, 0 left");
    // Nothing is shown any more, but the handler is still registered, so the idle wait does not
    // run out.
    advance(30);
    EXPECT_FALSE(exitStatus);

    // Once it is gone and nothing is shown, the process leaves.
    mStore->unregister(handler.get());
    settle();
    // The idle wait starts when the last handler goes: nothing happens after 29 seconds, and the
    // thirtieth ends the process.
    advance(29);
    EXPECT_FALSE(exitStatus);
    advance(1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(capture.records().back().message,
              "idle: no wallpaper shown and nobody connected, leaving");
}

// The process ends with the store stopped: from then on no work of it reaches the main loop,
// which is about to be destroyed.
TEST_F(WallpaperStoreTest, AStoppedStoreHandsNothingMoreToTheMainLoop) {
    publish({.revision = 1, .picture = "still.png"});
    auto id = IpcUuid::random();
    acquire(id);
    // The queue still runs jobs after stop(), so the release and the reload below are carried out
    // but must not pass anything on.
    mStore->stop();
    mStore->queue().sync([&] { mStore->release(id); });
    std::ofstream(folder() / "current.json")
        << Exchange::encode({.revision = 2, .picture = "own.png"});
    mStore->reloadAsync();
    mStore->queue().sync([] {});
    // runPending() returns how many jobs it ran; zero means that neither call posted one.
    EXPECT_EQ(mLoop.loop().runPending(), 0);
    // Far beyond the teardown and idle waits seen in the other tests: the released place is still
    // counted and no exit is asked for.
    advance(100);
    EXPECT_EQ(mStore->placeCount(), 1u);
    EXPECT_FALSE(exitStatus);
}

TEST_F(WallpaperStoreTest, PlacesAreLetGoWhenTheLastConnectionClosesSoTheProcessNeverLingers) {
    publish({.revision = 1, .picture = "still.png"});
    auto handler = std::make_shared<WallpaperXPCHandler>(42, mStore);
    mStore->register_(handler);
    auto id = IpcUuid::random();
    acquire(id);
    platform::LogCapture capture;
    // No one releases the place explicitly. Closing the last connection has to do it, since an
    // agent that is gone can no longer send a release.
    mStore->unregister(handler.get());
    settle();
    advance(15);
    // The two waits follow each other: the place goes within 15 seconds, and the exit comes in the
    // 30 after that.
    EXPECT_EQ(mStore->placeCount(), 0u);
    EXPECT_FALSE(exitStatus);
    advance(30);
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(WallpaperStoreTest, ADisplayWithItsOwnPictureShowsItAndCarriesNoSceneNorDoesAPreview) {
    publish({.revision = 2,
             .picture = "still.png",
             .displays = std::map<std::string, std::string>{{"KEY-5", "own.png"}}});
    // Display 5 resolves to KEY-5 and so to its own picture, whereas display 6 has no key and
    // falls back to the common one.
    auto own = acquire(IpcUuid::random(), {.displayID = 5u});
    auto plain = acquire(IpcUuid::random(), {.displayID = 6u});
    // The preview shows that a place without its own picture can still be barred from carrying a
    // scene.
    auto preview = acquire(IpcUuid::random(), {.width = 300, .height = 200, .isPreview = true});
    EXPECT_EQ(redAtCentre(own), 90);
    EXPECT_FALSE(own->hasScene);
    EXPECT_EQ(redAtCentre(plain), 200);
    EXPECT_TRUE(plain->hasScene);
    EXPECT_FALSE(preview->hasScene);

    // The display loses its own picture: it may carry the scene now.
    publish({.revision = 3, .picture = "still.png"});
    // The place was not acquired again: the reload itself updates places that are already showing.
    EXPECT_EQ(redAtCentre(own), 200);
    EXPECT_TRUE(own->hasScene);

    // A picture that cannot be read leaves the background showing.
    publish({.revision = 4, .picture = "missing.png"});
    // The previous picture is not kept, so the layer has no surface and the helper gives -1.
    EXPECT_EQ(redAtCentre(plain), -1);
}

TEST_F(WallpaperStoreTest, OneThumbnailPerRevisionIsWrittenOnceAndOlderOnesAreRemoved) {
    std::optional<std::filesystem::path> placeholder;
    // Nothing has been published yet. The store still gives a thumbnail, a 320 by 200 placeholder
    // filed under revision 0.
    mStore->queue().sync([&] { placeholder = mStore->thumbnailURL(); });
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->filename(), "tessaly-thumbnail-0.jpg");
    auto picture = platform::decodeImageFile(*placeholder);
    EXPECT_EQ(picture.width(), 320);
    EXPECT_EQ(picture.height(), 200);

    publish({.revision = 7, .picture = "still.png"});
    std::optional<std::filesystem::path> first, second;
    mStore->queue().sync([&] { first = mStore->thumbnailURL(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "tessaly-thumbnail-7.jpg");
    // Writing the thumbnail of revision 7 removes the one of revision 0, so the cache does not
    // grow with each record.
    EXPECT_FALSE(std::filesystem::exists(*placeholder));
    auto written = std::filesystem::last_write_time(*first);
    // The source changes from red 200 to red 10 while the revision stays 7. The revision is what
    // names the thumbnail, so the existing file is returned.
    writePicture(folder() / "still.png", 10);
    mStore->queue().sync([&] { second = mStore->thumbnailURL(); });
    EXPECT_EQ(second, first);
    // An equal name would also result from writing the file again; the unchanged time rules that
    // out.
    EXPECT_EQ(std::filesystem::last_write_time(*second), written);
}

TEST_F(WallpaperStoreTest, TheSettingsEntryFollowsTheRecord) {
    // The models are built on the store's queue, because they read the store's current record.
    auto models = [&] {
        SettingsViewModels result;
        mStore->queue().sync([&] { result = WallpaperSettings::models(*mStore); });
        return result;
    };
    auto none = models();
    ASSERT_TRUE(none.desktop && none.screenSaver);
    auto& item = none.desktop->groups.at(0).items.at(0);
    EXPECT_EQ(item.localizedName, "tessaly");
    // Without a record there is no picture to name, but the entry itself is still offered.
    EXPECT_TRUE(item.id.descriptor.files.empty());
    EXPECT_EQ(item.choice.provider.rawValue, "quaystone.tessaly.wallpaper");
    // The configuration holds the bare 15 characters, without a closing zero.
    EXPECT_EQ(item.id.descriptor.configuration,
              Bytes({'t', 'e', 's', 's', 'a', 'l', 'y', '.', 'c', 'u', 'r', 'r', 'e', 'n', 't'}));
    auto& group = none.desktop->groups[0];
    EXPECT_EQ(group.localizedName, "tessaly");
    EXPECT_EQ(group.sortOrder, -100);
    EXPECT_EQ(group.sortID, GroupSortID{"com.apple.wallpaper.aerials"});
    EXPECT_EQ(group.shouldHideItemLabels, false);

    // An empty title is a title: it is passed on as it is and does not fall back to the "tessaly"
    // shown without a record.
    publish({.revision = 8, .picture = "still.png", .title = ""});
    auto titled = models();
    auto& named = titled.desktop->groups.at(0).items.at(0);
    EXPECT_EQ(named.localizedName, "");
    EXPECT_EQ(named.choice.name, "");
    ASSERT_EQ(named.id.descriptor.files.size(), 1u);
    EXPECT_EQ(named.id.descriptor.files[0], WallpaperSettings::fileURL(folder() / "still.png"));

    // A picture name that leads out of the exchange folder is not turned into a file of the entry.
    publish({.revision = 9, .picture = "../escape.png", .title = "T"});
    EXPECT_TRUE(models().desktop->groups.at(0).items.at(0).id.descriptor.files.empty());
}

// Calls the handler over a real connection and waits for the reply.
class HandlerCall {
public:
    // The server end carries the handler and the client end plays the agent. The class set names
    // what the handler's methods may receive as arguments.
    explicit HandlerCall(std::shared_ptr<WallpaperStore> store) {
        auto [a, b] = platform::IpcConnection::socketPair();
        server = platform::IpcConnection::make(a, "plugin");
        client = platform::IpcConnection::make(b, "agent");
        handler = std::make_shared<WallpaperXPCHandler>(7, store);
        platform::IpcClassSet classes{"NSString",
                                      "NSNumber",
                                      "NSArray",
                                      "NSDictionary",
                                      "NSError",
                                      "WallpaperIDXPC",
                                      "WallpaperCreationRequestXPC"};
        // Exported before the connection is resumed, so no call can arrive while the methods are
        // still unknown.
        handler->exportOn(*server, classes);
        server->resume();
        client->resume();
    }
    // Makes an asynchronous call look synchronous. The reply comes on another thread, so the
    // result is passed over under the mutex. The number of replies must fit the method, as one
    // class set is given for each reply value.
    std::vector<IpcValue> operator()(const std::string& selector, std::vector<IpcValue> arguments,
                                     std::size_t replies) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::vector<IpcValue>> result;
        platform::IpcClassSet any{"NSString", "NSNumber", "NSError", "WallpaperRemoteContextXPC"};
        client->call(selector, std::move(arguments),
                     std::vector<platform::IpcClassSet>(replies, any), [&](auto& values) {
                         std::lock_guard lock(mutex);
                         result = values;
                         // Notifying while the lock is held keeps the waiting side from returning,
                         // and destroying the condition variable, before the notification is
                         // finished.
                         done.notify_all();
                     });
        std::unique_lock lock(mutex);
        // The predicate covers a reply that arrives before the wait begins as well as spurious
        // wakeups.
        done.wait_for(lock, std::chrono::seconds(5), [&] { return result.has_value(); });
        // No reply within five seconds gives an empty list, which the callers notice by its size
        // or through at().
        return result.value_or(std::vector<IpcValue>{});
    }
    std::shared_ptr<platform::IpcConnection> server, client;
    std::shared_ptr<WallpaperXPCHandler> handler;
};

// Builds a request in the nesting that WallpaperRuntimeValues::destination() reads: rawValue, then
// destination and isPreview.
IpcValue request(std::optional<std::uint32_t> display, bool preview = false) {
    std::vector<std::pair<std::string, IpcValue>> destination{
        {"size", IpcValue(platform::IpcSize{100, 50})}};
    // An unknown display leaves the label out altogether and does not send a null.
    if (display) destination.emplace_back("directDisplayID", IpcValue(*display));
    return IpcValue::object(
        "WallpaperCreationRequestXPC",
        {{"rawValue", IpcValue::object("R", {{"destination", IpcValue::object("D", destination)},
                                             {"isPreview", IpcValue(preview)}})}});
}

TEST_F(WallpaperStoreTest, TheHandlerAnswersAcquisitionsAndTheFixedRequests) {
    publish({.revision = 5, .picture = "still.png"});
    HandlerCall call(mStore);

    // Without the remote-context class no reply value can be made: an error, a status naming
    // the problem, and the place is not kept.
    auto kit = *platform::IpcClassRegistry::find("WallpaperRemoteContextXPC");
    // Replaces the class by one without the needed member. The original was copied beforehand and
    // is added again below, so the later calls succeed.
    platform::IpcClassRegistry::add({.name = kit.name, .members = {"unrelated"}});
    // The id is null, so the handler has only display 5 to go by.
    auto failed = call("acquireWithId:request:reply:", {IpcValue(), request(5)}, 2);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(failed[0].isNull());
    ASSERT_TRUE(failed[1].error());
    EXPECT_EQ(*failed[1].error(),
              (platform::IpcError{.domain = "quaystone.tessaly.wallpaper",
                                  .code = 4,
                                  .description = "No layer could be made for the wallpaper"}));
    // The status is written after the reply.
    mStore->queue().sync([] {});
    ASSERT_TRUE(Exchange::readStatus(folder()));
    EXPECT_EQ(Exchange::readStatus(folder())->problem, "no layer could be made");
    EXPECT_EQ(Exchange::readStatus(folder())->revision, 5);
    settle();
    // settle() ends on the main loop, so one more pass over the queue picks up what that last step
    // may have posted there.
    mStore->queue().sync([] {});
    EXPECT_EQ(mStore->placeCount(), 0u);
    platform::IpcClassRegistry::add(kit);

    // An id-less request for display 5 reaches the place of that display, every time.
    std::filesystem::remove(folder() / "status.json");
    auto first = call("acquireWithId:request:reply:", {IpcValue(), request(5)}, 2);
    auto second = call("acquireWithId:request:reply:", {IpcValue(), request(5)}, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].className(), "WallpaperRemoteContextXPC");
    EXPECT_TRUE(first[1].isNull());
    // Equal members mean equal context ids: both calls were answered with the same layer context.
    EXPECT_EQ(first[0].object()->members[0].second, second[0].object()->members[0].second);
    mStore->queue().sync([] {});
    EXPECT_EQ(mStore->placeCount(), 1u);
    // The id of such a place is derived from the display number: 5 becomes the last digits of an
    // otherwise zero UUID. That is why repeated calls meet in one place.
    EXPECT_TRUE(mStore->existing(*IpcUuid::parse("00000000-0000-0000-0000-000000000005")));
    ASSERT_TRUE(Exchange::readStatus(folder()));
    EXPECT_EQ(Exchange::readStatus(folder())->problem, "");

    // A preview writes no status.
    std::filesystem::remove(folder() / "status.json");
    call("acquireWithId:request:reply:", {IpcValue(), request(std::nullopt, true)}, 2);
    mStore->queue().sync([] {});
    EXPECT_FALSE(Exchange::readStatus(folder()));

    // These answers do not depend on the argument, which here is a plain string and names no
    // place. Using at() turns a missing reply into a test failure.
    EXPECT_EQ(call("isChoiceDownloadedWith:reply:", {IpcValue("x")}, 2).at(0), IpcValue(true));
    EXPECT_EQ(call("canSkipShuffledContentWithId:reply:", {IpcValue("x")}, 2).at(0),
              IpcValue(false));
    EXPECT_EQ(call("updateWithId:request:reply:", {IpcValue("x"), IpcValue("y")}, 1),
              std::vector<IpcValue>{IpcValue()});
    // An argument in which no id can be found is still answered, with null and no error, so the
    // agent is not left waiting.
    EXPECT_EQ(call("invalidateWithId:reply:", {IpcValue("no id")}, 1),
              std::vector<IpcValue>{IpcValue()});
}

} // namespace
} // namespace tessaly::extension

namespace tessaly::extension {
namespace {

TEST_F(WallpaperStoreTest,
       ANewRecordInvalidatesTheAgentsSnapshotsAndPushesSettingsButAnUnchangedOneDoesNot) {
    publish({.revision = 1, .picture = "still.png"});
    HandlerCall call(mStore);
    // Atomic because the exported methods count on the connection's queue while the test thread
    // reads.
    std::atomic<int> invalidations{0}, pushes{0};
    // The client end takes the agent's part. Nothing calls these methods before setAgent() below,
    // so exporting them on a connection that is already running is early enough.
    call.client->exportMethod("invalidateSnapshotsWithReply:", {},
                              [&](auto&, platform::IpcReply reply) {
                                  ++invalidations;
                                  reply({IpcValue()});
                              });
    call.client->exportMethod(
        "updateSettingsViewModels:reply:", {{"WallpaperSettingsViewModelsXPC"}},
        [&](auto& arguments, platform::IpcReply reply) {
            // Counts a push only if its argument arrived as the settings class, so a reply object
            // of another kind would leave the count at zero.
            if (arguments[0].className() == "WallpaperSettingsViewModelsXPC") ++pushes;
            reply({IpcValue()});
        });
    // The handler gets its way back to the agent before the store knows it, so the first notice
    // from the store already has somewhere to go.
    call.handler->setAgent(call.server);
    mStore->register_(call.handler);
    platform::LogCapture capture;
    // The file still holds revision 1, so this reload must neither log nor notify.
    mStore->reloadAsync();
    settle();
    publish({.revision = 2, .picture = "still.png"});
    // The agent's side runs on its own queue: wait for both messages.
    for (int i = 0; i < 200 && (invalidations < 1 || pushes < 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 200 * 10 ms = 2 seconds. Two reloads took place, so a count of
    // 2 would mean that the unchanged one was announced as well.
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(pushes, 1);
    // The log has to agree: two reloads, but one exchange line, and that one for revision 2.
    int exchangeLines = 0;
    for (auto& record : capture.records())
        if (record.message.starts_with("exchange: ")) {
            ++exchangeLines;
            EXPECT_EQ(record.message, "exchange: revision 2, picture still.png, own displays 0");
        }
    EXPECT_EQ(exchangeLines, 1);
    // As when the agent's connection closes: the store lets the handler go.
    mStore->unregister(call.handler.get());
    settle();
}

} // namespace
} // namespace tessaly::extension

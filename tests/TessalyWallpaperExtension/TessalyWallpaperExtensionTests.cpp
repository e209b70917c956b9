/*
 * Starts the extension twice on one store, first with a kit path that does not exist and then with
 * the built kit, and checks through storeStarted() and the log that the store starts only after a
 * successful load. The kit's classes go into the shared IpcClassRegistry, so the test empties it
 * before and after.
 */
#include "TessalyWallpaperExtension/TessalyWallpaperExtension.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestRunContext.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tessaly::extension {
namespace {

TEST(TessalyWallpaperExtension, StartsTheStoreOnlyWhenTheKitLoads) {
    testing::TemporaryDirectory folder;
    testing::TestRunContext run;
    auto store = std::make_shared<WallpaperStore>(
        WallpaperStore::Options{.folder = folder.path(), .caches = folder / "caches", .pictureDecoder = tessaly::testing::pictureDecoder()}, run.context());
    platform::IpcClassRegistry::clear();
    {
        platform::LogCapture capture;
        TessalyWallpaperExtension extension(folder / "missing-kit.so", store);
        EXPECT_FALSE(extension.storeStarted());
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_TRUE(capture.records()[0].message.starts_with(
            "start: WallpaperExtensionKit could not be loaded: "));
    }
    {
        platform::LogCapture capture;
        TessalyWallpaperExtension extension(TESSALY_WALLPAPER_KIT_PATH, store);
        EXPECT_TRUE(extension.storeStarted());
        // Only the first record is fixed; a started store may log more after it.
        ASSERT_GE(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].message,
                  "start: pid " + std::to_string(::getpid()) + ", runtime layout OK");
    }
    // An empty synchronous job waits for the work queued before it, so that work is done when the
    // registry is emptied.
    store->queue().sync([] {});
    platform::IpcClassRegistry::clear();
}

} // namespace
} // namespace tessaly::extension

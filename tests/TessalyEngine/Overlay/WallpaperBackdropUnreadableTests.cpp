#include "tests/TessalyEngine/Overlay/BackdropTestSupport.hpp"

#include "Platform/Foundation/Log.hpp"

#include <algorithm>
#include <fstream>

namespace tessaly::testing {
namespace {

// A picture the wallpaper windows cannot read gives way to the desktop's own picture of each
// display (black on a display without one), is listed with why, and is said in the log once
// however often it comes back.
TEST_F(BackdropTest, AnUnreadablePictureShowsTheDesktopsOwnPictureAndIsSaidOnce) {
    const auto own = picture("own", kGreen);
    ASSERT_TRUE(server->setDesktopImageURL(own.url.string(), server->screens()[0]));
    const auto good = picture("good", kBlue);
    const auto bytes = platform::encodeImage(platform::Bitmap(64, 64), platform::ImageFormat::png);
    std::ofstream(folder / "damaged.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
    std::ofstream(folder / "notes.png") << "shopping: bread, milk\n";

    std::vector<WallpaperView::Unreadable> told;
    controller->onUnreadablePicturesChange = [&] { told = controller->unreadablePictures(); };
    controller->setEnabled(true);
    struct Case {
        const char* file;
        platform::ImageError::Case which;
    };
    for (const auto& c : {Case{"missing.png", platform::ImageError::Case::unreadableFile},
                          Case{"notes.png", platform::ImageError::Case::unsupportedFormat},
                          Case{"damaged.png", platform::ImageError::Case::corruptData}}) {
        SCOPED_TRACE(c.file);
        platform::LogCapture capture;
        const WallpaperSource bad{folder / c.file, WallpaperSource::Kind::image};
        for (int round = 0; round < 2; ++round) {
            controller->setSource(bad);
            advance(0.7);
            EXPECT_TRUE(near(middle(1), kGreen)) << "the desktop's own picture";
            EXPECT_TRUE(near(middle(2), kBlack)) << "a display without one stays black";
            ASSERT_EQ(controller->unreadablePictures().size(), 1u);
            const auto& unreadable = controller->unreadablePictures().front();
            EXPECT_EQ(unreadable.file, bad.url);
            EXPECT_EQ(unreadable.which, c.which) << unreadable.message;
            EXPECT_FALSE(unreadable.showsFallback) << "one display shows black";
            EXPECT_EQ(told, controller->unreadablePictures());

            controller->setSource(good);
            advance(0.7);
            EXPECT_TRUE(near(middle(1), kBlue));
            EXPECT_TRUE(controller->unreadablePictures().empty());
            EXPECT_TRUE(told.empty());
        }
        const auto lines = capture.lines();
        EXPECT_EQ(std::ranges::count_if(lines, [&](const std::string& line) {
                      return line.find(bad.url.string()) != std::string::npos;
                  }),
                  1)
            << ::testing::PrintToString(lines);
    }

    // With a picture of its own on every display, every window shows the desktop's.
    ASSERT_TRUE(server->setDesktopImageURL(own.url.string(), server->screens()[1]));
    controller->setSource(WallpaperSource{folder / "notes.png", WallpaperSource::Kind::image});
    advance(0.7);
    EXPECT_TRUE(near(middle(2), kGreen));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told.front().showsFallback);

    controller->setEnabled(false);
    EXPECT_TRUE(told.empty()) << "no windows, nothing unreadable on show";
}

} // namespace
} // namespace tessaly::testing

// A picture wallpaper whose file never gives its bytes holds nothing of tessaly back.
#include "tests/X11Desktop/StuckWallpaperFile.hpp"

namespace tessaly::testing::stuckwallpaper {

TEST(PictureWallpaper, APictureWhoseFileNeverGivesItsBytesHoldsNothingBack) {
    expectNothingHeldBackBy({.id = "stuck-dunes", .file = "dunes.jpg", .title = "Stuck Dunes"});
}

} // namespace tessaly::testing::stuckwallpaper

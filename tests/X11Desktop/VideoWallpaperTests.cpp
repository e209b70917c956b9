// A video wallpaper whose file does not open at once holds nothing of tessaly back; the file is
// refused, with a line in the log (a stall in a media file's opening fails the test whatever its
// length, through the stall watchdog).
#include "tests/X11Desktop/StuckWallpaperFile.hpp"

namespace tessaly::testing::stuckwallpaper {

TEST(VideoWallpaper, AVideoWhoseFileNeverOpensHoldsNothingBack) {
    expectNothingHeldBackBy({.id = "stuck-drift", .file = "drift.mp4", .title = "Stuck Drift", .refusalLogged = true});
}

} // namespace tessaly::testing::stuckwallpaper

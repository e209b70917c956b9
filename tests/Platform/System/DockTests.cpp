/*
 * Drives a Dock from fixtures written into a temporary folder and checks the trust, prompts, frame
 * and preferences it reports. A fixture is a JSON file whose "defaults" entry names a property
 * list in the same folder, so both are written before the preferences are asked for. The cases run
 * from no fixture at all, through a complete one whose trust changes halfway, to ones that are
 * missing, malformed or name an absent list.
 */
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/System/Dock.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tessaly::platform {
namespace {

using testing::TemporaryDirectory;

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before a test loads it.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::trunc) << contents;
}

// Gives `persistentApps` identical entries and no "recent-apps" key, which the absent-key check
// relies on.
std::string dockPreferences(int persistentApps) {
    std::string apps;
    for (int index = 0; index < persistentApps; ++index)
        apps += "<dict><key>tile-type</key><string>file-tile</string></dict>";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>persistent-apps</key><array>)" +
           apps + "</array><key>orientation</key><string>bottom</string></dict></plist>\n";
}

TEST(Dock, WithoutAFixtureThereIsNoDockAndTheProcessIsTrusted) {
    Dock dock;
    EXPECT_TRUE(dock.requestAccessibilityAccess(true));
    EXPECT_EQ(dock.accessibilityPromptCount(), 0);
    EXPECT_FALSE(dock.isRunning());
    EXPECT_EQ(dock.accessibilityFrame(), std::nullopt);
    EXPECT_EQ(dock.defaults(), std::nullopt);
}

TEST(Dock, FixtureGivesTrustFrameAndPreferences) {
    TemporaryDirectory folder;
    writeFile(folder / "dock.plist", dockPreferences(10));
    writeFile(folder / "machine.json",
              R"({"accessibilityTrusted": false, "frame": [230.5, 1050, 1059.3, 70],
                  "defaults": "dock.plist"})");
    Dock dock(DockFixture::load(folder / "machine.json"));

    EXPECT_TRUE(dock.isRunning());
    EXPECT_EQ(dock.accessibilityFrame(), std::nullopt) << "untrusted processes cannot read it";
    EXPECT_FALSE(dock.requestAccessibilityAccess(false));
    // Only requests that pass true while untrusted count as prompts, so these two calls give 2 and
    // the one above adds nothing.
    EXPECT_FALSE(dock.requestAccessibilityAccess(true));
    EXPECT_FALSE(dock.requestAccessibilityAccess(true));
    EXPECT_EQ(dock.accessibilityPromptCount(), 2);

    dock.setAccessibilityTrusted(true);
    EXPECT_TRUE(dock.requestAccessibilityAccess(true));
    EXPECT_EQ(dock.accessibilityPromptCount(), 2);
    EXPECT_EQ(dock.accessibilityFrame(), (Rect{230.5, 1050, 1059.3, 70}));

    const auto defaults = dock.defaults();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->suiteName(), "com.apple.dock");
    EXPECT_TRUE(defaults->isReadOnly());
    EXPECT_EQ(defaults->arrayForKey("persistent-apps")->size(), 10u);
    EXPECT_EQ(defaults->arrayForKey("recent-apps"), std::nullopt);
}

TEST(Dock, BrokenFixtures) {
    TemporaryDirectory folder;
    EXPECT_THROW(DockFixture::load(folder / "missing.json"), FileError);
    // In turn: three numbers for a frame that takes four, a string for a flag, a number for a file
    // name, and text that is not JSON.
    for (const char* text : {R"({"frame": [0, 0, 100]})", R"({"accessibilityTrusted": "yes"})",
                             R"({"defaults": 3})", "not json"}) {
        writeFile(folder / "machine.json", text);
        EXPECT_THROW(DockFixture::load(folder / "machine.json"), DecodingError) << text;
    }

    // A missing preferences file does not fail the load; it shows only once defaults() is asked.
    writeFile(folder / "machine.json", R"({"defaults": "gone.plist"})");
    const Dock dock(DockFixture::load(folder / "machine.json"));
    EXPECT_EQ(dock.defaults(), std::nullopt) << "preferences that cannot be opened";
    EXPECT_FALSE(dock.isRunning());
}

} // namespace
} // namespace tessaly::platform

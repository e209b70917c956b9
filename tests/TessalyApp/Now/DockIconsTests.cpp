#include "TessalyApp/Now/DockIcons.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A desktop in a folder: applications with their ".desktop" entries, an icon theme ("Fixture",
// inheriting "hicolor") and the settings tool's stored values.
class DockIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto theme = icons / "Fixture";
        fs::create_directories(theme / "48x48/apps");
        fs::create_directories(theme / "scalable/places");
        platform::AtomicFile::write(theme / "index.theme", "[Icon Theme]\nName=Fixture\nInherits=hicolor\n"
                                                           "Directories=48x48/apps,scalable/places\n\n"
                                                           "[48x48/apps]\nSize=48\nType=Fixed\n\n"
                                                           "[scalable/places]\nSize=64\nMinSize=16\nMaxSize=512\nType=Scalable\n");
        fs::create_directories(icons / "hicolor/96x96/apps");
        platform::AtomicFile::write(icons / "hicolor/index.theme",
                                    "[Icon Theme]\nName=Hicolor\nDirectories=96x96/apps\n[96x96/apps]\nSize=96\nType=Threshold\n");
        png(theme / "48x48/apps/files.png", 48, {40, 120, 220, 255});
        png(icons / "hicolor/96x96/apps/browser.png", 96, {230, 110, 30, 255});
        png(root / "mail.png", 32, {30, 160, 80, 255});
        platform::AtomicFile::write(theme / "scalable/places/user-trash.svg",
                                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                                    R"(<rect x="2" y="2" width="12" height="12" fill="#808080"/></svg>)");
        entry("org.gnome.Nautilus.desktop", "files");
        entry("firefox-esr.desktop", "browser");
        entry("mail.desktop", (root / "mail.png").string());
        entry("noicon.desktop", "no-such-icon");
        entry("chromium.desktop", "browser");
        setenv("TESSALY_FAKE_GSETTINGS", (root / "gsettings").c_str(), 1);
        settings("org.gnome.desktop.interface icon-theme 'Fixture'\n");
    }
    void TearDown() override { unsetenv("TESSALY_FAKE_GSETTINGS"); }

    static void png(const fs::path& file, int size, platform::Rgba8 colour) {
        platform::Bitmap bitmap(size, size);
        bitmap.fill(colour);
        platform::writeImageFile(file, bitmap, platform::ImageFormat::png);
    }
    void entry(const std::string& id, const std::string& icon) {
        fs::create_directories(data / "applications");
        platform::AtomicFile::write(data / "applications" / id,
                                    "[Desktop Entry]\nType=Application\nName=" + id + "\nIcon=" + icon + "\n[Desktop Action x]\nIcon=other\n");
    }
    void settings(const std::string& lines) { platform::AtomicFile::write(root / "gsettings", lines); }
    DockIcons dock(fs::path tool = fs::path(TESSALY_TOOLS_DIR) / "tessaly-fake-gsettings") {
        return DockIcons({.settingsTool = std::move(tool), .dataFolders = {data}, .iconFolders = {icons}},
                         tessaly::testing::pictureDecoder(), loop);
    }
    // What the settings tool says now, as the load asks it.
    DockIcons::DesktopAnswers answers() {
        const auto printed = [&](const std::string& schema, const std::string& key) -> std::optional<std::string> {
            std::ifstream in(root / "gsettings");
            for (std::string line; std::getline(in, line);)
                if (line.starts_with(schema + " " + key + " ")) return line.substr(schema.size() + key.size() + 2);
            return std::nullopt;
        };
        return {.favourites = printed("org.gnome.shell", "favorite-apps"),
                .iconTheme = printed("org.gnome.desktop.interface", "icon-theme")};
    }
    // Turns the loop until the Dock's list has come (or `seconds` have passed).
    bool loaded(DockIcons& dock, double seconds = 10) {
        return loop.runUntil([&] { return dock.isLoaded(); }, seconds);
    }
    // The colour in the middle of each icon; "divider" for an entry without a picture.
    static std::vector<std::string> colours(const std::vector<DockIcons::Picture>& list) {
        std::vector<std::string> names;
        for (const auto& icon : list) {
            if (!icon) {
                names.push_back("-");
                continue;
            }
            EXPECT_EQ(icon->width(), 96);
            EXPECT_EQ(icon->height(), 96);
            const auto p = icon->pixel(48, 48);
            names.push_back(p.b > 200 ? "blue" : p.r > 200 ? "orange" : p.g > 150 ? "green" : p.r == p.g ? "grey" : "?");
        }
        return names;
    }

    platform::MainLoop loop{platform::MainLoop::ClockKind::manual};
    testing::TemporaryDirectory root;
    fs::path data = root / "share";
    fs::path icons = root / "share/icons";
};

TEST_F(DockIconsTest, FavouritesBetweenTheFileManagerAndTheTrash) {
    settings("org.gnome.desktop.interface icon-theme 'Fixture'\n"
             "org.gnome.shell favorite-apps ['firefox-esr.desktop', 'org.gnome.Nautilus.desktop', 'gone.desktop', "
             "'mail.desktop', 'noicon.desktop', 'firefox-esr.desktop', '../applications/mail.desktop']\n");
    auto icons = dock();
    // Nothing is there at the first call, which starts the load; the list comes through the loop.
    EXPECT_TRUE(icons.icons().empty());
    ASSERT_TRUE(loaded(icons));
    const auto list = icons.icons();
    // Files first and once; missing applications left out; an icon that cannot be found has no
    // picture; the divider and the trash last.
    EXPECT_EQ(colours(list), (std::vector<std::string>{"blue", "orange", "green", "-", "-", "grey"}));
    EXPECT_EQ(icons.icons(), list) << "loaded once";
    EXPECT_EQ(colours(dock().load(answers())), colours(list)) << "the load on the calling thread";
}

TEST_F(DockIconsTest, CommonApplicationsWhenTheDesktopKeepsNoFavourites) {
    for (const auto* printed : {"", "org.gnome.shell favorite-apps @as []\n", "org.gnome.shell favorite-apps [broken\n"}) {
        settings(std::string("org.gnome.desktop.interface icon-theme 'Fixture'\n") + printed);
        EXPECT_EQ(colours(dock().load(answers())), (std::vector<std::string>{"blue", "orange", "orange", "-", "grey"})) << printed;
    }
    // At most 24 applications.
    std::string many = "org.gnome.shell favorite-apps [";
    for (int i = 0; i < 30; ++i) {
        entry("app" + std::to_string(i) + ".desktop", "browser");
        many += "'app" + std::to_string(i) + ".desktop', ";
    }
    settings(many + "]\n");
    const auto list = dock().load(answers());
    ASSERT_EQ(list.size(), 24u + 2);
    EXPECT_FALSE(list[24]);

    // Nothing resolves: no icons at all.
    fs::remove_all(icons);
    EXPECT_TRUE(dock().load(answers()).empty());
}

// A settings tool that answers late (here: once the test lets it), or never: the Dock has no icons
// meanwhile, and nothing waits for it; a late answer reaches the model, which says it changed, so
// the views that show it draw them. One that never answers is given up at the time limit, and
// the common applications show in the standard theme.
TEST_F(DockIconsTest, ALateSettingsToolIsNotWaitedFor) {
    settings("org.gnome.desktop.interface icon-theme 'Fixture'\n"
             "org.gnome.shell favorite-apps ['mail.desktop']\n");
    const auto gate = root / "answer";
    platform::AtomicFile::write(root / "late-gsettings",
                                "#!/bin/sh\nwhile [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\nexec '" +
                                    (fs::path(TESSALY_TOOLS_DIR) / "tessaly-fake-gsettings").string() + "' \"$@\"\n");
    fs::permissions(root / "late-gsettings", fs::perms::owner_all);
    auto icons = dock(root / "late-gsettings");
    int changes = 0;
    const auto watching = icons.objectWillChange.sink([&] { ++changes; });
    EXPECT_TRUE(icons.icons().empty());
    loop.runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(icons.icons().empty()) << "icons before the tool answered";
    EXPECT_EQ(changes, 0);
    platform::AtomicFile::write(gate, "");
    ASSERT_TRUE(loaded(icons)) << "the late answer never reached the Dock";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(colours(icons.icons()), (std::vector<std::string>{"blue", "green", "-", "grey"}));

    // Never answering: given up after the time limit of the loop's clock.
    fs::remove(gate);
    auto silent = dock(root / "late-gsettings");
    silent.prefetch();
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(silent.isLoaded());
    loop.advance(DockIcons::kSettingsToolLimit);
    ASSERT_TRUE(loaded(silent));
    // Neither the favourites nor the theme: the common applications in "hicolor".
    EXPECT_EQ(colours(silent.icons()), (std::vector<std::string>{"-", "orange", "orange", "-", "-"}));
}

TEST(DockIconsParsing, FavouritesAndEntries) {
    EXPECT_EQ(DockIcons::favourites("['a.desktop', \"b.desktop\"]"), (std::vector<std::string>{"a.desktop", "b.desktop"}));
    EXPECT_EQ(DockIcons::favourites("@as []"), std::vector<std::string>{});
    for (const auto* bad : {"", "a.desktop", "['a.desktop'", "[a.desktop]", "['a.desktop' 3]"})
        EXPECT_FALSE(DockIcons::favourites(bad)) << bad;
    platform::MainLoop loop(platform::MainLoop::ClockKind::manual);
    const DockIcons icons({}, tessaly::testing::pictureDecoder(), loop);
    for (const auto* bad : {"../x.desktop", "/etc/x.desktop", "x.txt", ""}) EXPECT_FALSE(icons.desktopEntry(bad)) << bad;
}

} // namespace
} // namespace tessaly

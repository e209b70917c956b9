#include "TessalyApp/Now/DockIcons.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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
    DockIcons dock() {
        return DockIcons({.settingsTool = fs::path(TESSALY_TOOLS_DIR) / "tessaly-fake-gsettings",
                          .dataFolders = {data},
                          .iconFolders = {icons}}, tessaly::testing::pictureDecoder());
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

    testing::TemporaryDirectory root;
    fs::path data = root / "share";
    fs::path icons = root / "share/icons";
};

TEST_F(DockIconsTest, FavouritesBetweenTheFileManagerAndTheTrash) {
    settings("org.gnome.desktop.interface icon-theme 'Fixture'\n"
             "org.gnome.shell favorite-apps ['firefox-esr.desktop', 'org.gnome.Nautilus.desktop', 'gone.desktop', "
             "'mail.desktop', 'noicon.desktop', 'firefox-esr.desktop', '../applications/mail.desktop']\n");
    auto icons = dock();
    const auto& list = icons.icons();
    // Files first and once; missing applications left out; an icon that cannot be found has no
    // picture; the divider and the trash last.
    EXPECT_EQ(colours(list), (std::vector<std::string>{"blue", "orange", "green", "-", "-", "grey"}));
    EXPECT_EQ(&icons.icons(), &list) << "loaded once";
    auto ahead = dock();
    ahead.prefetch();
    EXPECT_EQ(colours(ahead.icons()), colours(list)) << "loaded on a thread ahead of the first call";
}

TEST_F(DockIconsTest, CommonApplicationsWhenTheDesktopKeepsNoFavourites) {
    for (const auto* printed : {"", "org.gnome.shell favorite-apps @as []\n", "org.gnome.shell favorite-apps [broken\n"}) {
        settings(std::string("org.gnome.desktop.interface icon-theme 'Fixture'\n") + printed);
        EXPECT_EQ(colours(dock().load()), (std::vector<std::string>{"blue", "orange", "orange", "-", "grey"})) << printed;
    }
    // At most 24 applications.
    std::string many = "org.gnome.shell favorite-apps [";
    for (int i = 0; i < 30; ++i) {
        entry("app" + std::to_string(i) + ".desktop", "browser");
        many += "'app" + std::to_string(i) + ".desktop', ";
    }
    settings(many + "]\n");
    const auto list = dock().load();
    ASSERT_EQ(list.size(), 24u + 2);
    EXPECT_FALSE(list[24]);

    // Nothing resolves: no icons at all.
    fs::remove_all(icons);
    EXPECT_TRUE(dock().load().empty());
}

TEST(DockIconsParsing, FavouritesAndEntries) {
    EXPECT_EQ(DockIcons::favourites("['a.desktop', \"b.desktop\"]"), (std::vector<std::string>{"a.desktop", "b.desktop"}));
    EXPECT_EQ(DockIcons::favourites("@as []"), std::vector<std::string>{});
    for (const auto* bad : {"", "a.desktop", "['a.desktop'", "[a.desktop]", "['a.desktop' 3]"})
        EXPECT_FALSE(DockIcons::favourites(bad)) << bad;
    const DockIcons icons({}, tessaly::testing::pictureDecoder());
    for (const auto* bad : {"../x.desktop", "/etc/x.desktop", "x.txt", ""}) EXPECT_FALSE(icons.desktopEntry(bad)) << bad;
}

} // namespace
} // namespace tessaly

/*
 * Drives MusicPlayer through stations from YouTube and Spotify, with fakes in place of the panel,
 * the Spotify application and the browser. Starting a station first stops the one before, so the
 * fakes record both the end of the old source and the start of the new one. Spotify reports
 * through a callback whether it took the command, and a refusal sends the player to the station's
 * web page. The last test covers the real Spotify remote, as far as telling whether the
 * application is installed.
 */
#include "TessalyApp/Sound/MusicPlayer.hpp"

#include "Platform/System/RecordingUrlOpener.hpp"
#include "TessalyApp/Sound/MprisSpotifyRemote.hpp"
#include "TessalyApp/Sound/SpotifyRemote.hpp"
#include "TessalyApp/Sound/YouTubePanel.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <utility>

namespace tessaly {
namespace {

// Answers each command at once, or, `later`, when the test calls answer().
struct FakeSpotify final : SpotifyRemote {
    bool installed = true;
    bool answers = true;
    bool later = false;
    std::vector<std::string> commands;
    std::vector<std::function<void(bool)>> waiting;
    bool isInstalled() const override { return installed; }
    // The command is recorded just when the application counts as installed, but the callback is
    // kept or called either way, so the player hears about a command that went nowhere.
    void run(std::string_view command, std::function<void(bool)> done) override {
        if (installed) commands.emplace_back(command);
        if (later) waiting.push_back(std::move(done));
        else if (done) done(installed && answers);
    }
    void answer() {
        // The list is emptied before the callbacks run, so a callback that sends another command
        // adds to a new list and not to the one being walked. The answer uses the flags as they
        // stand now, not as they were when the command came.
        for (auto& done : std::exchange(waiting, {}))
            if (done) done(installed && answers);
    }
};

struct FakePanel final : YouTubePanel {
    std::vector<std::string> calls;
    std::string title, page, base;
    bool visible = false;
    void setTitle(const std::string& text) override { title = text; }
    void loadPage(const std::string& html, const std::string& baseURL) override {
        page = html;
        base = baseURL;
        calls.push_back("load");
    }
    void loadEmptyPage() override {
        page.clear();
        calls.push_back("empty");
    }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
};

struct Fixture {
    std::shared_ptr<platform::RecordingUrlOpener> opener =
        std::make_shared<platform::RecordingUrlOpener>();
    std::shared_ptr<FakeSpotify> spotify = std::make_shared<FakeSpotify>();
    int panelsMade = 0;
    std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
    // The player's services copy the pointers above, so those members must be declared before it.
    // The lambda holds the fixture's address, so a fixture must stay where it was built.
    MusicPlayer player{{.opener = opener, .spotify = spotify, .makePanel = [this] {
                            ++panelsMade;
                            return panel;
                        }}};
    int changes = 0;
    Fixture() {
        player.onChange = [this] { ++changes; };
    }
};

const Station kVideo{
    .id = "custom-ytv-v1", .title = "Video", .source = Station::Source::youtubeVideo("v1")};
const Station kList{
    .id = "custom-ytl-PL", .title = "List", .source = Station::Source::youtubePlaylist("PL")};

TEST(MusicPlayer, YouTubePlaysInOnePanelThatIsReused) {
    Fixture f;
    f.player.play(kVideo);
    EXPECT_EQ(f.changes, 2); // after the stop and after the start
    EXPECT_EQ(f.player.playing(), kVideo);
    EXPECT_TRUE(f.panel->visible);
    EXPECT_EQ(f.panel->title, "Video · YouTube");
    EXPECT_EQ(f.panel->base, MusicPlayer::kBaseURL);
    EXPECT_NE(f.panel->page.find("<iframe "
                                 "src=\"https://www.youtube-nocookie.com/embed/"
                                 "v1?autoplay=1&playsinline=1&rel=0\" allow="),
              std::string::npos);
    f.player.play(kList);
    EXPECT_EQ(f.panelsMade, 1);
    EXPECT_EQ(f.panel->title, "List · YouTube");
    // A playlist address already has a query for its list, so autoplay follows with & where the
    // single video's address has ?.
    EXPECT_NE(f.panel->page.find("/embed/videoseries?list=PL&autoplay=1&playsinline=1&rel=0"),
              std::string::npos);
    // The middle entry comes from stopping the video: its page is emptied before the list is
    // loaded into the same panel.
    EXPECT_EQ(f.panel->calls, (std::vector<std::string>{"load", "empty", "load"}));

    // Closing the panel by hand stops the music and tells the owner.
    f.panel->onClose();
    EXPECT_FALSE(f.player.playing());
    // Two changes for each of the two plays, and one for the close.
    EXPECT_EQ(f.changes, 5);
}

TEST(MusicPlayer, SpotifyPlaysInTheApplicationOrInTheBrowser) {
    Fixture f;
    const auto& station = Station::builtIn()[0];
    f.player.play(kVideo);
    f.player.play(station);
    EXPECT_FALSE(f.panel->visible);
    // One command in all: stopping the video sends no pause to Spotify, which was not playing.
    EXPECT_EQ(f.spotify->commands,
              (std::vector<std::string>{"play track \"spotify:playlist:37i9dQZF1DWWQRwui0ExPn\""}));
    EXPECT_TRUE(f.opener->opened().empty());
    f.player.play(kVideo);
    EXPECT_EQ(f.spotify->commands.back(), "pause");

    // No answer: the station opens by its address. No application: no script at all.
    f.spotify->answers = false;
    f.player.play(station);
    EXPECT_EQ(f.opener->opened(), (std::vector<std::string>{
                                      "https://open.spotify.com/playlist/37i9dQZF1DWWQRwui0ExPn"}));
    f.spotify->installed = false;
    f.spotify->commands.clear();
    // The station was already playing, so this play also stops it first. Neither step leaves a
    // command, and the page opens a second time.
    f.player.play(station);
    EXPECT_TRUE(f.spotify->commands.empty());
    EXPECT_EQ(f.opener->opened().size(), 2u);
    EXPECT_EQ(f.player.playing(), station);
}

// The application's answer comes later: a refusal then opens the station's page, unless the
// player has gone meanwhile.
TEST(MusicPlayer, SpotifysLateRefusalOpensThePageWhileThePlayerLives) {
    const auto& station = Station::builtIn()[0];
    for (const bool playerGoes : {false, true}) {
        SCOPED_TRACE(playerGoes ? "the player goes first" : "the player stays");
        auto f = std::make_unique<Fixture>();
        // Own references to the fakes let them outlive the fixture. The waiting callback can then
        // still be answered after the player is destroyed, and the opener can still be asked what
        // it opened.
        const auto spotify = f->spotify;
        const auto opener = f->opener;
        spotify->later = true;
        spotify->answers = false;
        f->player.play(station);
        EXPECT_TRUE(opener->opened().empty()) << "the page opened before the application answered";
        if (playerGoes) f.reset();
        spotify->answer();
        EXPECT_EQ(opener->opened().size(), playerGoes ? 0u : 1u);
    }
}

TEST(MusicPlayer, StopWithNothingPlayingStillTells) {
    Fixture f;
    f.player.stop();
    EXPECT_EQ(f.changes, 1);
    // The panel is made when a YouTube station first needs it, so a stop alone creates none.
    EXPECT_EQ(f.panelsMade, 0);
}

TEST(MprisSpotifyRemote, InstalledWhenItsDesktopEntryIs) {
    testing::TemporaryDirectory folder;
    MprisSpotifyRemote remote({}, {folder.path()});
    EXPECT_FALSE(remote.isInstalled());
    // Optional, so that a callback that never came differs from one that said false.
    std::optional<bool> done;
    remote.run("pause", [&](bool sent) { done = sent; });
    EXPECT_EQ(done, false); // not sent, and said at once
    std::ofstream(folder / "spotify.desktop") << "[Desktop Entry]\n";
    // The same remote now finds the entry, so an earlier no is not remembered: Spotify may be
    // installed while the program runs.
    EXPECT_TRUE(remote.isInstalled());
}

} // namespace
} // namespace tessaly

#include "TessalyApp/Updates/SoftwareUpdater.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/UpdateFeed.hpp"
#include "tests/Support/LoopbackHttps.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;

std::string readFile(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

// Makes a .tar.gz of an install whose program prints `version`.
std::string archiveOf(const fs::path& scratch, const std::string& version) {
    const auto tree = scratch / ("tree-" + version);
    fs::create_directories(tree / "bin");
    std::ofstream(tree / "bin" / "tessaly") << "#!/bin/sh\necho " << version << "\n";
    fs::permissions(tree / "bin" / "tessaly", fs::perms::owner_all);
    const auto archive = scratch / ("tessaly-" + version + ".tar.gz");
    const auto outcome = Process::run({.executable = "/usr/bin/tar",
                                       .arguments = {"-c", "-z", "-f", archive.string(), "-C", tree.string(), "bin"}});
    EXPECT_TRUE(outcome.termination.succeeded());
    return readFile(archive);
}

// A driver that says yes to everything and writes down what it was shown.
struct AgreeingDriver final : UpdateUserDriver {
    std::vector<std::string> steps;
    std::string error;
    bool finished = false;
    std::optional<UpdateItem> offered;

    UpdatePermission requestPermission() override { return {}; }
    void showUserInitiatedUpdateCheck(std::function<void()>) override { steps.push_back("checking"); }
    void showUpdateFound(const UpdateItem& item, UpdateState, std::function<void(UpdateChoice)> reply) override {
        steps.push_back("found " + item.displayVersion);
        offered = item;
        reply(item.informationOnly ? UpdateChoice::dismiss : UpdateChoice::install);
        if (item.informationOnly) finished = true;
    }
    void showUpdateReleaseNotes(const std::string&, const std::optional<std::string>&,
                                const std::optional<std::string>&) override {}
    void showUpdateReleaseNotesFailedToDownload(const std::string&) override {}
    void showUpdateNotFound(const std::string&, std::function<void()> ack) override {
        steps.push_back("up to date");
        finished = true;
        ack();
    }
    void showUpdaterError(const std::string& message, std::function<void()> ack) override {
        error = message;
        finished = true;
        ack();
    }
    void showDownloadInitiated(std::function<void()>) override { steps.push_back("downloading"); }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t) override {}
    void showDownloadDidReceiveData(std::uint64_t) override {}
    void showDownloadDidStartExtractingUpdate() override { steps.push_back("preparing"); }
    void showExtractionReceivedProgress(double) override {}
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override {
        steps.push_back("ready");
        reply(UpdateChoice::install);
    }
    void showInstallingUpdate(bool terminated, std::function<void()> retry) override {
        steps.push_back("installing");
        if (!terminated) retry();
    }
    void showUpdateInstalledAndRelaunched(bool, std::function<void()> ack) override {
        steps.push_back("installed");
        finished = true;
        ack();
    }
    void showUpdateInFocus() override {}
    void dismissUpdateInstallation() override {}
};

// A scratch install of 1.0 in a folder of its own, a loopback feed, and the keys that sign it.
struct Fixture {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    testing::LoopbackHttpsServer server{folder.path()};
    testing::Ed25519Keys keys;
    fs::path install = folder / "apps" / "tessaly";
    std::string feed;
    std::string archive;
    AgreeingDriver driver;
    std::vector<fs::path> relaunched;

    Fixture() {
        fs::create_directories(install / "bin");
        std::ofstream(install / "bin" / "tessaly") << "old";
        archive = archiveOf(folder.path(), "1.1");
        server.server().Get("/feed.xml", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(feed, "application/rss+xml");
        });
        server.server().Get("/tessaly-1.1.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(archive, "application/gzip");
        });
    }

    std::string item(const std::string& version, std::uint64_t length, const std::string& signature,
                     const std::string& archiveURL) {
        return "<item><title>tessaly " + version + "</title><t:version>" + version +
               "</t:version><description>&lt;p&gt;New.&lt;/p&gt;</description><enclosure url=\"" + archiveURL +
               "\" length=\"" + std::to_string(length) + "\" type=\"application/gzip\" t:edSignature=\"" + signature +
               "\"/></item>";
    }
    void serve(const std::string& items) {
        feed = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:t=\"urn:tessaly:update\"><channel><title>tessaly</title>" +
               items + "</channel></rss>";
    }
    void serveGoodItem() { serve(item("1.1", archive.size(), keys.signBase64(archive), server.url("/tessaly-1.1.tar.gz"))); }

    std::shared_ptr<SoftwareUpdater> updater(std::string feedURL = {}) {
        auto made = std::make_shared<SoftwareUpdater>(
            SoftwareUpdater::Configuration{
                .feedURL = feedURL.empty() ? server.url("/feed.xml") : feedURL,
                .publicKey = keys.publicKey(),
                .currentVersion = "1.0",
                .installFolder = install,
                .http = {.certificateAuthorities = server.certificate()},
                .relaunch =
                    [this](const fs::path& program) {
                        relaunched.push_back(program);
                        return false;
                    },
            },
            driver, scope.loop(), UserDefaults("updater-tests"));
        made->start();
        return made;
    }
    void run(SoftwareUpdater& updater) {
        updater.checkForUpdates();
        ASSERT_TRUE(scope.loop().runUntil([this] { return driver.finished; }, 20));
    }
    std::string installed() { return readFile(install / "bin" / "tessaly"); }
};

TEST(SoftwareUpdater, InstallsASignedUpdateAndRelaunchesIt) {
    Fixture f;
    f.serveGoodItem();
    auto updater = f.updater();
    f.run(*updater);
    EXPECT_EQ(f.driver.error, "");
    EXPECT_EQ(f.driver.steps, (std::vector<std::string>{"checking", "found 1.1", "downloading", "preparing", "ready",
                                                         "installing", "installed"}));
    EXPECT_EQ(f.installed(), "#!/bin/sh\necho 1.1\n");
    EXPECT_EQ(f.relaunched, (std::vector<fs::path>{f.install / "bin" / "tessaly"}));
    EXPECT_FALSE(fs::exists(updater->stagingFolder()));
    EXPECT_TRUE(updater->canCheck());
}

TEST(SoftwareUpdater, RefusesBadUpdatesAndLeavesTheInstallAlone) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
    };
    const Case cases[] = {
        {"tampered archive",
         [](Fixture& f) {
             f.serveGoodItem();
             f.archive[f.archive.size() / 2] ^= 0x5A;
         }},
        {"wrong length",
         [](Fixture& f) {
             f.serve(f.item("1.1", f.archive.size() + 7, f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
         }},
        {"truncated download",
         [](Fixture& f) {
             f.serveGoodItem();
             f.archive.resize(f.archive.size() / 2);
         }},
        {"bad signature",
         [](Fixture& f) {
             testing::Ed25519Keys other;
             f.serve(f.item("1.1", f.archive.size(), other.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
         }},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.arrange(f);
        auto updater = f.updater();
        f.run(*updater);
        EXPECT_NE(f.driver.error, "") << c.name;
        EXPECT_EQ(f.installed(), "old") << c.name;
        EXPECT_TRUE(f.relaunched.empty()) << c.name;
        EXPECT_FALSE(fs::exists(updater->stagingFolder())) << c.name;
        EXPECT_EQ(std::count(f.driver.steps.begin(), f.driver.steps.end(), "installing"), 0) << c.name;
    }
}

TEST(SoftwareUpdater, OffersOnlyNewerHttpsReleases) {
    {
        Fixture f;
        f.serve(f.item("0.9", f.archive.size(), f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")) +
                f.item("1.0", f.archive.size(), f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
        auto updater = f.updater();
        f.run(*updater);
        EXPECT_EQ(f.driver.steps, (std::vector<std::string>{"checking", "up to date"}));
    }
    {
        // An archive offered over plain http is not an update at all.
        Fixture f;
        f.serve(f.item("1.1", f.archive.size(), f.keys.signBase64(f.archive), "http://127.0.0.1:1/tessaly-1.1.tar.gz"));
        auto updater = f.updater();
        f.run(*updater);
        EXPECT_EQ(f.driver.steps, (std::vector<std::string>{"checking", "up to date"}));
    }
    {
        Fixture f;
        EXPECT_THROW(f.updater("http://127.0.0.1/feed.xml"), SoftwareUpdaterError);
    }
}

TEST(SoftwareUpdater, AnInstallItCannotReplaceGetsInformationOnly) {
    Fixture f;
    f.serveGoodItem();
    // A shared prefix is never swapped, whoever can write it.
    f.install = f.folder / "prefix";
    fs::create_directories(f.install / "bin");
    std::ofstream(f.install / "bin" / "tessaly") << "old";
    auto updater = f.updater();
    f.run(*updater);
    ASSERT_TRUE(f.driver.offered);
    EXPECT_TRUE(f.driver.offered->informationOnly);
    EXPECT_NE(f.driver.offered->description->find("package manager"), std::string::npos);
    EXPECT_EQ(f.installed(), "old");
}

TEST(UpdateFeed, ComparesVersionsNumerically) {
    struct Case {
        const char *a, *b;
        int order;
    };
    for (const auto& c : {Case{"1.10", "1.9", 1}, Case{"1.0", "1", 0}, Case{"2.0.1", "2.0.1", 0}, Case{"0.9", "1.0", -1},
                          Case{"1.2beta", "1.2", 0}})
        EXPECT_EQ(UpdateFeed::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(AppUpdater, IsConfiguredOnlyWithAnHttpsFeedAndA32ByteKey) {
    const std::string key32 = platform::Hashing::base64Encode(std::vector<std::uint8_t>(32, 7));
    struct Case {
        const char* name;
        nlohmann::json info;
        bool configured;
    };
    const Case cases[] = {
        {"good", {{"updateFeedURL", "https://example.test/feed.xml"}, {"updatePublicKey", key32}}, true},
        {"empty", nlohmann::json::object(), false},
        {"http", {{"updateFeedURL", "http://example.test/feed.xml"}, {"updatePublicKey", key32}}, false},
        {"31 bytes",
         {{"updateFeedURL", "https://example.test/f"},
          {"updatePublicKey", platform::Hashing::base64Encode(std::vector<std::uint8_t>(31, 7))}},
         false},
        {"33 bytes",
         {{"updateFeedURL", "https://example.test/f"},
          {"updatePublicKey", platform::Hashing::base64Encode(std::vector<std::uint8_t>(33, 7))}},
         false},
        {"not base64", {{"updateFeedURL", "https://example.test/f"}, {"updatePublicKey", "not base64!"}}, false},
        {"white space", {{"updateFeedURL", "https://example.test/f"}, {"updatePublicKey", key32.substr(0, 8) + "\n" + key32.substr(8)}}, false},
        {"numbers", {{"updateFeedURL", 1}, {"updatePublicKey", 2}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(AppUpdater::isConfigured(c.info), c.configured) << c.name;
}

TEST(AppUpdater, MirrorsTheUpdaterOnTheNextTurnAndStartsOnce) {
    Fixture f;
    f.serveGoodItem();
    auto app = std::make_shared<AppUpdater>();
    app->setContext({.loop = &f.scope.loop(), .installFolder = f.install});
    const nlohmann::json info = {{"updateFeedURL", f.server.url("/feed.xml")}, {"updatePublicKey", f.keys.publicKeyBase64()}};
    app->start(info, UserDefaults("app-updater-tests"), {.certificateAuthorities = f.server.certificate()});
    EXPECT_FALSE(app->canCheck());
    const auto first = app->updater();
    app->start(info, UserDefaults("app-updater-tests"), {});
    EXPECT_EQ(app->updater(), first);
    f.scope.loop().runPending();
    EXPECT_TRUE(app->canCheck());
    EXPECT_TRUE(app->automaticallyChecks());
    // Writing the same value back does not echo; a new value reaches the updater.
    app->setAutomaticallyDownloads(true);
    EXPECT_TRUE(first->automaticallyDownloads());
}

} // namespace
} // namespace tessaly

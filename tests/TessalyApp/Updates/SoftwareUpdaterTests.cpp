/*
 * Runs updates from end to end against a loopback HTTPS server and a scratch install, then tests
 * version comparison and the AppUpdater wrapper on top. A test arranges the Fixture's feed,
 * archive and limits, makes an updater from them, and turns the main loop until AgreeingDriver
 * reports an ending. The outcome is read from the driver's steps and error, the installed
 * program's text, the requests the server counted and whether the staging folder is gone. The
 * arranging has to come before updater(), which copies the URL, folder and limits into the
 * configuration.
 */
#include "TessalyApp/Updates/SoftwareUpdater.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/UpdateFeed.hpp"
#include "tests/Support/LoopbackHttps.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Read in binary so that archives come back byte for byte. A file that cannot be opened gives an
// empty string, which then fails the caller's comparison rather than throwing.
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
    // The unnamed stream closes at the end of this statement, so the script is on disk before its
    // permissions are set and tar reads it.
    std::ofstream(tree / "bin" / "tessaly") << "#!/bin/sh\necho " << version << "\n";
    fs::permissions(tree / "bin" / "tessaly", fs::perms::owner_all);
    const auto archive = scratch / ("tessaly-" + version + ".tar.gz");
    // Changing into the tree first makes the entries start with "bin/", with no trace of the
    // scratch path. The updater looks for the program at bin/tessaly inside the archive.
    const auto outcome = Process::run({.executable = "/usr/bin/tar",
                                       .arguments = {"-c", "-z", "-f", archive.string(), "-C", tree.string(), "bin"}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string. The same holds in archiveWith.
    EXPECT_TRUE(outcome.termination.succeeded());
    return readFile(archive);
}

// A .tar.gz written entry by entry, for archives the tar program would not make.
struct ArchiveEntry {
    std::string path;
    unsigned type = AE_IFREG;
    std::string contents;          // of a file
    // Any value but 0 takes precedence over contents.
    std::uint64_t zeros = 0;       // a file of this many zero bytes instead
    std::string linkTarget;        // of a symbolic link
};

// Entries are written in the order given, which matters to callers: a link can be placed ahead of
// a file whose path runs through it. The file name is fixed, so a second call with the same
// scratch folder overwrites the first archive; callers keep the returned bytes, not the file.
std::string archiveWith(const fs::path& scratch, const std::vector<ArchiveEntry>& entries) {
    const auto path = scratch / "made.tar.gz";
    archive* writer = archive_write_new();
    // libarchive needs the format and the gzip filter chosen before the file is opened.
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    EXPECT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    for (const auto& made : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, made.path.c_str());
        archive_entry_set_filetype(entry, made.type);
        archive_entry_set_perm(entry, made.type == AE_IFDIR ? 0755 : 0755);
        if (made.type == AE_IFLNK) archive_entry_set_symlink(entry, made.linkTarget.c_str());
        // The tar header stores the size and goes out ahead of the data, so the size has to be
        // known here, for generated zeros as well.
        const auto size = made.zeros ? made.zeros : made.contents.size();
        if (made.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        archive_write_header(writer, entry);
        if (made.type == AE_IFREG) {
            if (made.zeros) {
                // Zeros are written from one 64 KiB block, so a large entry costs little memory.
                // An entry of 3 << 20 bytes takes 48 rounds; min() shortens the last round when
                // the size is no multiple of the block.
                const std::string block(1 << 16, '\0');
                for (std::uint64_t left = made.zeros; left > 0;) {
                    const auto piece = std::min<std::uint64_t>(left, block.size());
                    archive_write_data(writer, block.data(), piece);
                    left -= piece;
                }
            } else {
                archive_write_data(writer, made.contents.data(), made.contents.size());
            }
        }
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and of the gzip stream, so the file is complete only
    // after this and must not be read sooner.
    archive_write_close(writer);
    archive_write_free(writer);
    return readFile(path);
}

// A driver that says yes to everything and writes down what it was shown.
struct AgreeingDriver final : UpdateUserDriver {
    // One entry per stage, in the order of the calls, so that a test can compare a whole run with
    // a single list.
    std::vector<std::string> steps;
    std::string error;
    // Fixture::run waits for this. It is set by each way a run can end: an error, no update, an
    // installed update, or an offer that is information only.
    bool finished = false;
    std::optional<UpdateItem> offered;
    std::uint64_t received = 0;

    UpdatePermission requestPermission() override { return {}; }
    void showUserInitiatedUpdateCheck(std::function<void()>) override { steps.push_back("checking"); }
    void showUpdateFound(const UpdateItem& item, UpdateState, std::function<void(UpdateChoice)> reply) override {
        steps.push_back("found " + item.displayVersion);
        offered = item;
        // Replies at once, from inside the callback. An information-only item cannot be installed,
        // so it is dismissed and the run counts as ended here; the other kind goes on to the
        // download.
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
    // Adds up the pieces over the whole download, to be compared with the size limit later.
    void showDownloadDidReceiveData(std::uint64_t bytes) override { received += bytes; }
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
    // Members are initialised in the order they are declared: server and install are both made
    // from folder, so folder has to stand before them.
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    testing::LoopbackHttpsServer server{folder.path()};
    testing::Ed25519Keys keys;
    // Lies one level down, in "apps", because the staging folder is created beside the install and
    // so stays within the scratch folder too.
    fs::path install = folder / "apps" / "tessaly";
    std::string feed;
    std::string archive;
    AgreeingDriver driver;
    std::vector<fs::path> relaunched;
    // Starts from the configuration's own default, so a test that leaves it alone runs with the
    // normal limit.
    std::uint64_t maximumArchiveSize = SoftwareUpdater::Configuration{}.maximumArchiveSize;
    UpdateArchive::Limits unpackLimits;
    // Atomic because the server's handlers change these counters on its own threads while the test
    // thread turns the loop and reads them.
    std::atomic<int> archiveRequests = 0;
    std::atomic<std::uint64_t> endlessSent = 0;

    Fixture() {
        fs::create_directories(install / "bin");
        // "old" marks the untouched install: a refused update has to leave exactly this text
        // behind.
        std::ofstream(install / "bin" / "tessaly") << "old";
        archive = archiveOf(folder.path(), "1.1");
        // The handlers read feed and archive when a request arrives, not now. Tests can therefore
        // fill the feed later, or alter the archive after it was signed.
        server.server().Get("/feed.xml", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(feed, "application/rss+xml");
        });
        server.server().Get("/tessaly-1.1.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            ++archiveRequests;
            response.set_content(archive, "application/gzip");
        });
        // An enclosure that never ends.
        server.server().Get("/endless.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            ++archiveRequests;
            // Sends 64 KiB pieces without announcing a length. There is a stop for a client that
            // keeps reading: the 1024th call brings the count to 64 MiB and returns false without
            // writing, which ends the response.
            response.set_chunked_content_provider("application/gzip", [this](std::size_t, httplib::DataSink& sink) {
                const std::string piece(64 * 1024, 'e');
                endlessSent += piece.size();
                return endlessSent < (std::uint64_t{64} << 20) && sink.write(piece.data(), piece.size());
            });
        });
        // Hops that leave https for plain http on another host.
        server.server().Get("/feed-moved.xml", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://tessaly.invalid/feed.xml");
        });
        server.server().Get("/archive-moved.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            ++archiveRequests;
            // Written with one slash after the scheme, while the expected message shows two: the
            // target is put into normal form before it is reported. The .invalid domain is
            // reserved and belongs to no real host.
            response.set_redirect("http:/tessaly.invalid/a.tar.gz?u=http://127.0.0.1/");
        });
    }

    // Length, signature and address are taken as given and not checked against the archive, which
    // lets a test announce one thing and serve another. The description is HTML escaped for XML,
    // so the feed's reader gets a paragraph with "New."
    std::string item(const std::string& version, std::uint64_t length, const std::string& signature,
                     const std::string& archiveURL) {
        return "<item><title>tessaly " + version + "</title><t:version>" + version +
               "</t:version><description>&lt;p&gt;New.&lt;/p&gt;</description><enclosure url=\"" + archiveURL +
               "\" length=\"" + std::to_string(length) + "\" type=\"application/gzip\" t:edSignature=\"" + signature +
               "\"/></item>";
    }
    // Declares the t prefix that the version and signature in each item use; without it the items
    // would not be well-formed. Several items can be joined into one string.
    void serve(const std::string& items) {
        feed = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:t=\"urn:tessaly:update\"><channel><title>tessaly</title>" +
               items + "</channel></rss>";
    }
    // Signs the archive as it is at this moment. Replace the archive before this call to get a
    // valid signature, or change it afterwards to break it.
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
                        // Only notes the program, so no test starts the script that was installed.
                        relaunched.push_back(program);
                        return false;
                    },
                .maximumArchiveSize = maximumArchiveSize,
                .unpackLimits = unpackLimits,
            },
            driver, scope.loop(), UserDefaults("updater-tests"));
        // Started before it is returned, so a test can look at the staging folder without running
        // a check.
        made->start();
        return made;
    }
    // The check is asynchronous, so the loop is turned until the driver has an ending or the time
    // limit passes. A timeout fails the test but leaves only this function: the caller's next
    // lines still run and may report further failures.
    void run(SoftwareUpdater& updater) {
        updater.checkForUpdates();
        ASSERT_TRUE(scope.loop().runUntil([this] { return driver.finished; }, 20));
    }
    // Looks the folder up on each call, so it follows a test that points install elsewhere.
    std::string installed() { return readFile(install / "bin" / "tessaly"); }
};

TEST(SoftwareUpdater, InstallsASignedUpdateAndRelaunchesIt) {
    Fixture f;
    f.serveGoodItem();
    auto updater = f.updater();
    f.run(*updater);
    EXPECT_EQ(f.driver.error, "");
    // The exact list also rules out repeated or extra stages. The text checked next is the script
    // archiveOf wrote for 1.1, so the files were really swapped.
    EXPECT_EQ(f.driver.steps, (std::vector<std::string>{"checking", "found 1.1", "downloading", "preparing", "ready",
                                                         "installing", "installed"}));
    EXPECT_EQ(f.installed(), "#!/bin/sh\necho 1.1\n");
    EXPECT_EQ(f.relaunched, (std::vector<fs::path>{f.install / "bin" / "tessaly"}));
    EXPECT_FALSE(fs::exists(updater->stagingFolder()));
    // The finished run must not keep the updater busy: another check is possible.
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
             // The signature was made one line earlier. The XOR changes one byte and keeps the
             // length, so the length check passes and the signature has to catch it.
             f.archive[f.archive.size() / 2] ^= 0x5A;
         }},
        {"wrong length",
         [](Fixture& f) {
             // The archive and its signature match; only the announced length is off, 7 bytes
             // above what the server sends.
             f.serve(f.item("1.1", f.archive.size() + 7, f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
         }},
        {"truncated download",
         [](Fixture& f) {
             f.serveGoodItem();
             // Shortened after signing, so the feed still announces the full length while half of
             // it arrives.
             f.archive.resize(f.archive.size() / 2);
         }},
        {"bad signature",
         [](Fixture& f) {
             // A second key pair signs the unaltered archive. The length is right and the
             // signature well formed, but it does not belong to the public key the updater was
             // given.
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
        // Refusal has to come before the install stage begins; finding the old program afterwards
        // would not show that by itself.
        EXPECT_EQ(std::count(f.driver.steps.begin(), f.driver.steps.end(), "installing"), 0) << c.name;
    }
}

// What a hostile feed, server or signed archive can do: each is refused with a message that says
// what, before anything reaches the install.
TEST(SoftwareUpdater, RefusesHostileFeedsServersAndArchivesSayingWhat) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        std::string message;
        // How often the server is asked for the archive. The default 1 means the fault shows
        // during or after the request; 0 means the feed alone is enough to refuse, before any
        // download.
        int archiveRequests = 1;
    };
    // Signs the altered archive with the right key, so length and signature both pass and the
    // refusal has to come from unpacking.
    const auto signedArchive = [](Fixture& f, std::vector<ArchiveEntry> entries) {
        f.archive = archiveWith(f.folder.path(), entries);
        f.serveGoodItem();
    };
    // A valid program entry that goes along with the odd one, so that a missing program cannot be
    // the reason for the refusal.
    const ArchiveEntry program{.path = "bin/tessaly", .contents = "#!/bin/sh\necho 1.1\n"};
    const Case cases[] = {
        {"a length of 2^63",
         [](Fixture& f) {
             // 2^63 is the first value that does not fit a signed 64-bit integer. It must be
             // reported in full, not as a negative number.
             f.serve(f.item("1.1", std::uint64_t{1} << 63, f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
         },
         "the feed announces 9223372036854775808 bytes", 0},
        {"a length of 2^64 - 1",
         [](Fixture& f) {
             f.serve(f.item("1.1", ~std::uint64_t{0}, f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
         },
         "the feed announces 18446744073709551615 bytes", 0},
        {"an endless enclosure",
         [](Fixture& f) {
             // The announced length equals the limit of 1 MiB, so the feed itself is accepted and
             // the excess has to be noticed while bytes arrive.
             f.maximumArchiveSize = 1 << 20;
             f.serve(f.item("1.1", 1 << 20, f.keys.signBase64(f.archive), f.server.url("/endless.tar.gz")));
         },
         "larger than the feed announced"},
        // An archive anywhere but on https is the feed's error, not "the newest version".
        {"an archive on plain http",
         [](Fixture& f) { f.serve(f.item("1.1", f.archive.size(), f.keys.signBase64(f.archive), "http://127.0.0.1:1/a.tar.gz")); },
         "offers an archive that is not on https: \"http://127.0.0.1:1/a.tar.gz\"", 0},
        {"an archive in a file",
         [](Fixture& f) { f.serve(f.item("1.1", f.archive.size(), f.keys.signBase64(f.archive), "file:///etc/passwd")); },
         "offers an archive that is not on https: \"file:///etc/passwd\"", 0},
        {"an archive on ftp, in an old release",
         [](Fixture& f) {
             // Version 0.9 is older than the installed 1.0 and would not be offered, yet its
             // address still makes the feed an error and not "up to date".
             f.serve(f.item("0.9", f.archive.size(), f.keys.signBase64(f.archive), "ftp://example.test/a.tar.gz"));
         },
         "offers an archive that is not on https: \"ftp://example.test/a.tar.gz\"", 0},
        {"a feed redirected to plain http",
         [](Fixture& f) { f.serveGoodItem(); },
         "refused a redirect to http://tessaly.invalid/feed.xml", 0},
        {"an archive redirected to plain http",
         [](Fixture& f) {
             f.serve(f.item("1.1", f.archive.size(), f.keys.signBase64(f.archive), f.server.url("/archive-moved.tar.gz")));
         },
         "refused a redirect to http://tessaly.invalid/a.tar.gz"},
        {"a signed link out of the install",
         [&](Fixture& f) {
             // The link comes first: if it were created, the next entry, bin/tessaly, would be
             // written through it into the scratch folder.
             signedArchive(f, {{.path = "bin", .type = AE_IFLNK, .linkTarget = f.folder.path().string()}, program});
         },
         "the entry \"bin\" is a link"},
        {"a signed \"..\" path",
         [&](Fixture& f) { signedArchive(f, {program, {.path = "bin/../../escape", .contents = "x"}}); },
         "outside the install"},
        {"a signed absolute path",
         [&](Fixture& f) { signedArchive(f, {program, {.path = "/tmp/escape", .contents = "x"}}); },
         "outside the install"},
        {"a signed FIFO",
         [&](Fixture& f) { signedArchive(f, {program, {.path = "pipe", .type = AE_IFIFO}}); },
         "neither a file nor a folder"},
        {"a signed bomb of zeros",
         [&](Fixture& f) {
             // 3 MiB of zeros compress to very little, so the download is well within its own
             // limit. Only the count of unpacked bytes can stop it, at 1 << 20, the 1048576 of the
             // message.
             f.unpackLimits.maximumTotalSize = 1 << 20;
             signedArchive(f, {program, {.path = "zeros", .zeros = 3 << 20}});
         },
         "more than 1048576 bytes"},
        {"too many entries",
         [&](Fixture& f) {
             // With the program the archive has four entries, so "c" is the one over the limit.
             // The three added files are empty, which keeps the size limit out of it.
             f.unpackLimits.maximumEntries = 3;
             signedArchive(f, {program, {.path = "a"}, {.path = "b"}, {.path = "c"}});
         },
         "more than 3 entries"},
        {"no program",
         [&](Fixture& f) { signedArchive(f, {{.path = "share/readme", .contents = "x"}}); },
         "does not hold tessaly: bin/tessaly is missing"},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.arrange(f);
        // The case name selects the feed: names that start with "a feed" get the redirecting
        // address. Renaming that case, or giving another one such a name, changes what is tested.
        auto updater = f.updater(std::string(c.name).starts_with("a feed") ? f.server.url("/feed-moved.xml") : "");
        f.run(*updater);
        // Searches for part of the message, so wording around it may change. The full error is
        // printed when the part is not found.
        EXPECT_NE(f.driver.error.find(c.message), std::string::npos) << c.name << ": " << f.driver.error;
        EXPECT_EQ(f.archiveRequests, c.archiveRequests) << c.name;
        EXPECT_EQ(f.installed(), "old") << c.name;
        EXPECT_FALSE(fs::exists(updater->stagingFolder())) << c.name;
        EXPECT_FALSE(fs::exists(f.folder / "escape")) << c.name;
        // Only the endless case moves this counter. What the driver was told it received must stay
        // within the limit, however much the server managed to send.
        if (f.endlessSent > 0) {
            EXPECT_LE(f.driver.received, f.maximumArchiveSize) << c.name;
        }
    }
    // The bounds a default updater keeps: a 3 GiB bomb of zeros cannot unpack.
    EXPECT_LT(UpdateArchive::Limits{}.maximumTotalSize, std::uint64_t{3} << 30);
    EXPECT_LE(SoftwareUpdater::Configuration{}.maximumArchiveSize, std::uint64_t{4} << 30);
}

TEST(SoftwareUpdater, SweepsAStaleStagingFolderAtStart) {
    Fixture f;
    // The folder is the install's name with ".update" added, beside the install. It is filled
    // before the updater exists, since the sweep takes place while updater() makes and starts it.
    const auto staging = f.install.parent_path() / "tessaly.update";
    fs::create_directories(staging / "unpacked" / "bin");
    std::ofstream(staging / "update.tar.gz") << "left by a killed update";
    auto updater = f.updater();
    EXPECT_EQ(updater->stagingFolder(), staging);
    EXPECT_FALSE(fs::exists(staging));
}

TEST(SoftwareUpdater, OffersOnlyNewerHttpsReleases) {
    {
        Fixture f;
        // Both items lead to the same valid archive, so the version alone decides: 0.9 is older
        // than the installed 1.0 and 1.0 is equal to it. No "found" step may appear.
        f.serve(f.item("0.9", f.archive.size(), f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")) +
                f.item("1.0", f.archive.size(), f.keys.signBase64(f.archive), f.server.url("/tessaly-1.1.tar.gz")));
        auto updater = f.updater();
        f.run(*updater);
        EXPECT_EQ(f.driver.steps, (std::vector<std::string>{"checking", "up to date"}));
    }
    {
        Fixture f;
        // A feed address without https is refused with an exception while the updater is being set
        // up, not through the driver, so no check can begin.
        EXPECT_THROW(f.updater("http://127.0.0.1/feed.xml"), SoftwareUpdaterError);
    }
}

TEST(SoftwareUpdater, AnInstallItCannotReplaceGetsInformationOnly) {
    Fixture f;
    f.serveGoodItem();
    // A shared prefix is never swapped, whoever can write it.
    f.install = f.folder / "prefix";
    // This folder is as writable as the usual one, so the outcome does not come from missing
    // permissions. It needs a program of its own for installed() to read.
    fs::create_directories(f.install / "bin");
    std::ofstream(f.install / "bin" / "tessaly") << "old";
    auto updater = f.updater();
    f.run(*updater);
    // Stops the test when nothing was offered, because the lines below read through the optional.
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
    // Parts compare as numbers: 10 is more than 9, though "1.10" sorts before "1.9" as text. A
    // missing part counts as 0, so "1.0" equals "1", and letters behind a number do not count.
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
    // Keys of 31, 32 and 33 bytes all encode to 44 base64 characters, so only the decoded length
    // tells them apart. The white space row is the good key with a line break after its eighth
    // character, which a lenient decoder would skip. The last row has numbers where text is
    // expected and must give false rather than throw.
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
    // The loop and install folder are handed over before start(), which makes the updater from
    // them.
    app->setContext({.loop = &f.scope.loop(), .installFolder = f.install});
    const nlohmann::json info = {{"updateFeedURL", f.server.url("/feed.xml")}, {"updatePublicKey", f.keys.publicKeyBase64()}};
    app->start(info, UserDefaults("app-updater-tests"), {.certificateAuthorities = f.server.certificate()});
    // The updater already exists, but its state is copied into the wrapper on the next turn of the
    // loop, so this is still false until runPending() below.
    EXPECT_FALSE(app->canCheck());
    const auto first = app->updater();
    // The second start has no certificate for the loopback server, so building a new updater from
    // it would lose the working setup; the pointer shows that the first one stays.
    app->start(info, UserDefaults("app-updater-tests"), {});
    EXPECT_EQ(app->updater(), first);
    f.scope.loop().runPending();
    EXPECT_TRUE(app->canCheck());
    EXPECT_TRUE(app->automaticallyChecks());
    // Writing the same value back does not echo; a new value reaches the updater.
    app->setAutomaticallyDownloads(true);
    // Read without another turn of the loop: writes go to the updater directly, and only the way
    // back waits for the next turn.
    EXPECT_TRUE(first->automaticallyDownloads());
}

} // namespace
} // namespace tessaly

/*
 * Drives WallpaperLibrary against a GalleryServer and a temporary folder: catalogue refreshes and
 * their cache, downloads, thumbnails, the sweep of leftover files, and the rules for addresses and
 * error texts. A test scripts the server's answers first, makes a library on the fixture's loop,
 * then turns that loop until a completion has set a local variable. The answer for a path has to
 * be set before the request that should meet it, and the catalogue refreshed before one of its
 * wallpapers is looked up. Two groups of cases need no fixture and call the library's static
 * functions directly.
 */
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include "tests/TessalyApp/Wallpaper/GalleryServer.hpp"
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <fstream>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::GalleryServer;
using Outcome = WallpaperLibrary::RefreshOutcome;
using Result = WallpaperLibrary::DownloadResult;

std::string bytes(std::size_t size, char fill = 'p') { return std::string(size, fill); }

// One catalogue item as a test describes it. An empty optional leaves its key out of the JSON,
// which is a case of its own: without a size, a download is held to the limit for unknown sizes
// and not to the announced size plus a margin.
struct Entry {
    std::string id, file;
    std::optional<std::int64_t> size;
    std::optional<std::string> sha256;
    std::optional<std::string> thumb;
};

// Turns the entries into the catalogue's JSON text. Nothing is checked or reordered here, so
// repeated ids, path-like ids and odd addresses reach the library just as a test wrote them.
std::string catalog(const std::vector<Entry>& entries) {
    nlohmann::json json;
    // The outer braces make an array of one object: the inner list holds only pairs that begin
    // with a string, which nlohmann::json reads as an object.
    json["collections"] = {{{"id", "c"}, {"title", "C"}, {"blurb", "b"}}};
    // Set explicitly, so that a call without entries still gives an empty array; otherwise the key
    // would be missing altogether.
    json["wallpapers"] = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json item = {{"id", entry.id}, {"file", entry.file}, {"title", entry.id}, {"collection", "c"},
                               {"light", "night"}};
        if (entry.size) item["size"] = *entry.size;
        if (entry.sha256) item["sha256"] = *entry.sha256;
        if (entry.thumb) item["thumb"] = *entry.thumb;
        json["wallpapers"].push_back(item);
    }
    return json.dump();
}

class WallpaperLibraryTest : public ::testing::Test {
protected:
    // Makes a library on the fixture's server, folder and loop. Options passed in "extra" are for
    // limits, the bundled list and the like: address, folder, loop and certificate are overwritten
    // here, and presence is filled in only when absent. Two calls in one test share the folder,
    // which is how a test starts a second library on what an earlier one left behind.
    std::shared_ptr<WallpaperLibrary> make(std::optional<std::string> base = {}, WallpaperLibrary::Options extra = {}) {
        extra.baseURL = base ? base : std::optional(server.base());
        extra.folder = folder.path() / "Wallpapers";
        extra.loop = &loop;
        extra.http.certificateAuthorities = server.certificate();
        if (!extra.presence) extra.presence = presence;
        return WallpaperLibrary::make(std::move(extra));
    }
    // Starts a refresh and turns the loop until its outcome is in, for up to 20 seconds. Use it
    // only where an answer is due: an unforced call within the maximum age of 60 never completes,
    // so the wait would run out and the expectation in it would fail.
    Outcome refresh(WallpaperLibrary& library, bool force = false) {
        std::optional<Outcome> outcome;
        library.refresh(force, 60, [&](Outcome o) { outcome = o; });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, 20));
        return outcome.value_or(Outcome::failed());
    }
    // Looks the wallpaper up in the library's present list, so the id must be listed already; the
    // optional is dereferenced without a check. If no answer comes, the returned Result has
    // neither a wallpaper nor a failure.
    Result download(WallpaperLibrary& library, const std::string& id) {
        std::optional<Result> result;
        library.download(*library.wallpaper(id), [&](const Result& r) { result = r; });
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20));
        return result.value_or(Result{});
    }
    // Searches the whole temporary folder and not just the library's own part of it, so a leftover
    // in a subfolder such as files or thumbs counts too.
    std::vector<std::string> partFiles() {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            if (entry.path().extension() == ".part") found.push_back(entry.path().string());
        return found;
    }

    // Declared before presence, which is made from it: members are initialised in this order and
    // destroyed in reverse, so the loop is there for as long as the others are.
    platform::MainLoop loop;
    std::shared_ptr<FilePresence> presence = FilePresence::make(loop);
    GalleryServer server;
    testing::TemporaryDirectory folder;
};

// The first refresh finds two unknown wallpapers and says added(2); the forced one finds the same
// two and says upToDate().
TEST_F(WallpaperLibraryTest, RefreshTakesTheCatalogueCachesItForItsServerAndCountsNewWallpapers) {
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg"}, {"b", "pics/b.png"}})});
    auto library = make();
    EXPECT_EQ(refresh(*library), Outcome::added(2));
    EXPECT_FALSE(library->isOffline());
    ASSERT_TRUE(library->wallpaper("b"));
    EXPECT_EQ(library->wallpaper("b")->remote->file(), server.base() + "pics/b.png");
    EXPECT_EQ(library->wallpaper("b")->source.url, folder.path() / "Wallpapers/files/b.png");

    // Within the maximum age nothing is asked and the completion never comes; forced, the
    // request bypasses caches with "t".
    bool called = false;
    library->refresh(false, 60, [&](Outcome) { called = true; });
    EXPECT_FALSE(library->isRefreshing());
    EXPECT_FALSE(called);
    EXPECT_EQ(refresh(*library, true), Outcome::upToDate());
    const auto requests = server.requests();
    // Three calls but two requests: the unforced one in between sent nothing.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "/catalog.json");
    EXPECT_TRUE(requests[1].starts_with("/catalog.json?t=")) << requests[1];

    // A new library starts from the cache of the same server (read off the main thread, the
    // built-in list shown meanwhile), not from another server's.
    const auto cached = make();
    EXPECT_TRUE(loop.runUntil([&] { return cached->wallpaper("a").has_value(); }, 5));
    // Only the address differs. The folder, and with it the cache that the library above has just
    // read, is the same.
    const auto other = make("https://127.0.0.1:1/other/");
    // That something does not happen can only be shown by giving it time: the loop turns for 0.3
    // seconds, in which a cache taken by mistake could show up.
    loop.runFor(0.3);
    EXPECT_FALSE(other->wallpaper("a"));
}

TEST_F(WallpaperLibraryTest, RefreshesDuringARequestShareItsOutcomeInCallOrder) {
    // The answer is held back until release, so all three calls surely meet the same open request.
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg"}}), .held = true});
    auto library = make();
    std::vector<std::string> calls;
    library->refresh(false, 60, [&](Outcome) { calls.push_back("first"); });
    library->refresh(true, 900, [&](Outcome) { calls.push_back("forced"); });
    // The last call checks the shared value as well: one listed wallpaper gives added(1), and
    // another outcome would put "wrong" into the list and break the comparison below.
    library->refresh(false, 60, [&](Outcome o) { calls.push_back(o == Outcome::added(1) ? "third" : "wrong"); });
    EXPECT_TRUE(library->isRefreshing());
    server.release();
    ASSERT_TRUE(loop.runUntil([&] { return calls.size() == 3; }, 20));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "forced", "third"}));
    EXPECT_EQ(server.count("/catalog.json"), 1);
    EXPECT_FALSE(library->isRefreshing());
}

// Whatever is wrong with the answer, the result is the same: failed(), offline, no new wallpaper
// and no cache file. The 404 and the oversized answer carry a proper catalogue with x in it, so a
// library that overlooked the status or the size would be caught by listing x.
TEST_F(WallpaperLibraryTest, BadAnswersFailTheRefreshAndKeepTheList) {
    struct Case {
        const char* name;
        GalleryServer::Answer answer;
    };
    // The numbers belong to the limits set in the loop below. The 5000 trailing spaces are
    // harmless to JSON but take the body over the cap of 4000. The endless answer sends 64 bytes
    // every 0.05 seconds, about 1900 bytes by the deadline of 1.5 seconds: it stays under the cap,
    // so the deadline has to end it. In the last redirect the loopback address stands only in the
    // query and must not count as the host.
    const Case cases[] = {
        {"not found", {.status = 404, .body = catalog({{"x", "x.jpg"}})}},
        {"not modified", {.status = 304}},
        {"not a catalogue", {.body = "{\"wallpapers\": []}"}},
        {"larger than the cap", {.body = catalog({{"x", "x.jpg"}}) + std::string(5000, ' ')}},
        {"endless", {.body = std::string(1 << 20, ' '), .piece = 64, .pause = 0.05, .announceLength = false}},
        {"redirected to plain http elsewhere", {.location = "http://tessaly.invalid/catalog.json"}},
        {"redirected in disguise", {.location = "http:/tessaly.invalid/catalog.json?u=http://127.0.0.1/"}},
    };
    for (const auto& [name, answer] : cases) {
        server.set("/catalog.json", answer);
        // A new library for each case, so that isOffline() cannot be left over from the case
        // before.
        auto library = make(std::nullopt, {.catalogDeadline = 1.5, .catalogLimit = 4000});
        EXPECT_EQ(refresh(*library), Outcome::failed()) << name;
        EXPECT_TRUE(library->isOffline()) << name;
        EXPECT_FALSE(library->wallpaper("x")) << name;
        EXPECT_FALSE(fs::exists(folder.path() / "Wallpapers/catalog.json")) << name;
    }
}

TEST_F(WallpaperLibraryTest, WithoutAServerNothingIsAskedAndNothingAnswers) {
    // Made directly, since the fixture's make puts the server's address in place of a missing one.
    // Forced and with a maximum age of 0, the refresh below has no reason to hold back other than
    // the missing address.
    auto library = WallpaperLibrary::make({.folder = folder.path(), .presence = presence});
    bool called = false;
    library->refresh(true, 0, [&](Outcome) { called = true; });
    EXPECT_FALSE(library->isRefreshing());
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests().empty());
}

// Ids become file names and file entries become addresses, so both are judged before an item is
// listed. An item that breaks a rule is dropped by itself; the rest of the catalogue is still
// taken.
TEST_F(WallpaperLibraryTest, ServerTextNeverChoosesALocalPathOrAnInsecureAddress) {
    server.set("/catalog.json",
               {.body = catalog({{"a", "one/same.jpg"},
                                 {"b", "two/same.jpg"},
                                 {"../escape", "x.jpg"},
                                 {".hidden", "h.jpg"},
                                 {"plain", "http://example.org/p.jpg"},
                                 {"local", "http://127.0.0.1:631/p.jpg"},
                                 {"scene", "folder/scene"},
                                 {"script", "run.sh"},
                                 {"up", "../../../up.jpg"},
                                 {"a", "dup.jpg"},
                                 {std::string(300, 'l'), "long.jpg"},
                                 {"new\nline", "n.jpg"},
                                 {"tab\tbed", "t.jpg"}})});
    auto library = make();
    refresh(*library);
    std::vector<std::string> ids;
    for (const auto& w : library->wallpapers()) ids.push_back(w.id);
    // Three of thirteen items are left. The ids with a path in them, a leading dot, 300
    // characters, a line break or a tab are out, and so are files at a plain http address
    // (loopback included), without an extension or with the extension sh. The repeated "a" is
    // listed once.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "up"}));
    const auto files = folder.path() / "Wallpapers/files";
    // The local name is the id plus the file's extension. The server's names do not enter into it,
    // so one/same.jpg and two/same.jpg end up as a.jpg and b.jpg and cannot overwrite each other.
    EXPECT_EQ(library->wallpaper("a")->source.url, files / "a.jpg");
    EXPECT_EQ(library->wallpaper("b")->source.url, files / "b.jpg");
    EXPECT_EQ(library->wallpaper("up")->source.url, files / "up.jpg");
    // The base is the root of the server, where surplus ".." steps fall away, so ../../../up.jpg
    // resolves to up.jpg beside the catalogue.
    EXPECT_EQ(library->wallpaper("up")->remote->file(), server.base() + "up.jpg");
}

TEST_F(WallpaperLibraryTest, DownloadIsOneVerifiedTransferForEveryWaiter) {
    const auto body = bytes(300000);
    auto digest = platform::Hashing::sha256Hex(body);
    // The catalogue gives its digest in capitals here: the comparison must not depend on the case
    // of the hex digits.
    std::ranges::transform(digest, digest.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg", std::int64_t(body.size()), digest}})});
    // Ten pieces of 30000 bytes, 0.02 seconds apart, so that there is progress to be seen between
    // the start and the end.
    server.set("/a.jpg", {.body = body, .piece = 30000, .pause = 0.02});
    auto library = make();
    refresh(*library);
    const auto wallpaper = *library->wallpaper("a");
    EXPECT_EQ(library->availability(wallpaper), WallpaperAvailability::remote(std::int64_t(body.size())));

    std::vector<std::string> calls;
    double highest = 0;
    // The signal announces a change that is still to come, so the progress is read in a later turn
    // of the loop, when the new value is in place.
    auto watch = library->objectWillChange.sink([&] {
        loop.async([&] {
            for (const auto& [id, value] : library->progress()) highest = std::max(highest, value);
        });
    });
    library->download(wallpaper, [&](const Result& r) { calls.push_back(r.wallpaper ? "first" : "failed"); });
    // Joins the transfer that the call above began: one request serves both, and the completions
    // run in the order of the calls.
    library->download(wallpaper, [&](const Result& r) { calls.push_back(r.wallpaper ? "second" : "failed"); });
    EXPECT_EQ(library->availability(wallpaper).kind, WallpaperAvailability::Kind::downloading);
    ASSERT_TRUE(loop.runUntil([&] { return calls.size() == 2; }, 20));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(server.count("/a.jpg"), 1);
    EXPECT_GT(highest, 0);
    // Progress stops at 0.99 even when all bytes are in. That a download is done is told by
    // ready() and by its entry leaving progress(), not by a value of 1.
    EXPECT_LE(highest, 0.99);
    EXPECT_EQ(platform::AtomicFile::read(wallpaper.source.url), body);
    EXPECT_EQ(library->availability(wallpaper), WallpaperAvailability::ready());
    EXPECT_TRUE(library->progress().empty());
    EXPECT_TRUE(partFiles().empty());

    // On disk: success at once, before download returns, and nothing changes.
    const int revision = library->revision();
    bool now = false;
    library->download(wallpaper, [&](const Result& r) { now = r.wallpaper.has_value(); });
    EXPECT_TRUE(now);
    EXPECT_EQ(library->revision(), revision);
}

// Each case has to give the same text in two places, the Result and the wallpaper's availability,
// and leave neither the picture nor a part file on disk.
TEST_F(WallpaperLibraryTest, FailedDownloadsSayWhyAndLeaveNothingBehind) {
    const auto body = bytes(2000);
    struct Case {
        const char* name;
        Entry entry;
        GalleryServer::Answer answer;
        std::string text;
    };
    // With a margin of 1000, an announced 2000 bytes may grow to 3000; without a size the limit is
    // 5000. The oversized answers come to 2000 + 4000 = 6000 bytes and so break either one. Each
    // limit is tried twice: with a length announced by the server, and without one, where the
    // excess shows only as the bytes are counted. The wrong digest comes with the right size, so
    // that nothing but the digest can fail it.
    const Case cases[] = {
        {"wrong digest", {"a", "a.jpg", 2000, std::string(64, '0')}, {.body = body}, "The download was damaged. Try again."},
        {"missing", {"a", "a.jpg"}, {.status = 404}, "The server answered 404."},
        {"more than announced", {"a", "a.jpg", 2000}, {.body = body + bytes(4000)},
         "The server sent more than the catalogue announced."},
        {"more than it says", {"a", "a.jpg", 2000}, {.body = body, .piece = 1000, .extra = 4000, .announceLength = false},
         "The server sent more than the catalogue announced."},
        {"larger than allowed, without a size", {"a", "a.jpg"}, {.body = body + bytes(4000)},
         "The file is larger than the allowed size."},
        {"larger than allowed, without a size or a length",
         {"a", "a.jpg"},
         {.body = body, .piece = 1000, .extra = 4000, .announceLength = false},
         "The file is larger than the allowed size."},
        {"redirected to plain http elsewhere", {"a", "a.jpg", 2000}, {.location = "http://tessaly.invalid/a.jpg"},
         "refused a redirect to http://tessaly.invalid/a.jpg: plain http is used only on this "
         "machine, not to \"tessaly.invalid\""},
    };
    for (const auto& [name, entry, answer, text] : cases) {
        // Every case downloads the same id, so each gets a folder of its own: a file left by one
        // case would otherwise let the next succeed from disk or pass for its leftovers.
        testing::TemporaryDirectory own;
        server.set("/catalog.json", {.body = catalog({entry})});
        server.set("/" + entry.file, answer);
        auto library = WallpaperLibrary::make({.baseURL = server.base(), .folder = own.path(), .loop = &loop,
                                               .http = {.certificateAuthorities = server.certificate()},
                                               .sizeMargin = 1000, .unknownSizeLimit = 5000, .presence = presence});
        refresh(*library);
        const auto result = download(*library, "a");
        ASSERT_TRUE(result.failure) << name;
        EXPECT_EQ(result.failure->text(), text) << name;
        EXPECT_EQ(library->availability(*library->wallpaper("a")), WallpaperAvailability::failed(text)) << name;
        EXPECT_FALSE(fs::exists(library->wallpaper("a")->source.url)) << name;
        for (const auto& file : fs::recursive_directory_iterator(own.path()))
            EXPECT_NE(file.path().extension(), ".part") << name << ": " << file.path();
    }
}

// The texts of a transfer's errors never name a file of the library's (the client's text of a
// file error does), and the size cap is said as the limit that applied.
TEST(WallpaperLibraryFailures, TransferErrorsSayWhatHappenedInPlainWords) {
    using platform::HttpError;
    struct Case {
        HttpError error;
        // Whether the catalogue announced a size. It chooses between the two texts for a transfer
        // that grew too large.
        bool sized;
        std::string text;
    };
    const std::string part = "/home/someone/.local/share/tessaly/Wallpapers/0A1B2C3D-0000-0000-0000-000000000000.part";
    // The three file errors share one case, so the end of the message decides: a full device and
    // an exceeded quota both mean a full disk to the user, and a refused permission gets the
    // general sentence.
    const Case cases[] = {
        {{HttpError::Case::file, "cannot write " + part + ": No space left on device"}, true, "The disk is full."},
        {{HttpError::Case::file, "cannot write " + part + ": Disk quota exceeded"}, false, "The disk is full."},
        {{HttpError::Case::file, "cannot move " + part + " into place: Permission denied"}, true,
         "The wallpaper could not be saved."},
        {{HttpError::Case::tooLarge}, true, "The server sent more than the catalogue announced."},
        {{HttpError::Case::tooLarge}, false, "The file is larger than the allowed size."},
        {{HttpError::Case::cancelled}, true, "Cancelled."},
        {{HttpError::Case::timedOut}, false, "The server took too long to answer."},
    };
    for (const auto& [error, sized, text] : cases) {
        const auto failure = WallpaperLibrary::transferFailure(error, sized);
        EXPECT_EQ(failure.text(), text) << error.message;
        // A slash would mean that a path from the message had come through to the user.
        EXPECT_EQ(failure.text().find('/'), std::string::npos) << failure.text();
    }
}

// A download arrives as "<UUID>.part" in the library's folder, beside nothing else of its own.
TEST_F(WallpaperLibraryTest, ADownloadArrivesUnderOnePartName) {
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg", 100000}})});
    // Ten pieces, 0.1 seconds apart, take about a second, which leaves time to look at the folder
    // while the transfer runs.
    server.set("/a.jpg", {.body = bytes(100000), .piece = 10000, .pause = 0.1});
    auto library = make();
    refresh(*library);
    std::optional<Result> result;
    library->download(*library->wallpaper("a"), [&](const Result& r) { result = r; });
    ASSERT_TRUE(loop.runUntil([&] { return !partFiles().empty(); }, 20));
    const auto parts = partFiles();
    ASSERT_EQ(parts.size(), 1u);
    const auto name = fs::path(parts.front()).filename().string();
    EXPECT_EQ(fs::path(parts.front()).parent_path(), folder.path() / "Wallpapers");
    // A UUID is written with 32 hex digits and 4 hyphens, 36 characters, and ".part" adds 5, which
    // makes 41.
    EXPECT_EQ(name.size(), 36u + 5u) << name;
    // A suffix added twice would still end in ".part", hence the second condition.
    EXPECT_TRUE(name.ends_with(".part") && !name.ends_with(".part.part")) << name;
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20));
    EXPECT_TRUE(result->wallpaper);
    EXPECT_TRUE(partFiles().empty());
}

TEST_F(WallpaperLibraryTest, CancelledAndWithdrawnDownloadsFailWithTheirOwnText) {
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg"}, {"b", "b.jpg"}})});
    // 100 pieces at 0.05 seconds each last about 5 seconds, so the transfer is still running when
    // it is cancelled.
    server.set("/a.jpg", {.body = bytes(100000), .piece = 1000, .pause = 0.05});
    server.set("/b.jpg", {.body = bytes(1000), .held = true});
    auto library = make();
    refresh(*library);
    std::optional<Result> cancelled, withdrawn;
    library->download(*library->wallpaper("a"), [&](const Result& r) { cancelled = r; });
    library->download(*library->wallpaper("b"), [&](const Result& r) { withdrawn = r; });
    // Both requests have to be at the server first: what is tested is the end of a running
    // transfer, not of one that has yet to start.
    loop.runUntil([&] { return server.count("/a.jpg") == 1 && server.count("/b.jpg") == 1; });
    library->cancelDownload(*library->wallpaper("a"));
    ASSERT_TRUE(loop.runUntil([&] { return cancelled.has_value(); }, 20));
    EXPECT_EQ(cancelled->failure->text(), "Cancelled.");
    EXPECT_FALSE(library->progress().contains("a"));

    // The catalogue drops b while it downloads.
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg"}})});
    // Forced, because the catalogue fetched a moment ago is within its maximum age and an unforced
    // call would not complete.
    refresh(*library, true);
    // The answer for b is let go only once the new catalogue is in, so the transfer ends after its
    // wallpaper has left the list.
    server.release();
    ASSERT_TRUE(loop.runUntil([&] { return withdrawn.has_value(); }, 20));
    EXPECT_EQ(withdrawn->failure->text(), "This wallpaper is no longer in the catalogue.");
}

TEST_F(WallpaperLibraryTest, PruningKeepsOnlyListedFilesAndStalePartsGo) {
    const auto files = folder.path() / "Wallpapers/files";
    fs::create_directories(files);
    // The leftovers are laid out before the library is made, because its making starts the sweep.
    platform::AtomicFile::write(folder.path() / "Wallpapers/0A1B.part", "left by a killed run");
    // A whole download a killed run left waiting for its check; a file of another name stays.
    const auto waiting = folder.path() / "Wallpapers/0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
    platform::AtomicFile::write(waiting, "left before its check");
    platform::AtomicFile::write(folder.path() / "Wallpapers/notes.txt", "someone's");
    platform::AtomicFile::write(files / "gone.jpg", "dropped");
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg"}})});
    server.set("/a.jpg", {.body = "a"});
    // The folder is swept off the main thread.
    const auto gone = [&](const fs::path& file) { return loop.runUntil([&] { return !fs::exists(file); }, 5); };
    auto library = make();
    EXPECT_TRUE(gone(folder.path() / "Wallpapers/0A1B.part"));
    EXPECT_TRUE(gone(waiting));
    EXPECT_TRUE(fs::exists(folder.path() / "Wallpapers/notes.txt"));
    refresh(*library);
    download(*library, "a");
    // No entry of the catalogue stands for gone.jpg, so it goes, while a.jpg is kept for the
    // listed a.
    EXPECT_TRUE(gone(files / "gone.jpg"));
    EXPECT_TRUE(fs::exists(files / "a.jpg"));
    server.set("/catalog.json", {.body = catalog({{"b", "b.jpg"}})});
    // The list now holds b alone, so a.jpg, kept a moment ago, has lost its entry and goes as
    // well.
    refresh(*library, true);
    EXPECT_TRUE(gone(files / "a.jpg"));
}

// The sweep lists a stale part on its queue and removes it there once the loop has said that no
// transfer of its own uses it: a part written again in between (by a transfer that began
// meanwhile) is no longer stale, and stays.
TEST_F(WallpaperLibraryTest, APartWrittenAgainBetweenTheSweepsLookAndItsRemovalStays) {
    // Unlike a part named by a UUID, this name can come back, so a leftover and a live transfer
    // may share it.
    const auto part = folder.path() / "Wallpapers/catalog.json.fetch.part";
    fs::create_directories(part.parent_path());
    platform::AtomicFile::write(part, "left by a killed run");
    auto library = make();
    // The queue lists the folder while the loop does not turn, then the part is written again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Appending changes both the size and the time of writing, so the file no longer looks as it
    // did when the sweep listed it.
    std::ofstream(part, std::ios::app) << ", and a transfer's first bytes";
    loop.runFor(1.0);
    EXPECT_TRUE(fs::exists(part)) << "a part written after the sweep looked was removed";
    // A part left as it was goes.
    const auto stale = folder.path() / "Wallpapers/0A1B.part";
    platform::AtomicFile::write(stale, "left by a killed run");
    // A second library, because this part was written after the first one's sweep had looked at
    // the folder.
    auto again = make();
    EXPECT_TRUE(loop.runUntil([&] { return !fs::exists(stale); }, 5));
}

// The cached catalogue is read off the main thread: one whose reading never ends (a FIFO nobody
// writes stands for a file on a share that hangs) holds neither the library's making nor its end;
// the gallery has the built-in list meanwhile.
TEST_F(WallpaperLibraryTest, ACachedCatalogueThatNeverReadsHoldsNothingBack) {
    const auto cache = folder.path() / "Wallpapers";
    fs::create_directories(cache);
    // Says whose cache this is. With another server's address the library would not take the
    // cache, and the test would show nothing about reading it.
    platform::AtomicFile::write(cache / "catalog.base", server.base());
    const auto catalogue = cache / "catalog.json";
    // Opening a FIFO for reading blocks until someone opens it for writing, which makes it a file
    // whose reading does not end.
    ASSERT_EQ(::mkfifo(catalogue.c_str(), 0600), 0);
    // Whoever waits on the FIFO is let go after 2 s in any case (a writer that opens and closes
    // it gives the reader the end of the file), so that a wait fails the test rather than hangs it.
    std::thread letGo([catalogue] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int tries = 0; tries < 500; ++tries) {
            // Opened without blocking, a FIFO refuses a writer as long as nobody has it open for
            // reading. The attempt is therefore repeated, 500 times at 10 ms or about 5 seconds,
            // and the thread ends even if no reader ever comes.
            if (const int writer = ::open(catalogue.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) {
                ::close(writer);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const Wallpaper bundled{.id = "built-in"};
    const auto before = std::chrono::steady_clock::now();
    auto library = make({}, {.bundled = {bundled}});
    // The bound of 1 second lies below the 2 seconds after which the thread lets a reader go, so a
    // library that waited for the file cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "making the library waited";
    loop.runFor(0.2);
    ASSERT_EQ(library->wallpapers().size(), 1u);
    EXPECT_EQ(library->wallpapers().front().id, "built-in");
    library.reset();
    // Still measured from before the making: making the library, 0.2 seconds of loop and its end
    // have to fit into the one second together.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "ending the library waited";
    // Waits for the thread, so that it is done with the FIFO before the temporary folder is
    // removed.
    letGo.join();
}

TEST_F(WallpaperLibraryTest, ThumbnailsAreFetchedOnceAndFailuresBackOff) {
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg", {}, {}, "t/a.jpg"}, {"b", "b.jpg", {}, {}, "t/b.jpg"}})});
    server.set("/t/a.jpg", {.body = "thumb", .held = true});
    auto library = make();
    refresh(*library);
    const auto a = *library->wallpaper("a");
    const auto b = *library->wallpaper("b");
    EXPECT_EQ(library->thumbnailFile(a), folder.path() / "Wallpapers/thumbs/a.jpg");
    library->fetchThumbnail(a);
    // The first fetch is still held at the server, so this call has to join it; the count of 1
    // below shows that it sent nothing.
    library->fetchThumbnail(a);
    server.release();
    const int arrived = library->thumbnailsArrived();
    ASSERT_TRUE(loop.runUntil([&] { return library->thumbnailsArrived() > arrived; }, 20));
    EXPECT_EQ(server.count("/t/a.jpg"), 1);
    // The file is there by now, so this asks for nothing; the last count of the test confirms it.
    library->fetchThumbnail(a);

    // b's thumbnail is missing: one request, then none until its back-off has passed.
    library->fetchThumbnail(b);
    loop.runUntil([&] { return server.count("/t/b.jpg") == 1; });
    // Gives the failure time to reach the library. Without this the next call could meet a fetch
    // that is still open and would say nothing about the back-off.
    loop.runFor(0.2);
    library->fetchThumbnail(b);
    // Time for a request sent by mistake to arrive and be counted.
    loop.runFor(0.2);
    EXPECT_EQ(server.count("/t/b.jpg"), 1);
    EXPECT_EQ(server.count("/t/a.jpg"), 1);
}

// A tile that goes out of reach cancels its thumbnail's fetch: nothing is kept, and no back-off
// holds a later fetch (asked for again at once, or while the cancelled transfer winds down).
TEST_F(WallpaperLibraryTest, ACancelledThumbnailFetchKeepsNothingAndIsAskedForAgainAtOnce) {
    server.set("/catalog.json", {.body = catalog({{"a", "a.jpg", {}, {}, "t/a.jpg"}, {"b", "b.jpg", {}, {}, "t/b.jpg"}})});
    // Thumbnails that take more than a second to arrive, a byte at a time.
    server.set("/t/a.jpg", {.body = "thumbnail of a", .piece = 1, .pause = 0.1});
    server.set("/t/b.jpg", {.body = "thumbnail of b", .piece = 1, .pause = 0.1});
    auto library = make();
    refresh(*library);
    const auto a = *library->wallpaper("a");
    const auto b = *library->wallpaper("b");
    // Only for wallpapers with a thumb in the catalogue, as the optional path is dereferenced.
    const auto kept = [&](const Wallpaper& wallpaper) { return fs::exists(*library->thumbnailFile(wallpaper)); };
    // The server's side wakes nothing on the loop: it is looked at every few milliseconds.
    const auto waitFor = [&](const std::function<bool()>& done) {
        // At most 1000 turns of 0.02 seconds, about 20 seconds, the same patience as elsewhere.
        for (int turns = 0; turns < 1000 && !done(); ++turns) loop.runFor(0.02);
        return done();
    };

    library->fetchThumbnail(b);
    ASSERT_TRUE(waitFor([&] { return server.count("/t/b.jpg") == 1; }));
    library->cancelThumbnail(b);
    // Time for the cancelled transfer to wind down, yet less than the 1.4 seconds that the 14
    // bytes would need to arrive.
    loop.runFor(0.5);
    EXPECT_FALSE(kept(b));
    EXPECT_TRUE(partFiles().empty());
    library->fetchThumbnail(b);
    EXPECT_TRUE(loop.runUntil([&] { return kept(b); }, 20)) << "a cancelled fetch backs off";
    // One request for the cancelled fetch and one for the fetch that finished.
    EXPECT_EQ(server.count("/t/b.jpg"), 2);

    library->fetchThumbnail(a);
    ASSERT_TRUE(waitFor([&] { return server.count("/t/a.jpg") == 1; }));
    library->cancelThumbnail(a);
    // The loop has not turned since the cancel, so this request comes while the old transfer is
    // still winding down. It must neither be swallowed by it nor lose its file to the old one's
    // clean-up.
    library->fetchThumbnail(a);
    EXPECT_TRUE(loop.runUntil([&] { return kept(a); }, 20));
    EXPECT_EQ(server.count("/t/a.jpg"), 2);
    // The whole text, so nothing from the cancelled transfer has been mixed into the new file.
    EXPECT_EQ(platform::AtomicFile::read(*library->thumbnailFile(a)), "thumbnail of a");
    EXPECT_TRUE(partFiles().empty());
}

TEST(WallpaperLibraryAddresses, BaseAddressesAndCatalogueAddresses) {
    struct Case {
        const char* text;
        std::optional<std::string> base;
    };
    // Surrounding blanks are cut off and a missing slash is added at the end, so that names can
    // simply be appended. A scheme is required: https for any host, plain http for a loopback host
    // only. The host is compared as a whole, so 127.0.0.1.walls.example does not pass for loopback
    // because of how it begins.
    const Case cases[] = {
        {"  https://walls.example/gallery\t", "https://walls.example/gallery/"},
        {"https://walls.example", "https://walls.example/"},
        {"walls.example/gallery", std::nullopt},
        {"http://walls.example/", std::nullopt},
        {"http://127.0.0.1:8080/w", "http://127.0.0.1:8080/w/"},
        {"", std::nullopt},
        {"file:///srv/walls/", std::nullopt},
        // A loopback address in the query is no loopback host: libcurl would go to "walls.example".
        {"http:/walls.example/a?u=http://127.0.0.1/", std::nullopt},
        {"http://127.0.0.1.walls.example/", std::nullopt},
    };
    for (const auto& [text, base] : cases) {
        // A store named after the text, so that no case reads the address another one left.
        platform::UserDefaults defaults("gallery-base-" + std::to_string(std::hash<std::string>{}(text)));
        defaults.set("wallpaper.remoteBaseURL", std::string(text));
        EXPECT_EQ(WallpaperLibrary::configuredBaseURL(defaults, std::nullopt), base) << text;
    }
    // A forced request carries the time cut to whole seconds, 1700000000.7 becoming 1700000000,
    // which makes its address differ from earlier ones; an unforced request uses the plain
    // address.
    EXPECT_EQ(WallpaperLibrary::catalogURL("https://w.example/", true, 1700000000.7),
              "https://w.example/catalog.json?t=1700000000");
    EXPECT_EQ(WallpaperLibrary::catalogURL("https://w.example/", false, 1), "https://w.example/catalog.json");
    // A file that cannot be read has no digest, which keeps it apart from an empty file.
    EXPECT_EQ(WallpaperLibrary::sha256("/nonexistent/file"), std::nullopt);
}

} // namespace
} // namespace tessaly

#pragma once

#include "Platform/Foundation/HttpClient.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Subject.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::platform {
class MainLoop;
class SerialWorker;
class UserDefaults;
} // namespace tessaly::platform

namespace tessaly {

class FilePresence;

// What a tile shows about a wallpaper's file.
struct WallpaperAvailability {
    // checking: whether its file is there has not been answered yet (a disk or share that is slow).
    enum class Kind { remote, downloading, failed, ready, checking };
    Kind kind = Kind::ready;
    std::optional<std::int64_t> size; // remote: the catalogue's size
    double progress = 0;              // downloading: 0...0.99
    std::string text;                 // failed: the failure's text
    bool operator==(const WallpaperAvailability&) const = default;

    static WallpaperAvailability remote(std::optional<std::int64_t> size) { return {Kind::remote, size}; }
    static WallpaperAvailability downloading(double progress) { return {Kind::downloading, {}, progress}; }
    static WallpaperAvailability failed(std::string text) { return {Kind::failed, {}, 0, std::move(text)}; }
    static WallpaperAvailability ready() { return {}; }
    static WallpaperAvailability checking() { return {Kind::checking}; }
};

// The gallery's wallpapers: the built-in ones merged with the remote catalogue of the wallpaper
// server, which it refreshes on request and keeps (with the files it downloads and their
// thumbnails) in its folder. Remote files come on demand, one transfer per wallpaper however many
// callers wait, verified against the catalogue's SHA-256 digest before they replace anything.
//
// The folder holds "catalog.json" (the bytes of the last good answer), "catalog.base" (the base
// address that answer came from: a cached catalogue of another server is not used), "files",
// "thumbs" and, for a download, "<UUID>.part" while it arrives and "<UUID>" while it waits for its
// check; those a run left behind are swept at creation and when the cache is pruned.
//
// Main thread only. Transfers run on the HTTP client's thread, the digest, the catalogue's reading
// (the cached one at the start too) and the folder's sweeping on queues of the library's own; every
// result comes back on the main loop, where all state lives. Until the cached catalogue has been
// read the list holds the built-in wallpapers; a server's answer never waits behind the cached
// catalogue's reading, and is newer. None of the queues is ever waited for. Whether a wallpaper's
// file is there is asked of the FilePresence it is made with.
class WallpaperLibrary final : public platform::ObservableObject,
                               public std::enable_shared_from_this<WallpaperLibrary> {
public:
    struct RefreshOutcome {
        enum class Kind { added, upToDate, failed };
        Kind kind = Kind::upToDate;
        int count = 0; // added: how many are new (at least one)
        bool operator==(const RefreshOutcome&) const = default;
        static RefreshOutcome added(int count) { return {Kind::added, count}; }
        static RefreshOutcome upToDate() { return {Kind::upToDate}; }
        static RefreshOutcome failed() { return {Kind::failed}; }
    };

    // Why a download failed; text() is what the tile shows.
    struct Failure {
        enum class Case {
            server,   // an HTTP status outside 200...299
            network,  // a transfer or file error, "Cancelled.", or a file larger than announced or allowed
            noServer, // nothing can be fetched for this wallpaper
            damaged,  // the file does not match the catalogue's digest
            withdrawn // the catalogue dropped the wallpaper while it downloaded
        };
        Case which = Case::network;
        int status = 0;      // server
        std::string message; // network
        bool operator==(const Failure&) const = default;
        std::string text() const;
    };

    // A download's result: the wallpaper on success, else the failure.
    struct DownloadResult {
        std::optional<Wallpaper> wallpaper;
        std::optional<Failure> failure;
        bool operator==(const DownloadResult&) const = default;
    };
    using DownloadCompletion = std::function<void(const DownloadResult&)>;

    struct Options {
        std::optional<std::string> baseURL; // none: no remote catalogue
        std::filesystem::path folder;
        std::vector<Wallpaper> bundled;
        std::vector<WallpaperCollection> bundledCollections;
        platform::MainLoop* loop = nullptr; // needed with a base address
        platform::HttpClientConfiguration http = {};
        // Seconds without data moving (every byte that arrives starts them again), and for a
        // whole catalogue request (0: no limit). A large catalogue over a slow line takes
        // minutes: only a server gone silent, or slower than the client's least rate, ends it.
        double catalogTimeout = 20;
        double catalogDeadline = 0;
        double transferTimeout = 60;
        double thumbnailDeadline = 60;
        // The largest catalogue answer and thumbnail taken, bytes. A catalogue entry is about
        // 200 bytes: 32 MiB holds some 160,000 wallpapers.
        std::int64_t catalogLimit = WallpaperCatalog::File::kLimit;
        std::int64_t thumbnailLimit = 8 << 20;
        // A download may exceed its catalogue size by this much; without a size it may be this large.
        std::int64_t sizeMargin = 1 << 20;
        std::int64_t unknownSizeLimit = std::int64_t(1) << 30;
        // Asked whether a wallpaper's file is there, and told of the files the library writes and
        // removes; needed.
        std::shared_ptr<FilePresence> presence;
    };

    static std::shared_ptr<WallpaperLibrary> make(Options options);
    ~WallpaperLibrary() override;

    // A library of the built-in wallpapers only, on the default folder (no server).
    static std::shared_ptr<WallpaperLibrary> makeBundled(std::shared_ptr<FilePresence> presence);
    // The library of the running program: the configured server, the default folder, the
    // built-in catalogue.
    static std::shared_ptr<WallpaperLibrary> makeForApplication(platform::MainLoop& loop,
                                                                const platform::UserDefaults& defaults,
                                                                std::shared_ptr<FilePresence> presence);

    // "wallpaper.remoteBaseURL" when set (an empty text switches the server off), else the built-in
    // catalogue's "baseURL"; trimmed, ending in "/"; none unless it is https (or loopback http).
    static std::optional<std::string> configuredBaseURL(const platform::UserDefaults& defaults,
                                                        const std::optional<WallpaperCatalog::File>& bundled);
    // "tessaly/Wallpapers" in Application Support.
    static std::filesystem::path defaultFolder();
    // "catalog.json" under the base; forced refreshes of http(s) add the query item "t" with the
    // Unix time in whole seconds.
    static std::string catalogURL(const std::string& base, bool bypassingCache, double now);
    // What a download's transfer error comes to. `sized`: the catalogue gave the file's size,
    // which set its limit. No text names a file of the library's.
    static Failure transferFailure(const platform::HttpError& error, bool sized);
    // The lower-case hexadecimal SHA-256 of a file, read in 1 MiB pieces; none when it cannot be
    // opened. Any thread.
    static std::optional<std::string> sha256(const std::filesystem::path& file);

    const std::vector<Wallpaper>& wallpapers() const { return *mWallpapers.get(); }
    // The same list, shared rather than copied by those who follow it (the wallpaper settings,
    // the gallery's grid); a new catalogue makes a new list and leaves this one as it is.
    std::shared_ptr<const std::vector<Wallpaper>> sharedWallpapers() const { return mWallpapers.get(); }
    const std::vector<WallpaperCollection>& collections() const { return mCollections; }
    const std::map<std::string, double>& progress() const { return mProgress; }
    const std::map<std::string, Failure>& failures() const { return mFailures; }
    bool isOffline() const { return mIsOffline; }
    // Rises with every change the library announces; a thumbnail's arrival is not one of them.
    int revision() const { return mRevision; }
    bool isRefreshing() const { return mIsRefreshing; }
    const std::optional<std::string>& baseURL() const { return mOptions.baseURL; }
    const std::filesystem::path& folder() const { return mOptions.folder; }
    const std::vector<Wallpaper>& bundled() const { return mOptions.bundled; }
    const std::vector<WallpaperCollection>& bundledCollections() const { return mOptions.bundledCollections; }
    platform::Publisher<std::shared_ptr<const std::vector<Wallpaper>>> wallpapersPublisher() const {
        return mWallpapers.publisher();
    }

    // Asks the server for the catalogue unless there is no base address, or (not forced) the last
    // good refresh is younger than `maxAge` seconds; then the completion is never called.
    // Otherwise the completion is queued and called with the outcome of the running request.
    void refresh(bool force, double maxAge, std::function<void(RefreshOutcome)> completion = {});
    // Takes a catalogue file into `wallpapers` and `collections` (each assigned only when it
    // changed); nothing without a base address.
    void use(const WallpaperCatalog::File& file);

    // Makes the wallpaper's file present. The completion is called once on the main loop: at once
    // when the file exists (success) or there is no remote part (noServer), else with the result
    // of the one transfer of that wallpaper, after the callers before it.
    void download(const Wallpaper& wallpaper, DownloadCompletion completion);
    // Whether the file is there is asked of FilePresence: "checking" until it answers, and the
    // library announces a change (its revision rises) when an answer changes what was known.
    WallpaperAvailability availability(const Wallpaper& wallpaper) const;
    // Ends the wallpaper's transfer with "Cancelled.".
    void cancelDownload(const Wallpaper& wallpaper);
    // Deletes a downloaded remote file; nothing for built-in wallpapers.
    void removeDownload(const Wallpaper& wallpaper);
    // "thumbs/<id>.<extension>" in the folder for a wallpaper with a thumbnail address.
    std::optional<std::filesystem::path> thumbnailFile(const Wallpaper& wallpaper) const;
    // The main loop its results come back on; none without one.
    platform::MainLoop* loop() const { return mOptions.loop; }
    // What it asks whether a file is there: the views that show its wallpapers ask the same.
    const std::shared_ptr<FilePresence>& presence() const { return mOptions.presence; }
    // Fetches the thumbnail once, from the main loop's next turn (a cancel before then asks
    // nothing of the server): not while one runs, not when it is on disk, and after a failure
    // not again before its back-off (30 s, doubling to 30 min) has passed.
    void fetchThumbnail(const Wallpaper& wallpaper);
    // Stops the wallpaper's thumbnail fetch (its tile went out of reach) without a back-off: a
    // later fetchThumbnail asks again.
    void cancelThumbnail(const Wallpaper& wallpaper);
    // The id of each wallpaper whose thumbnail file has just arrived. Only the views showing that
    // wallpaper follow it: a gallery does not rebuild every tile (nor the page) per thumbnail.
    platform::Publisher<std::string> thumbnailArrivals() const { return mThumbnailArrived.publisher(); }
    // The thumbnails that have arrived since the library was made.
    int thumbnailsArrived() const { return mThumbnailsArrived; }
    std::optional<Wallpaper> wallpaper(const std::string& id) const;

private:
    explicit WallpaperLibrary(Options options);
    void start();
    // Takes a catalogue answer in: read, decoded and merged on the catalogue queue, then taken
    // into the lists on the loop (takeCatalogue), which ends the refresh.
    void take(const platform::HttpResult& result, const std::filesystem::path& answer);
    struct TakenCatalogue;
    // None: the answer was no catalogue.
    void takeCatalogue(std::optional<TakenCatalogue> taken);
    void finishRefresh(RefreshOutcome outcome);
    // Removes, off the main thread, the files of wallpapers and thumbnails the catalogue no longer
    // lists, and the leftovers of downloads that no longer run.
    void prune();
    // Removes what a run left behind in the folder (and, when given, every file in "files" and in
    // "thumbs" whose name is not kept), sparing what a transfer running by then writes.
    void sweepLeftovers(std::optional<std::set<std::string>> files, std::optional<std::set<std::string>> thumbs);
    // Whether a file of the folder is one a running transfer or check writes or reads.
    bool isInUse(const std::filesystem::path& path) const;
    platform::SerialWorker& catalogQueue();
    void startThumbnail(const Wallpaper& wallpaper);
    void finishTransfer(const std::string& id, std::uint64_t generation, const platform::HttpResult& result,
                        const std::filesystem::path& part);
    void install(const std::filesystem::path& part, const Wallpaper& wallpaper);
    void finish(const std::string& id, const DownloadResult& result);
    std::int64_t downloadLimit(const Wallpaper& wallpaper) const;
    platform::HttpClient& client();

    struct Transfer {
        std::shared_ptr<platform::HttpTask> task;
        std::uint64_t generation = 0;
        std::filesystem::path part; // the whole file, once it arrived; "<part>.part" while it comes
        bool sized = false;         // the catalogue gave its size, which set the limit
    };
    struct ThumbnailBackoff {
        double notBefore = 0;
        double delay = 0;
    };

    Options mOptions;
    platform::Published<std::shared_ptr<const std::vector<Wallpaper>>> mWallpapers{
        *this, std::make_shared<const std::vector<Wallpaper>>()};
    platform::Published<std::vector<WallpaperCollection>> mCollections{*this};
    platform::Published<std::map<std::string, double>> mProgress{*this};
    platform::Published<std::map<std::string, Failure>> mFailures{*this};
    platform::Published<bool> mIsOffline{*this, false};
    platform::Published<int> mRevision{*this, 0};
    platform::Published<bool> mIsRefreshing{*this, false};
    platform::Subject<std::string> mThumbnailArrived;
    int mThumbnailsArrived = 0;

    std::unique_ptr<platform::HttpClient> mClient;
    // Checks downloads' digests and moves them in place; never waited for.
    std::unique_ptr<platform::SerialWorker> mInstallQueue;
    // Reads the cached catalogue, reads and merges catalogue answers, sweeps the folder, and gives
    // the memory they took back to the system. Never waited for.
    std::unique_ptr<platform::SerialWorker> mCatalogQueue;
    // Reads the cached catalogue once, at the start; never waited for. What it reads is dropped
    // when the server's catalogue came first.
    std::unique_ptr<platform::SerialWorker> mCachedCatalogQueue;
    std::map<std::string, Transfer> mTasks;
    // Downloaded files whose digest is being checked on the install queue.
    std::set<std::filesystem::path> mChecking;
    std::map<std::string, std::vector<DownloadCompletion>> mCompletions;
    struct ThumbnailFetch {
        std::shared_ptr<platform::HttpTask> task;
        std::filesystem::path target;
        Wallpaper wallpaper;
        // Cancelled, and (while the transfer winds down) asked for again: fetched anew once it ends.
        bool cancelled = false;
        bool wantedAgain = false;
    };
    // Thumbnails asked for in this turn of the loop, started at the next.
    std::map<std::string, Wallpaper> mThumbnailsWanted;
    std::map<std::string, ThumbnailFetch> mThumbnailsLoading;
    std::map<std::string, ThumbnailBackoff> mThumbnailBackoff;
    std::optional<double> mLastRefresh;
    std::vector<std::function<void(RefreshOutcome)>> mRefreshCompletions;
    std::shared_ptr<platform::HttpTask> mCatalogTask;
    std::uint64_t mNextGeneration = 1;
    platform::Cancellable mPresenceChanges;
};

} // namespace tessaly

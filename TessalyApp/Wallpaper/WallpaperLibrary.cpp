#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/RemoteAddress.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

namespace tessaly {

namespace fs = std::filesystem;
using platform::HttpError;
using platform::HttpProgress;
using platform::HttpRequest;
using platform::HttpResult;

namespace {

constexpr std::string_view kBaseKey = "wallpaper.remoteBaseURL";
constexpr double kFirstThumbnailBackoff = 30;
constexpr double kLastThumbnailBackoff = 30 * 60;

void removeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

// A file the gallery's sweep found left over, as it was when found. The sweep lists on its queue,
// asks the loop whether a transfer uses the file, and removes it on the queue afterwards: a
// transfer started in between may write the same name (a refresh's "catalog.json.fetch.part")
// or rename a file to it. So the file is looked at again right before it goes, and it stays
// when it is another file by then or has been written since.
struct Leftover {
    fs::path path;
    struct stat found {};
    bool known = false;

    static Leftover of(fs::path path) {
        Leftover leftover{.path = std::move(path)};
        leftover.known = ::lstat(leftover.path.c_str(), &leftover.found) == 0;
        return leftover;
    }
    void removeIfUnchanged() const {
        struct stat now {};
        if (!known || ::lstat(path.c_str(), &now) != 0) return;
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        if (now.st_dev != found.st_dev || now.st_ino != found.st_ino || now.st_size != found.st_size ||
            !same(now.st_mtim, found.st_mtim) || !same(now.st_ctim, found.st_ctim))
            return;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A fresh name for a download: the transfer writes "<name>.part" beside it, and the whole file
// waits under "<name>" for its digest before it is moved into "files".
std::string freshDownloadName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) text.push_back('-');
        text.push_back(kDigits[random() & 15]);
    }
    return text;
}

// Whether a file name is one freshDownloadName() makes.
bool isDownloadName(const std::string& name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// What a file that could not be written or moved says: never its path, which is the library's own.
std::string fileErrorText(int code) {
    if (code == ENOSPC || code == EDQUOT) return L("The disk is full.");
    return L("The wallpaper could not be saved.");
}

std::string errorText(const HttpError& error) {
    if (error.which == HttpError::Case::cancelled) return "Cancelled.";
    // The client's text names the file and ends with the system's words for the error.
    if (error.which == HttpError::Case::file)
        return fileErrorText(error.message.ends_with(std::strerror(ENOSPC))   ? ENOSPC
                             : error.message.ends_with(std::strerror(EDQUOT)) ? EDQUOT
                                                                                : 0);
    if (error.which == HttpError::Case::timedOut) return "The server took too long to answer.";
    if (error.which == HttpError::Case::cannotConnect) return "Could not connect to the server.";
    return error.message.empty() ? std::string("The download failed.") : error.message;
}

// Taking a catalogue in goes through its text, its document and two lists of its entries, some
// ten times what the list it leaves takes: handed back to the system once they are freed, else
// the allocator keeps them for the life of the process (hundreds of MB for 100,000 entries).
void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Whether the catalogue gave the wallpaper's size, which then sets its download's limit.
bool hasCatalogueSize(const Wallpaper& wallpaper) {
    return wallpaper.remote && wallpaper.remote->size && *wallpaper.remote->size > 0;
}

const std::string kTooLarge = "The server sent more than the catalogue announced.";
const std::string kLargerThanAllowed = "The file is larger than the allowed size.";

} // namespace

std::string WallpaperLibrary::Failure::text() const {
    switch (which) {
    case Case::server: {
        // One sentence with the code in it, looked up under its English text with %lld.
        return L("The server answered %lld.", {std::int64_t(status)});
    }
    case Case::network: return message;
    case Case::noServer: return "No wallpaper server is set.";
    case Case::damaged: return "The download was damaged. Try again.";
    case Case::withdrawn: return "This wallpaper is no longer in the catalogue.";
    }
    return message;
}

WallpaperLibrary::Failure WallpaperLibrary::transferFailure(const HttpError& error, bool sized) {
    // Past the limit: more than the catalogue's size allows, or without a size more than any
    // download may be.
    if (error.which == HttpError::Case::tooLarge) return {Failure::Case::network, 0, sized ? kTooLarge : kLargerThanAllowed};
    return {Failure::Case::network, 0, errorText(error)};
}

WallpaperLibrary::WallpaperLibrary(Options options) : mOptions(std::move(options)) {
    mWallpapers = std::make_shared<const std::vector<Wallpaper>>(mOptions.bundled);
    mCollections = mOptions.bundledCollections;
}

WallpaperLibrary::~WallpaperLibrary() {
    // Transfers end before the state their completions would touch. Neither the install queue nor
    // the catalogue queues are waited for (the folder may be on a share that hangs): what they
    // still do finds no library.
    mClient.reset();
    mInstallQueue.reset();
    mCatalogQueue.reset();
    mCachedCatalogQueue.reset();
}

std::shared_ptr<WallpaperLibrary> WallpaperLibrary::make(Options options) {
    platform::verify(!options.baseURL || options.loop != nullptr, "a library with a server needs a main loop");
    platform::verify(options.presence != nullptr, "a library needs a file presence to ask");
    std::shared_ptr<WallpaperLibrary> library(new WallpaperLibrary(std::move(options)));
    library->start();
    return library;
}

void WallpaperLibrary::start() {
    // What a run left behind is swept on the catalogue queue, and the cached catalogue read on a
    // thread of its own (the folder may be on a share that hangs, and the server's answer must not
    // wait behind it); the gallery shows the built-in wallpapers meanwhile.
    sweepLeftovers({}, {});
    // An answer about a wallpaper's file that changes what the tiles showed rebuilds them.
    mPresenceChanges = mOptions.presence->changes.sink([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->mRevision = self->mRevision + 1;
    });
    if (!mOptions.baseURL) return;
    mCachedCatalogQueue = std::make_unique<platform::SerialWorker>("tessaly.gallery.cached", platform::SerialWorkerEnd::leaveWork);
    mCachedCatalogQueue->async([weak = weak_from_this(), loop = mOptions.loop->handle(), folder = mOptions.folder,
                                base = *mOptions.baseURL, bundled = mOptions.bundled,
                                bundledCollections = mOptions.bundledCollections, limit = mOptions.catalogLimit] {
        // The cached catalogue belongs to the server it came from.
        std::string cachedBase;
        try {
            cachedBase = platform::AtomicFile::read(folder / "catalog.base", 64 << 10);
        } catch (const platform::FileError&) {
            return;
        }
        if (cachedBase != base) return;
        const auto file = WallpaperCatalog::File::read(folder / "catalog.json", limit);
        if (!file) return;
        auto merged = std::make_shared<WallpaperCatalog::Merged>(WallpaperCatalog::merge(
            bundled, bundledCollections, WallpaperCatalog::remoteList(*file, base, folder / "files"), file->collections));
        loop.async([weak, merged] {
            const auto self = weak.lock();
            // A catalogue the server gave meanwhile is newer than the cached one.
            if (!self || self->mLastRefresh) return;
            if (merged->wallpapers != self->wallpapers())
                self->mWallpapers = std::make_shared<const std::vector<Wallpaper>>(std::move(merged->wallpapers));
            if (merged->collections != self->mCollections.get()) self->mCollections = std::move(merged->collections);
        });
    });
}

platform::SerialWorker& WallpaperLibrary::catalogQueue() {
    if (!mCatalogQueue) mCatalogQueue = std::make_unique<platform::SerialWorker>("tessaly.gallery.catalogue",
                                                                                 platform::SerialWorkerEnd::leaveWork);
    return *mCatalogQueue;
}

std::shared_ptr<WallpaperLibrary> WallpaperLibrary::makeBundled(std::shared_ptr<FilePresence> presence) {
    return make({.folder = defaultFolder(),
                 .bundled = WallpaperCatalog::bundled(),
                 .bundledCollections = WallpaperCatalog::collections(),
                 .presence = std::move(presence)});
}

std::shared_ptr<WallpaperLibrary> WallpaperLibrary::makeForApplication(platform::MainLoop& loop,
                                                                       const platform::UserDefaults& defaults,
                                                                       std::shared_ptr<FilePresence> presence) {
    return make({.baseURL = configuredBaseURL(defaults, WallpaperCatalog::bundledFile()),
                 .folder = defaultFolder(),
                 .bundled = WallpaperCatalog::bundled(),
                 .bundledCollections = WallpaperCatalog::collections(),
                 .loop = &loop,
                 .presence = std::move(presence)});
}

std::optional<std::string> WallpaperLibrary::configuredBaseURL(const platform::UserDefaults& defaults,
                                                               const std::optional<WallpaperCatalog::File>& bundled) {
    std::string text;
    if (defaults.object(kBaseKey)) text = defaults.stringForKey(kBaseKey).value_or("");
    else if (bundled && bundled->baseURL) text = *bundled->baseURL;
    return RemoteAddress::base(text);
}

fs::path WallpaperLibrary::defaultFolder() { return platform::Paths::applicationSupport() / "tessaly" / "Wallpapers"; }

std::string WallpaperLibrary::catalogURL(const std::string& base, bool bypassingCache, double now) {
    const auto address = base + "catalog.json";
    const auto scheme = lowercased(address.substr(0, address.find(':')));
    if (!bypassingCache || (scheme != "http" && scheme != "https")) return address;
    return address + "?t=" + std::to_string(static_cast<std::int64_t>(std::floor(now)));
}

std::optional<std::string> WallpaperLibrary::sha256(const fs::path& file) {
    try {
        return platform::Hashing::sha256HexOfFile(file);
    } catch (const platform::HashingError&) {
        return std::nullopt;
    }
}

platform::HttpClient& WallpaperLibrary::client() {
    // Only asked for on the paths that have a loop (a server needs one).
    if (!mClient) mClient = std::make_unique<platform::HttpClient>(mOptions.http, *mOptions.loop);
    return *mClient;
}

// ---- The catalogue ---------------------------------------------------------------------------

void WallpaperLibrary::refresh(bool force, double maxAge, std::function<void(RefreshOutcome)> completion) {
    if (!mOptions.baseURL) return;
    auto& loop = *mOptions.loop;
    if (!force && mLastRefresh && loop.now() - *mLastRefresh < maxAge) return;
    if (completion) mRefreshCompletions.push_back(std::move(completion));
    if (mIsRefreshing) return;
    mIsRefreshing = true;

    auto request = HttpRequest::get(catalogURL(*mOptions.baseURL, force, loop.date()));
    request.headers.emplace_back("Accept", "application/json");
    request.timeout = mOptions.catalogTimeout;
    request.resourceTimeout = mOptions.catalogDeadline;
    std::error_code error;
    fs::create_directories(mOptions.folder, error);
    const auto answer = mOptions.folder / "catalog.json.fetch";
    request.maximumBodySize = mOptions.catalogLimit;
    std::weak_ptr<WallpaperLibrary> weak = weak_from_this();
    mCatalogTask = client().download(request, answer, nullptr, [weak, answer](HttpResult result) {
        auto self = weak.lock();
        if (!self) return;
        self->mCatalogTask.reset();
        self->take(result, answer);
    });
}

void WallpaperLibrary::finishRefresh(RefreshOutcome outcome) {
    mIsRefreshing = false;
    auto waiting = std::exchange(mRefreshCompletions, {});
    for (auto& call : waiting) call(outcome);
}

// What the catalogue queue makes of an answer: the merged lists, and how they differ from the
// list that was current when the answer came.
struct WallpaperLibrary::TakenCatalogue {
    std::shared_ptr<const std::vector<Wallpaper>> wallpapers;
    std::vector<WallpaperCollection> collections;
    std::shared_ptr<const std::vector<Wallpaper>> against; // the list it was compared with
    bool wallpapersChanged = false;
    bool collectionsChanged = false;
    int added = 0;
};

void WallpaperLibrary::take(const HttpResult& result, const fs::path& answer) {
    if (!(result.response && result.response->isSuccess())) {
        removeQuietly(answer);
        mIsOffline = true;
        finishRefresh(RefreshOutcome::failed());
        return;
    }
    // Up to catalogLimit bytes of text, its document and two lists of its entries: read, decoded,
    // kept and merged on a queue, and taken in here on the loop. The refresh runs until then, so
    // no other answer is fetched into the same file meanwhile.
    catalogQueue().async([weak = weak_from_this(), loop = mOptions.loop->handle(), answer, limit = mOptions.catalogLimit,
                          folder = mOptions.folder, base = *mOptions.baseURL, bundled = mOptions.bundled,
                          bundledCollections = mOptions.bundledCollections, current = sharedWallpapers(),
                          currentCollections = mCollections.get()] {
        std::optional<WallpaperCatalog::File> file;
        std::string bytes;
        std::error_code error;
        const auto size = fs::file_size(answer, error);
        if (!error && static_cast<std::int64_t>(size) <= limit) {
            try {
                bytes = platform::AtomicFile::read(answer);
                file = WallpaperCatalog::File::decode(bytes);
            } catch (const platform::FileError&) {
                file.reset();
            } catch (const WallpaperCatalog::FormatError&) {
                file.reset();
            }
        }
        removeQuietly(answer);
        if (!file) {
            loop.async([weak] {
                if (const auto self = weak.lock()) self->takeCatalogue(std::nullopt);
            });
            return;
        }
        try {
            platform::AtomicFile::write(folder / "catalog.json", bytes);
            platform::AtomicFile::write(folder / "catalog.base", base);
        } catch (const platform::FileError&) {
            // The cache is a convenience for the next start; the list still follows the answer.
        }
        std::string().swap(bytes);
        auto merged = WallpaperCatalog::merge(bundled, bundledCollections,
                                              WallpaperCatalog::remoteList(*file, base, folder / "files"),
                                              file->collections);
        file.reset();
        std::set<std::string> before;
        for (const auto& wallpaper : *current) before.insert(wallpaper.id);
        TakenCatalogue taken{.against = current};
        taken.added = static_cast<int>(
            std::ranges::count_if(merged.wallpapers, [&](const auto& w) { return !before.contains(w.id); }));
        taken.wallpapersChanged = merged.wallpapers != *current;
        taken.collectionsChanged = merged.collections != currentCollections;
        taken.wallpapers = std::make_shared<const std::vector<Wallpaper>>(std::move(merged.wallpapers));
        taken.collections = std::move(merged.collections);
        loop.async([weak, taken = std::move(taken)]() mutable {
            if (const auto self = weak.lock()) self->takeCatalogue(std::move(taken));
        });
    });
}

void WallpaperLibrary::takeCatalogue(std::optional<TakenCatalogue> taken) {
    if (!taken) {
        mIsOffline = true;
        finishRefresh(RefreshOutcome::failed());
        return;
    }
    mLastRefresh = mOptions.loop->now();
    mIsOffline = false;
    int added = taken->added;
    if (mWallpapers.get() == taken->against) {
        if (taken->wallpapersChanged) mWallpapers = std::move(taken->wallpapers);
        if (taken->collectionsChanged) mCollections = std::move(taken->collections);
    } else {
        // The list changed while the answer was read (use()): compared here instead.
        std::set<std::string> before;
        for (const auto& wallpaper : wallpapers()) before.insert(wallpaper.id);
        added = static_cast<int>(
            std::ranges::count_if(*taken->wallpapers, [&](const auto& w) { return !before.contains(w.id); }));
        if (*taken->wallpapers != wallpapers()) mWallpapers = std::move(taken->wallpapers);
        if (taken->collections != mCollections.get()) mCollections = std::move(taken->collections);
    }
    taken.reset();
    prune();
    // The earlier list has gone here, the answer's text and document on the queue: their memory
    // goes back to the system there.
    catalogQueue().async(giveBackFreedMemory);
    finishRefresh(added > 0 ? RefreshOutcome::added(added) : RefreshOutcome::upToDate());
}

void WallpaperLibrary::use(const WallpaperCatalog::File& file) {
    if (!mOptions.baseURL) return;
    auto merged = WallpaperCatalog::merge(mOptions.bundled, mOptions.bundledCollections,
                                          WallpaperCatalog::remoteList(file, *mOptions.baseURL, mOptions.folder / "files"),
                                          file.collections);
    if (merged.wallpapers != wallpapers())
        mWallpapers = std::make_shared<const std::vector<Wallpaper>>(std::move(merged.wallpapers));
    if (merged.collections != mCollections.get()) mCollections = std::move(merged.collections);
}

void WallpaperLibrary::prune() {
    std::set<std::string> files, thumbs;
    for (const auto& wallpaper : wallpapers()) {
        if (!wallpaper.remote) continue;
        files.insert(wallpaper.source.url.path().filename().string());
        if (const auto thumb = thumbnailFile(wallpaper)) thumbs.insert(thumb->filename().string());
    }
    sweepLeftovers(std::move(files), std::move(thumbs));
}

void WallpaperLibrary::sweepLeftovers(std::optional<std::set<std::string>> files,
                                      std::optional<std::set<std::string>> thumbs) {
    // Listed on the catalogue queue; what a transfer running by then writes is spared on the
    // loop; the rest is removed on the queue. A library without a loop has no transfers.
    catalogQueue().async([weak = weak_from_this(), loop = mOptions.loop ? std::optional(mOptions.loop->handle()) : std::nullopt,
                          folder = mOptions.folder, files = std::move(files), thumbs = std::move(thumbs)] {
        std::vector<Leftover> leftovers;
        const auto sweep = [&](const fs::path& in, const std::set<std::string>& keep) {
            std::error_code error;
            for (fs::directory_iterator it(in, error), end; !error && it != end; it.increment(error))
                if (!keep.contains(it->path().filename().string())) leftovers.push_back(Leftover::of(it->path()));
        };
        if (files) sweep(folder / "files", *files);
        if (thumbs) sweep(folder / "thumbs", *thumbs);
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // A running transfer writes "<part>.part" and then renames it to its part, which waits
            // there for its digest; any other ".part" was left by a run that ended.
            const auto& path = it->path();
            if (path.extension() == ".part" || isDownloadName(path.filename().string()))
                leftovers.push_back(Leftover::of(path));
        }
        const auto remove = [](const std::vector<Leftover>& paths) {
            for (const auto& leftover : paths) leftover.removeIfUnchanged();
        };
        if (leftovers.empty()) return;
        if (!loop) {
            remove(leftovers);
            return;
        }
        loop->async([weak, leftovers = std::move(leftovers), remove]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            std::erase_if(leftovers, [&](const Leftover& leftover) { return self->isInUse(leftover.path); });
            if (!leftovers.empty()) self->catalogQueue().async([leftovers = std::move(leftovers), remove] { remove(leftovers); });
        });
    });
}

bool WallpaperLibrary::isInUse(const fs::path& path) const {
    const auto owner = path.extension() == ".part" ? fs::path(path).replace_extension() : path;
    if (mChecking.contains(owner)) return true;
    // The catalogue's answer arrives as "catalog.json.fetch.part", then waits as "catalog.json.fetch".
    if (mIsRefreshing && owner == mOptions.folder / "catalog.json.fetch") return true;
    for (const auto& [id, transfer] : mTasks)
        if (transfer.part == owner) return true;
    // A thumbnail fetch writes "<file>.part" beside its file.
    for (const auto& [id, fetch] : mThumbnailsLoading)
        if (fetch.target == owner || fetch.target == path) return true;
    return false;
}

// ---- Downloads -------------------------------------------------------------------------------

std::optional<Wallpaper> WallpaperLibrary::wallpaper(const std::string& id) const {
    return WallpaperCatalog::wallpaper(id, wallpapers());
}

std::int64_t WallpaperLibrary::downloadLimit(const Wallpaper& wallpaper) const {
    if (hasCatalogueSize(wallpaper)) return *wallpaper.remote->size + mOptions.sizeMargin;
    return mOptions.unknownSizeLimit;
}

void WallpaperLibrary::download(const Wallpaper& wallpaper, DownloadCompletion completion) {
    if (mOptions.presence->exists(wallpaper.source.url) == true) {
        completion({.wallpaper = wallpaper});
        return;
    }
    if (!wallpaper.remote || !mOptions.loop) {
        completion({.failure = Failure{Failure::Case::noServer}});
        return;
    }
    mCompletions[wallpaper.id].push_back(std::move(completion));
    if (mProgress->contains(wallpaper.id)) return;
    auto progress = mProgress.get();
    progress[wallpaper.id] = 0;
    mProgress = std::move(progress);
    if (mFailures->contains(wallpaper.id)) {
        auto failures = mFailures.get();
        failures.erase(wallpaper.id);
        mFailures = std::move(failures);
    }

    std::error_code error;
    fs::create_directories(mOptions.folder, error);
    const auto id = wallpaper.id;
    const auto generation = mNextGeneration++;
    const auto part = mOptions.folder / freshDownloadName();
    const auto limit = downloadLimit(wallpaper);
    const auto catalogueSize = wallpaper.remote->size;
    auto request = HttpRequest::get(std::string(wallpaper.remote->file()));
    request.timeout = mOptions.transferTimeout;
    request.maximumBodySize = limit;
    std::weak_ptr<WallpaperLibrary> weak = weak_from_this();
    mTasks[id] = {.generation = generation, .part = part, .sized = hasCatalogueSize(wallpaper)};
    mTasks[id].task = client().download(
        request, part,
        [weak, id, generation, catalogueSize](HttpProgress seen) {
            auto self = weak.lock();
            if (!self) return;
            const auto found = self->mTasks.find(id);
            if (found == self->mTasks.end() || found->second.generation != generation) return;
            double expected = seen.expected && *seen.expected >= 1 ? double(*seen.expected) : 0;
            if (expected == 0 && catalogueSize && *catalogueSize >= 1) expected = double(*catalogueSize);
            if (expected == 0) return;
            auto progress = self->mProgress.get();
            progress[id] = std::min(double(seen.received) / expected, 0.99);
            if (progress != self->mProgress.get()) self->mProgress = std::move(progress);
        },
        [weak, id, generation, part](HttpResult result) {
            if (auto self = weak.lock()) self->finishTransfer(id, generation, result, part);
        });
}

void WallpaperLibrary::finishTransfer(const std::string& id, std::uint64_t generation, const HttpResult& result,
                                      const fs::path& part) {
    const auto found = mTasks.find(id);
    if (found == mTasks.end() || found->second.generation != generation) {
        removeQuietly(part);
        return;
    }
    const bool sized = found->second.sized;
    mTasks.erase(found);
    const auto fail = [&](Failure failure) {
        removeQuietly(part);
        finish(id, {.failure = std::move(failure)});
    };
    if (result.error) return fail(transferFailure(*result.error, sized));
    if (!result.response) return fail({Failure::Case::network, 0, "The download failed."});
    if (!result.response->isSuccess()) return fail({Failure::Case::server, result.response->statusCode});
    const auto listed = wallpaper(id);
    if (!listed) return fail({Failure::Case::withdrawn});
    std::error_code error;
    const auto size = fs::file_size(part, error);
    if (error) return fail({Failure::Case::network, 0, fileErrorText(error.value())});
    if (static_cast<std::int64_t>(size) > downloadLimit(*listed))
        return fail(transferFailure({HttpError::Case::tooLarge}, sized));
    install(part, *listed);
}

void WallpaperLibrary::install(const fs::path& part, const Wallpaper& wallpaper) {
    if (!mInstallQueue) mInstallQueue = std::make_unique<platform::SerialWorker>("tessaly.gallery.install", platform::SerialWorkerEnd::leaveWork);
    std::optional<std::string> expected;
    if (wallpaper.remote && wallpaper.remote->sha256()) expected = lowercased(std::string(*wallpaper.remote->sha256()));
    std::weak_ptr<WallpaperLibrary> weak = weak_from_this();
    mChecking.insert(part);
    mInstallQueue->async([weak, loop = mOptions.loop->handle(), part, wallpaper, expected] {
        DownloadResult result{.wallpaper = wallpaper};
        const fs::path destination = wallpaper.source.url.path();
        if (expected && !expected->empty() && sha256(part) != *expected) {
            removeQuietly(part);
            result = {.failure = Failure{Failure::Case::damaged}};
        } else {
            std::error_code error;
            fs::create_directories(destination.parent_path(), error);
            if (!error) {
                removeQuietly(destination);
                fs::rename(part, destination, error);
            }
            if (error) result = {.failure = Failure{Failure::Case::network, 0, fileErrorText(error.value())}};
        }
        loop.async([weak, id = wallpaper.id, part, result] {
            const auto self = weak.lock();
            if (!self) return;
            self->mChecking.erase(part);
            self->finish(id, result);
        });
    });
}

void WallpaperLibrary::finish(const std::string& id, const DownloadResult& result) {
    if (result.wallpaper) mOptions.presence->changed(result.wallpaper->source.url, true);
    if (mProgress->contains(id)) {
        auto progress = mProgress.get();
        progress.erase(id);
        mProgress = std::move(progress);
    }
    auto failures = mFailures.get();
    if (result.failure) failures[id] = *result.failure;
    else failures.erase(id);
    if (failures != mFailures.get()) mFailures = std::move(failures);
    mRevision = mRevision + 1;
    auto waiting = std::move(mCompletions[id]);
    mCompletions.erase(id);
    for (auto& call : waiting) call(result);
}

WallpaperAvailability WallpaperLibrary::availability(const Wallpaper& wallpaper) const {
    if (const auto found = mProgress->find(wallpaper.id); found != mProgress->end())
        return WallpaperAvailability::downloading(found->second);
    const auto present = mOptions.presence->exists(wallpaper.source.url);
    if (present == true) return WallpaperAvailability::ready();
    if (!present) return WallpaperAvailability::checking();
    if (const auto found = mFailures->find(wallpaper.id); found != mFailures->end())
        return WallpaperAvailability::failed(found->second.text());
    if (!wallpaper.remote) return WallpaperAvailability::remote(std::nullopt);
    return WallpaperAvailability::remote(wallpaper.remote->size);
}

void WallpaperLibrary::cancelDownload(const Wallpaper& wallpaper) {
    if (const auto found = mTasks.find(wallpaper.id); found != mTasks.end() && found->second.task)
        found->second.task->cancel();
}

void WallpaperLibrary::removeDownload(const Wallpaper& wallpaper) {
    if (!wallpaper.remote) return;
    removeQuietly(wallpaper.source.url);
    mOptions.presence->changed(wallpaper.source.url, false);
    mRevision = mRevision + 1;
}

// ---- Thumbnails ------------------------------------------------------------------------------

std::optional<fs::path> WallpaperLibrary::thumbnailFile(const Wallpaper& wallpaper) const {
    if (!wallpaper.remote || !wallpaper.remote->thumbnail() || !RemoteAddress::isFileName(wallpaper.id))
        return std::nullopt;
    auto extension = lowercased(RemoteAddress::extension(*wallpaper.remote->thumbnail()));
    if (!WallpaperSource::imageExtensions().contains(extension)) extension = "img";
    return mOptions.folder / "thumbs" / (wallpaper.id + "." + extension);
}

void WallpaperLibrary::fetchThumbnail(const Wallpaper& wallpaper) {
    if (!mOptions.loop || !thumbnailFile(wallpaper)) return;
    // Started on the loop's next turn: a tile that the same turn's scroll takes out of reach
    // cancels before anything is asked of the server (a fling passes hundreds of tiles).
    const bool first = mThumbnailsWanted.empty();
    mThumbnailsWanted.insert_or_assign(wallpaper.id, wallpaper);
    if (!first) return;
    mOptions.loop->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        for (auto& [id, wanted] : std::exchange(self->mThumbnailsWanted, {})) self->startThumbnail(wanted);
    });
}

void WallpaperLibrary::startThumbnail(const Wallpaper& wallpaper) {
    const auto target = thumbnailFile(wallpaper);
    // Not while it is there or not known to be missing (an answer to come starts it again).
    if (!target || !mOptions.loop || mOptions.presence->exists(*target) != false) return;
    if (const auto running = mThumbnailsLoading.find(wallpaper.id); running != mThumbnailsLoading.end()) {
        // A cancelled transfer still writes its part file: the new one starts once it has ended.
        if (running->second.cancelled) running->second.wantedAgain = true;
        return;
    }
    const auto now = mOptions.loop->now();
    if (const auto backoff = mThumbnailBackoff.find(wallpaper.id);
        backoff != mThumbnailBackoff.end() && now < backoff->second.notBefore)
        return;
    std::error_code error;
    fs::create_directories(target->parent_path(), error);
    auto request = HttpRequest::get(std::string(*wallpaper.remote->thumbnail()));
    request.timeout = mOptions.transferTimeout;
    request.resourceTimeout = mOptions.thumbnailDeadline;
    const auto id = wallpaper.id;
    request.maximumBodySize = mOptions.thumbnailLimit;
    std::weak_ptr<WallpaperLibrary> weak = weak_from_this();
    auto task = client().download(request, *target, nullptr, [weak, id, target = *target](HttpResult result) {
        auto self = weak.lock();
        if (!self) return;
        const auto fetch = self->mThumbnailsLoading.extract(id);
        // Told before it is asked: finding the file is then no news to every follower of the
        // presence (the library's own tiles would all be built again), only to the tile that
        // shows this thumbnail, which hears of it through thumbnailArrivals.
        const bool transferred = result.response && result.response->isSuccess();
        if (transferred) self->mOptions.presence->changed(target, true);
        const bool succeeded = transferred && self->mOptions.presence->exists(target) != false;
        if (!succeeded && !fetch.empty() && fetch.mapped().cancelled) {
            removeQuietly(target);
            if (fetch.mapped().wantedAgain) self->startThumbnail(fetch.mapped().wallpaper);
            return;
        }
        if (!succeeded) {
            removeQuietly(target);
            auto& backoff = self->mThumbnailBackoff[id];
            backoff.delay =
                backoff.delay == 0 ? kFirstThumbnailBackoff : std::min(backoff.delay * 2, kLastThumbnailBackoff);
            backoff.notBefore = self->mOptions.loop->now() + backoff.delay;
            return;
        }
        self->mThumbnailBackoff.erase(id);
        ++self->mThumbnailsArrived;
        self->mThumbnailArrived.send(id);
    });
    mThumbnailsLoading[id] = {std::move(task), *target, wallpaper};
}

void WallpaperLibrary::cancelThumbnail(const Wallpaper& wallpaper) {
    mThumbnailsWanted.erase(wallpaper.id);
    const auto running = mThumbnailsLoading.find(wallpaper.id);
    if (running == mThumbnailsLoading.end() || running->second.cancelled) return;
    running->second.cancelled = true;
    running->second.wantedAgain = false;
    if (running->second.task) running->second.task->cancel();
}

} // namespace tessaly

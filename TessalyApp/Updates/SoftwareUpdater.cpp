/*
 * Checks an https feed for a newer version, downloads the archive, verifies its Ed25519 signature,
 * unpacks it beside the installed copy and swaps the two folders. One Session object carries a
 * check through these steps in order, and while it exists no second check starts. Results come
 * back as callbacks on the main loop; hashing and unpacking run on a serial worker, which hands
 * its result to the loop. Callbacks that move a session on hold a weak pointer and the session's
 * generation, so they do nothing once that session is over. A session must end in finish(),
 * directly or through the callback given to the driver, or later checks stay blocked.
 */
#include "TessalyApp/Updates/SoftwareUpdater.hpp"

#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"

#include <unistd.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <linux/fs.h>

#include <chrono>

namespace tessaly {

namespace fs = std::filesystem;

namespace {

constexpr double kFirstCheckDelay = 60;

// Seconds of the system clock, not of a steady clock: the value is stored in the defaults and
// compared in a later run, where a steady clock may have started again from another point.
double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Swaps two paths in one step (renameat2 with RENAME_EXCHANGE): at every moment one complete
// install is in place.
bool exchange(const fs::path& a, const fs::path& b) {
    // Both paths must exist and lie on one file system, which is why the staging folder is a
    // sibling of the install folder. On failure neither path has moved.
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// For cleaning up only: a path that does not exist is no error, and a failed removal is ignored,
// so callers can't rely on the folder being gone.
void removeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// The character set a Content-Type header names, when any.
std::optional<std::string> charset(const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    const auto at = contentType->find("charset=");
    if (at == std::string::npos) return std::nullopt;
    // Skips the 8 characters of "charset=". With text/html; charset="utf-8"; x=1 the value is
    // first "utf-8"; x=1, then "utf-8" in its quotes after the cut at the semicolon, then utf-8
    // without them.
    auto value = contentType->substr(at + 8);
    value = value.substr(0, value.find(';'));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// The part of a Content-Type before its first semicolon, so "text/plain; charset=utf-8" gives
// "text/plain". Without a semicolon the whole value is returned.
std::optional<std::string> mimeType(const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    return contentType->substr(0, contentType->find(';'));
}

} // namespace

// The state of one check, from the feed request to finish(). That mSession is set is itself the
// sign that the updater is busy.
struct SoftwareUpdater::Session {
    bool userInitiated = false;
    // Downloaded and unpacked without showing it (automatic downloads).
    bool quiet = false;
    // Empty until the feed has given an update to offer. fail() uses this to decide whether a
    // background error is shown, and finish() to decide whether there is a staging folder to
    // remove.
    std::optional<UpdateItem> item;
    std::shared_ptr<platform::HttpTask> task;
    // The highest total reported so far, kept because the driver is told increments while the
    // download reports totals.
    std::uint64_t received = 0;
    bool tooLong = false;
    // Set once the archive has passed the signature check, is unpacked and holds the program; from
    // then on an install answer needs no download.
    bool unpacked = false;
    // Bumped when the session ends, so late callbacks of an earlier one are ignored.
    std::uint64_t generation = 0;
};

// The client is built from mConfiguration, not from the parameter, which has been moved from by
// then.
SoftwareUpdater::SoftwareUpdater(Configuration configuration, UpdateUserDriver& driver, platform::MainLoop& loop,
                                 platform::UserDefaults defaults)
    : mConfiguration(std::move(configuration)), mDriver(driver), mLoop(loop), mDefaults(std::move(defaults)) {
    mClient = std::make_unique<platform::HttpClient>(mConfiguration.http, mLoop);
    mWorkQueue = std::make_shared<platform::SerialWorker>("tessaly.updates",
                                                          platform::SerialWorkerEnd::waitForWork);
}

// Cancels without finish(), so a staging folder may stay behind; the next start() removes it. Work
// still queued holds only weak pointers to the updater, so its result is dropped.
SoftwareUpdater::~SoftwareUpdater() {
    if (mTimer) mTimer->invalidate();
    if (mSession && mSession->task) mSession->task->cancel();
}

// Further calls do nothing. The updater has to be owned by a shared_ptr by now: otherwise
// weak_from_this() is empty and the callbacks below never act.
void SoftwareUpdater::start() {
    if (mStarted) return;
    // Both checks come before mStarted is set, so after an exception the updater still counts as
    // stopped and check() refuses to run.
    if (!UpdateFeed::isHttps(mConfiguration.feedURL)) throw SoftwareUpdaterError("The update feed is not an https address.");
    if (mConfiguration.publicKey.size() != 32) throw SoftwareUpdaterError("The update key is not an Ed25519 public key.");
    mStarted = true;
    // An update killed half-way (a crash, a power cut) leaves its staging folder: nothing in it is
    // used again, so it goes now rather than at the next update.
    if (canInstall()) removeQuietly(stagingFolder());
    // The user is asked only while no answer is stored; the answer is saved at once, a refusal
    // too, so the next start does not ask again.
    if (!mDefaults.object(kAutomaticallyChecks)) {
        const auto permission = mDriver.requestPermission();
        mDefaults.set(kAutomaticallyChecks, permission.automaticChecks);
    }
    mAutomaticallyChecks = mDefaults.boolForKey(kAutomaticallyChecks);
    mAutomaticallyDownloads = mDefaults.boolForKey(kAutomaticallyDownloads);
    setCanCheck(true);
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    // Makes up for a check that fell due while the program was not running. If the last one is
    // more recent than kCheckInterval, nothing happens here and the timer below makes the next
    // check.
    mLoop.after(kFirstCheckDelay, [weak] {
        auto self = weak.lock();
        if (!self || !self->mAutomaticallyChecks) return;
        const auto last = self->mDefaults.doubleForKey(kLastCheck);
        if (wallClock() - last >= kCheckInterval) self->checkInBackground();
    });
    // The setting is read when the timer fires, so switching automatic checks on or off needs no
    // change to the timer.
    mTimer = mLoop.scheduleTimer(kCheckInterval, true, [weak](platform::Timer&) {
        if (auto self = weak.lock(); self && self->mAutomaticallyChecks) self->checkInBackground();
    });
}

void SoftwareUpdater::setAutomaticallyChecks(bool value) {
    if (mAutomaticallyChecks.get() == value) return;
    mAutomaticallyChecks = value;
    mDefaults.set(kAutomaticallyChecks, value);
}

void SoftwareUpdater::setAutomaticallyDownloads(bool value) {
    if (mAutomaticallyDownloads.get() == value) return;
    mAutomaticallyDownloads = value;
    mDefaults.set(kAutomaticallyDownloads, value);
}

bool SoftwareUpdater::canInstall() const {
    if (!mConfiguration.installFolder) return false;
    const auto& folder = *mConfiguration.installFolder;
    // Only a folder of tessaly's own is ever swapped; a shared prefix (~/.local, /usr/local)
    // holds other programs too and is updated by whatever installed it.
    if (!folder.filename().string().starts_with("tessaly")) return false;
    // The parent must be writable because the staging folder is created there and the swap changes
    // its entries. The folder itself must be writable too, since moving a directory to another
    // parent rewrites its own ".." entry.
    return ::access(folder.c_str(), W_OK) == 0 && ::access(folder.parent_path().c_str(), W_OK) == 0;
}

// A sibling of the install folder: /opt/tessaly gives /opt/tessaly.update. The swap needs both on
// one file system, which the temporary folder might not share.
fs::path SoftwareUpdater::stagingFolder() const {
    const auto folder = mConfiguration.installFolder.value_or(fs::temp_directory_path() / "tessaly");
    return folder.parent_path() / (folder.filename().string() + ".update");
}

void SoftwareUpdater::checkForUpdates() { check(true); }

void SoftwareUpdater::checkInBackground() { check(false); }

// The one entry for manual and background checks. It opens the session and requests the feed;
// feedArrived() carries on from there.
void SoftwareUpdater::check(bool userInitiated) {
    if (!mStarted) return;
    if (mSession) {
        // A check while an update is on its way brings that update forward.
        if (userInitiated) mDriver.showUpdateInFocus();
        return;
    }
    mSession = std::make_unique<Session>();
    mSession->userInitiated = userInitiated;
    // Counts over all checks of the process and starts at 1, so no two sessions share a number and
    // the default of 0 matches none.
    static std::uint64_t generations = 0;
    mSession->generation = ++generations;
    setCanCheck(false);
    const auto generation = mSession->generation;
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    mSession->task = mClient->send(platform::HttpRequest::get(mConfiguration.feedURL),
                                   [weak, generation](platform::HttpResult result) {
                                       auto self = weak.lock();
                                       if (!self || !self->mSession || self->mSession->generation != generation) return;
                                       self->feedArrived(result);
                                   });
    if (userInitiated) {
        mDriver.showUserInitiatedUpdateCheck([weak, generation] {
            auto self = weak.lock();
            if (!self || !self->mSession || self->mSession->generation != generation) return;
            // finish() drops the session, so a result that the cancelled request still delivers
            // fails the generation test above.
            if (self->mSession->task) self->mSession->task->cancel();
            self->finish();
        });
    }
}

// Chooses between ending the session, reporting to the user, downloading quietly and making an
// offer. Each way out has to lead to finish() in the end.
void SoftwareUpdater::feedArrived(const platform::HttpResult& result) {
    mSession->task.reset();
    // Stored before the result is looked at, so a feed that could not be reached counts as a check
    // as well.
    mDefaults.set(kLastCheck, wallClock());
    if (!result.response) return fail(result.error ? "The update feed could not be reached: " + result.error->message
                                                   : "The update feed could not be reached.");
    if (!result.response->isSuccess())
        return fail("The update feed answered " + std::to_string(result.response->statusCode) + ".");
    std::vector<UpdateItem> items;
    try {
        items = UpdateFeed::parse(result.response->body);
    } catch (const UpdateFeedError& error) {
        return fail(error.what());
    }
    // A version the user skipped is held back only from background checks; someone who asks for
    // updates is offered it again.
    const auto skipped = mSession->userInitiated ? std::nullopt : mDefaults.stringForKey(kSkippedVersion);
    auto found = UpdateFeed::best(items, mConfiguration.currentVersion, skipped);
    if (!found) {
        if (!mSession->userInitiated) return finish();
        const auto generation = mSession->generation;
        mDriver.showUpdateNotFound("You have the newest version.", [weak = weak_from_this(), generation] {
            if (auto self = weak.lock(); self && self->mSession && self->mSession->generation == generation)
                self->finish();
        });
        return;
    }
    // Set before the item is copied into the session, so that answered() and finish() see the same
    // flag as the offer: such an item is never downloaded and the staging folder is left alone.
    if (!canInstall()) found->informationOnly = true;
    mSession->item = *found;
    if (!mSession->userInitiated && mAutomaticallyDownloads && !found->informationOnly) {
        mSession->quiet = true;
        return download();
    }
    offer(*found);
}

// Shows the update and waits for the choice. The item is taken by value, so the note added here
// reaches the driver but not the item in the session.
void SoftwareUpdater::offer(UpdateItem item) {
    if (item.informationOnly && mConfiguration.installFolder && !canInstall() && item.enclosure) {
        // Installed where this user cannot write: the package manager updates it.
        const std::string note = "This copy of tessaly was installed by your system's packages. Update it through your "
                                 "package manager.";
        if (item.description && !item.description->empty()) {
            // The note follows the format of the text it precedes. ReleaseNotes::html drops text
            // outside the elements it knows once it has found one, so the note needs its own <p>;
            // plain text needs the blank line to split paragraphs.
            const bool plain = item.descriptionFormat && *item.descriptionFormat == "plain-text";
            item.description = plain ? note + "\n\n" + *item.description : "<p>" + note + "</p>" + *item.description;
        } else {
            item.description = note;
            item.descriptionFormat = "plain-text";
        }
    }
    UpdateState state;
    state.userInitiated = mSession->userInitiated;
    // Already unpacked when a quiet download came first; otherwise the download begins after the
    // user's answer.
    state.stage = mSession->unpacked ? UpdateState::Stage::downloaded : UpdateState::Stage::notDownloaded;
    const auto generation = mSession->generation;
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    mDriver.showUpdateFound(item, state, [weak, generation](UpdateChoice choice) {
        if (auto self = weak.lock(); self && self->mSession && self->mSession->generation == generation)
            self->answered(choice);
    });
    // The driver may answer inside showUpdateFound and so end the session; the second condition
    // keeps notes from being fetched for an offer that is over.
    if (item.releaseNotesURL && mSession) fetchReleaseNotes(*item.releaseNotesURL);
}

// Runs beside the session's own task and is not stored in it. A failure is reported for the notes
// alone and does not go through fail(), so the update can still be installed.
void SoftwareUpdater::fetchReleaseNotes(const std::string& url) {
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    mClient->send(platform::HttpRequest::get(url), [weak](platform::HttpResult result) {
        auto self = weak.lock();
        if (!self || !self->mSession) return;
        if (!result.response || !result.response->isSuccess()) {
            self->mDriver.showUpdateReleaseNotesFailedToDownload(
                result.error ? result.error->message : "The release notes could not be downloaded.");
            return;
        }
        const auto type = result.response->header("Content-Type");
        self->mDriver.showUpdateReleaseNotes(result.response->body, charset(type), mimeType(type));
    });
}

void SoftwareUpdater::answered(UpdateChoice choice) {
    switch (choice) {
    case UpdateChoice::skip:
        // One key holds one version: skipping 1.3 after 1.2 replaces the earlier entry.
        mDefaults.set(kSkippedVersion, mSession->item->version);
        return finish();
    case UpdateChoice::dismiss: return finish();
    case UpdateChoice::install:
        if (mSession->item->informationOnly) return finish();
        // After a quiet download the offer already was the question, so the "ready to install"
        // step is not shown again.
        if (mSession->unpacked) return readyAnswered(UpdateChoice::install);
        return download();
    }
}

// Expects an item with an enclosure in the session. Every failure from here on goes through
// fail(), which clears the staging folder.
void SoftwareUpdater::download() {
    const auto& archive = *mSession->item->enclosure;
    // The feed is not signed: its length is only believed up to a fixed bound.
    if (archive.length > mConfiguration.maximumArchiveSize)
        return fail("The update was refused: the feed announces " + std::to_string(archive.length) +
                    " bytes, more than the " + std::to_string(mConfiguration.maximumArchiveSize) +
                    " bytes an update may have. Nothing was downloaded.");
    const auto staging = stagingFolder();
    // Starts from an empty folder, so nothing of an earlier attempt mixes with this one.
    removeQuietly(staging);
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) return fail("The update could not be downloaded: " + error.message());
    mSession->received = 0;
    mSession->tooLong = false;
    const auto generation = mSession->generation;
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    // Gives the updater only while this very session is open, and null after a cancel, a failure
    // or the start of a newer check. The callbacks below copy it.
    const auto current = [weak, generation]() -> std::shared_ptr<SoftwareUpdater> {
        auto self = weak.lock();
        return self && self->mSession && self->mSession->generation == generation ? self : nullptr;
    };
    if (!mSession->quiet) {
        mDriver.showDownloadInitiated([current] {
            if (auto self = current()) {
                if (self->mSession->task) self->mSession->task->cancel();
                self->finish();
            }
        });
        mDriver.showDownloadDidReceiveExpectedContentLength(archive.length);
    }
    auto request = platform::HttpRequest::get(archive.url);
    // Never more than the feed announced (which is within the bound, so a positive cap).
    request.maximumBodySize = static_cast<std::int64_t>(archive.length);
    mSession->task = mClient->download(
        std::move(request), staging / "update.tar.gz",
        [current, length = archive.length](platform::HttpProgress progress) {
            auto self = current();
            if (!self) return;
            // A negative count becomes 0 before the cast; as an unsigned number it would be huge
            // and look like a download that is too long.
            const auto received = static_cast<std::uint64_t>(std::max<std::int64_t>(progress.received, 0));
            if (received > length) {
                // More than the feed announced: stop at once instead of filling the disk.
                self->mSession->tooLong = true;
                if (self->mSession->task) self->mSession->task->cancel();
                return;
            }
            // Totals of 100, 250 and 250 are passed on as 100 and 150; the repeated total reports
            // nothing.
            if (received > self->mSession->received) {
                const auto delta = received - self->mSession->received;
                self->mSession->received = received;
                if (!self->mSession->quiet) self->mDriver.showDownloadDidReceiveData(delta);
            }
        },
        [current](platform::HttpResult result) {
            if (auto self = current()) self->downloaded(result);
        });
}

void SoftwareUpdater::downloaded(const platform::HttpResult& result) {
    mSession->task.reset();
    const auto& archive = *mSession->item->enclosure;
    const auto file = stagingFolder() / "update.tar.gz";
    // Tested first, because a download cancelled for its length may come back without a response
    // and would otherwise be reported as a network failure.
    if (mSession->tooLong || (result.error && result.error->which == platform::HttpError::Case::tooLarge))
        return fail("The update is larger than the feed announced.");
    if (!result.response) return fail("The update could not be downloaded: " + (result.error ? result.error->message : ""));
    if (!result.response->isSuccess())
        return fail("The update server answered " + std::to_string(result.response->statusCode) + ".");
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // Also refuses a file that is too short, before any time is spent on hashing it.
    if (error || size != archive.length) return fail("The update's size is not what the feed announced.");
    const auto signature = platform::Hashing::base64Decode(archive.edSignature);
    if (!signature) return fail("The update's signature is not valid. Nothing was changed.");
    // The archive is hashed from the disk in pieces on the work queue: it never has to fit in
    // memory, and the window keeps drawing meanwhile.
    const auto generation = mSession->generation;
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    // The worker gets copies of all it needs and never locks the weak pointer itself; the updater
    // is touched again only on the main loop.
    mWorkQueue->async([weak, generation, file, signature = *signature, key = mConfiguration.publicKey,
                       loop = mLoop.handle()] {
        bool valid = false;
        std::string problem;
        try {
            valid = platform::Hashing::verifyEd25519OfFile(file, signature, key);
        } catch (const std::exception& failure) {
            // Kept apart from `valid` so that a file that could not be read is not reported as a
            // wrong signature.
            problem = failure.what();
        }
        loop.async([weak, generation, valid, problem] {
            auto self = weak.lock();
            if (self && self->mSession && self->mSession->generation == generation) self->verified(valid, problem);
        });
    });
}

// The problem comes first, since `valid` is false in that case too. This is the only way to
// extract(), so no archive is unpacked before its signature has matched.
void SoftwareUpdater::verified(bool valid, const std::string& problem) {
    if (!problem.empty()) return fail("The update could not be checked: " + problem);
    if (!valid) return fail("The update's signature is not valid. Nothing was changed.");
    extract();
}

void SoftwareUpdater::extract() {
    if (!mSession->quiet) mDriver.showDownloadDidStartExtractingUpdate();
    const auto staging = stagingFolder();
    const auto unpacked = staging / "unpacked";
    std::error_code error;
    fs::remove_all(unpacked, error);
    fs::create_directories(unpacked, error);
    if (error) return fail("The update could not be unpacked: " + error.message());
    const auto generation = mSession->generation;
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    // An empty optional means success; an exception is turned into a message, so both kinds of
    // failure arrive in extracted() in the same form.
    mWorkQueue->async([weak, generation, archive = staging / "update.tar.gz", unpacked,
                       limits = mConfiguration.unpackLimits, loop = mLoop.handle()] {
        std::optional<std::string> problem;
        try {
            problem = UpdateArchive::unpack(archive, unpacked, limits);
        } catch (const std::exception& failure) {
            problem = std::string("The update could not be unpacked: ") + failure.what();
        }
        loop.async([weak, generation, problem] {
            auto self = weak.lock();
            if (self && self->mSession && self->mSession->generation == generation) self->extracted(problem);
        });
    });
}

void SoftwareUpdater::extracted(const std::optional<std::string>& problem) {
    if (problem) return fail(*problem);
    const auto program = stagingFolder() / "unpacked" / mConfiguration.executable;
    std::error_code error;
    // symlink_status does not follow links, so a link in the program's place is refused, as are a
    // folder and a missing file.
    if (!fs::is_regular_file(fs::symlink_status(program, error)))
        return fail("The update does not hold tessaly: " + mConfiguration.executable.string() + " is missing.");
    mSession->unpacked = true;
    if (mSession->quiet) {
        // The silent part ends here: the offer and all later steps are shown. The offer reports
        // the stage as downloaded because `unpacked` was set just before.
        mSession->quiet = false;
        return offer(*mSession->item);
    }
    mDriver.showExtractionReceivedProgress(1.0);
    const auto generation = mSession->generation;
    mDriver.showReadyToInstallAndRelaunch([weak = weak_from_this(), generation](UpdateChoice choice) {
        if (auto self = weak.lock(); self && self->mSession && self->mSession->generation == generation)
            self->readyAnswered(choice);
    });
}

void SoftwareUpdater::readyAnswered(UpdateChoice choice) {
    if (choice != UpdateChoice::install) return finish();
    const auto generation = mSession->generation;
    // Nothing is swapped yet: install() runs when the driver calls this function back.
    mDriver.showInstallingUpdate(false, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock(); self && self->mSession && self->mSession->generation == generation)
            self->install();
    });
}

// Reached only with an item that is not information only, so canInstall() held when the feed
// arrived and the install folder is set.
void SoftwareUpdater::install() {
    const auto& folder = *mConfiguration.installFolder;
    const auto unpacked = stagingFolder() / "unpacked";
    // For example /opt/tessaly and /opt/tessaly.update/unpacked change places. The swap has to
    // come before the staging folder is removed, which would otherwise delete the new version.
    if (!exchange(folder, unpacked)) return fail("The update could not be installed. Nothing was changed.");
    // The old install now sits where the unpacked one was; it goes with the staging folder.
    removeQuietly(stagingFolder());
    // The same path as before the swap, but now the new program. Without a relaunch function in
    // the configuration the driver is told that nothing was relaunched.
    const auto program = folder / mConfiguration.executable;
    const bool relaunched = mConfiguration.relaunch && mConfiguration.relaunch(program);
    const auto generation = mSession->generation;
    mDriver.showUpdateInstalledAndRelaunched(relaunched, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock(); self && self->mSession && self->mSession->generation == generation)
            self->finish();
    });
}

// Stops the transfer and clears the staging folder at once, without waiting for the user to close
// the message.
void SoftwareUpdater::fail(const std::string& message) {
    if (mSession) {
        if (mSession->task) mSession->task->cancel();
        removeQuietly(stagingFolder());
    }
    // A background check that has found no update yet ends silently, for instance when the network
    // is down. Once there is an item, or if the user asked, the error is shown and the session
    // stays open until it is acknowledged.
    if (!mSession || (!mSession->userInitiated && !mSession->item)) return finish();
    const auto generation = mSession->generation;
    mDriver.showUpdaterError(message, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock(); self && self->mSession && self->mSession->generation == generation)
            self->finish();
    });
}

// The common end of every session, whether installed, declined, cancelled or failed.
void SoftwareUpdater::finish() {
    // An update the user did not install is not kept half-way: the staging folder goes too.
    const bool staged = mSession && mSession->item && !mSession->item->informationOnly;
    if (mSession && mSession->task) mSession->task->cancel();
    mSession.reset();
    if (staged) removeQuietly(stagingFolder());
    // Comes after the reset, so whoever reacts to this by starting a check finds no session in the
    // way.
    setCanCheck(mStarted);
}

} // namespace tessaly

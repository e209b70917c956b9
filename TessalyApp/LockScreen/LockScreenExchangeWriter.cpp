/*
 * Publishes what the lock screen should show as a folder of files plus one record that names them.
 * The show functions put stills, scene files and display pictures into the folder under new names,
 * and publish() then writes the record in one atomic step, sweeps files it no longer needs and
 * notifies the reader. Files have to be in place before the record that names them. Revisions
 * continue from the record on disk, and frames are rate limited, with held or retried work run
 * later on the main loop through weak callbacks.
 */
#include "TessalyApp/LockScreen/LockScreenExchangeWriter.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <set>

namespace tessaly {

namespace fs = std::filesystem;
namespace Exchange = LockScreenExchange;

namespace {

constexpr double kFrameInterval = 5.0;
constexpr double kRetryDelay = 0.4;
constexpr int kMaximumRetries = 25;
// Longer than kFrameInterval, so the follow-up frame is not held back by the rate limit.
constexpr double kFollowUpDelay = 5.5;
constexpr const char* kFrameSource = "frame";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every character that is not a letter or a number becomes "-".
std::string safeKey(std::string_view key) {
    std::string result(key);
    for (auto& c : result)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return result;
}

std::string extensionOf(const fs::path& file) {
    // "Photo.JPG" gives "jpg"; a name without an extension, or ending in a bare dot, gives "img".
    auto extension = file.extension().string();
    if (extension.size() <= 1) return "img";
    extension.erase(0, 1);
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

struct Stamps {
    std::int64_t size = 0;
    std::int64_t date = 0;
};

std::optional<Stamps> stamps(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Stamps{.size = static_cast<std::int64_t>(info.st_size),
                  .date = static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

void createFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
}

void removeEntry(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The names in the folder; none when it cannot be listed.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // A listing that breaks off is thrown away whole, so the callers then sweep nothing.
    if (error) return {};
    return names;
}

// Copies a file under its final name through a hidden temporary one, so a reader never sees half
// a copy, and a stale entry of that name left by an earlier failed attempt is replaced.
bool copyInto(const fs::path& source, const fs::path& target) {
    // The temporary file sits in the target's own folder, which keeps the rename within one file
    // system.
    const auto temporary = target.parent_path() / (".copying-" + target.filename().string());
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(temporary, target, error);
    if (error) removeEntry(temporary);
    return !error;
}

// Copies a file only when nothing of that name exists.
bool copyIfMissing(const fs::path& source, const fs::path& target) {
    std::error_code error;
    // An existing file counts as the right one, because the callers put the source's size and date
    // into the name.
    if (fs::exists(target, error)) return true;
    return copyInto(source, target);
}

std::string milliseconds(double seconds) {
    return std::to_string(static_cast<std::int64_t>(std::floor(seconds * 1000)));
}

} // namespace

LockScreenExchangeWriter::LockScreenExchangeWriter(fs::path folder, platform::MainLoop& loop,
                                                   std::function<void()> notify, Clock clock)
    : mFolder(std::move(folder)), mLoop(&loop), mClock(std::move(clock)),
      mNotify(std::move(notify)) {
    // The loop is held by reference here and by plain pointer in mLoop, so it must outlive the
    // writer.
    if (!mClock) mClock = [&loop] { return loop.date(); };
}

std::shared_ptr<LockScreenExchangeWriter>
LockScreenExchangeWriter::make(fs::path folder, platform::MainLoop& loop,
                               std::function<void()> notify, Clock clock) {
    return std::make_shared<LockScreenExchangeWriter>(std::move(folder), loop, std::move(notify),
                                                      std::move(clock));
}

std::shared_ptr<LockScreenExchangeWriter>
LockScreenExchangeWriter::makeStandard(platform::MainLoop& loop,
                                       platform::DistributedNotificationCenter& notifications) {
    const auto folder = Exchange::folder();
    Exchange::migrate(Exchange::oldFolder(), folder);
    return make(folder, loop, [&notifications] { Exchange::postChanged(notifications); });
}

bool LockScreenExchangeWriter::write(const platform::Bitmap& image, const fs::path& path) {
    try {
        platform::writeImageFile(path, image, platform::ImageFormat::heic, {.quality = 0.9});
        return true;
    } catch (const platform::ImageError&) {
        return false;
    }
}

// Gives 1 when there is no record, 8 after 7, and 1 after a negative number. At the largest value
// there is no next one, and callers give up rather than overflow.
std::optional<std::int64_t> LockScreenExchangeWriter::nextRevision() const {
    const auto onDisk = Exchange::read(mFolder);
    const std::int64_t revision = onDisk ? onDisk->revision : 0;
    if (revision == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return std::max<std::int64_t>(revision, 0) + 1;
}

void LockScreenExchangeWriter::after(double seconds,
                                     std::function<void(LockScreenExchangeWriter&)> work) {
    mLoop->after(seconds, [weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

bool LockScreenExchangeWriter::publish(Exchange::Current record) {
    // The display pictures are always taken from the writer's own map, so whatever the caller put
    // into the record's displays is replaced.
    if (mDisplayPictures.empty())
        record.displays.reset();
    else
        record.displays = mDisplayPictures;
    std::string bytes;
    try {
        bytes = Exchange::encode(record);
    } catch (const platform::JsonEncodingError&) {
        return false;
    }
    createFolder(mFolder);
    try {
        platform::AtomicFile::write(mFolder / Exchange::currentFile, bytes);
    } catch (const platform::FileError&) {
        // The old record still names its files: removing any of them would break it.
        return false;
    }
    std::set<std::string> displayNames;
    for (const auto& [key, name] : mDisplayPictures)
        displayNames.insert(name);
    for (const auto& name : entries(mFolder)) {
        // Names are compared with the new record: one without a picture lets every still go. Scene
        // files go here only when the record has no scene; otherwise staged() has already sorted
        // them.
        const bool unneeded =
            (startsWith(name, "still-") && name != record.picture) ||
            (startsWith(name, "display-") && !displayNames.contains(name)) ||
            (!record.scene && (startsWith(name, "scene-files-") || startsWith(name, "picture-")));
        if (unneeded) removeEntry(mFolder / name);
    }
    // Comes after the record is in place, so a reader woken by it finds the new revision.
    mNotify();
    return true;
}

std::optional<std::string> LockScreenExchangeWriter::stagedFiles(const SceneRequest& request) {
    // The id becomes part of paths and file names below, so an unsafe one is refused and staged()
    // falls back to the original assets folder.
    if (!Exchange::isSafeName(request.id)) return std::nullopt;
    const auto source = request.assets / request.id;
    const auto sourceStamps = stamps(source);
    if (!sourceStamps) return std::nullopt;
    // The modification time in the name gives changed assets a new folder; an unchanged one is
    // found by name and reused without copying.
    const auto name = "scene-files-" + request.id + "-" + std::to_string(sourceStamps->date);
    std::error_code error;
    if (fs::exists(mFolder / name, error)) return name;
    // The copy is built under a hidden name and renamed when complete, so a folder with the final
    // name is never half filled. Remains of an interrupted attempt are removed first.
    const auto building = mFolder / (".making-" + name);
    removeEntry(building);
    fs::create_directory(building, error);
    // The scene keeps its own subfolder, so the result has the same layout as the assets folder it
    // stands in for.
    if (!error) fs::copy(source, building / request.id, fs::copy_options::recursive, error);
    if (!error) fs::rename(building, mFolder / name, error);
    if (error) {
        removeEntry(building);
        return std::nullopt;
    }
    return name;
}

Exchange::Scene LockScreenExchangeWriter::staged(const SceneRequest& request) {
    createFolder(mFolder);
    std::map<std::string, std::string> pictures;
    for (const auto& [key, file] : request.pictures) {
        // A file that cannot be read gets zeros in its name; its copy then fails as well and the
        // picture is left out of the scene.
        const auto fileStamps = stamps(file).value_or(Stamps{});
        const auto name = "picture-" + safeKey(key) + "-" + std::to_string(fileStamps.size) + "-" +
                          std::to_string(fileStamps.date) + "." + extensionOf(file);
        std::error_code error;
        if (copyIfMissing(file, mFolder / name) && fs::exists(mFolder / name, error))
            pictures[key] = name;
    }
    const auto files = stagedFiles(request);
    std::set<std::string> kept;
    for (const auto& [key, name] : pictures)
        kept.insert(name);
    for (const auto& name : entries(mFolder)) {
        // With no staged folder the second comparison holds for every name, so all "scene-files-"
        // folders go and the record points to the original assets by absolute path.
        if ((startsWith(name, "picture-") && !kept.contains(name)) ||
            (startsWith(name, "scene-files-") && name != files))
            removeEntry(mFolder / name);
    }
    return {.id = request.id,
            .options = request.options,
            .assets = files ? *files : fs::absolute(request.assets).string(),
            .pictures = std::move(pictures),
            .mode = request.mode,
            .pauseOnBattery = request.pauseOnBattery,
            .pauseInLowPowerMode = request.pauseInLowPowerMode};
}

// Clearing mPendingFrame disarms a timer that is already running, because its callback returns
// when no frame is held.
void LockScreenExchangeWriter::dropLiveScene() {
    mPendingFrame.reset();
    mPendingScene.reset();
    mShownScene.reset();
    mWantedScene.reset();
    mPictureScene.reset();
}

void LockScreenExchangeWriter::show(const fs::path& file, const std::string& title) {
    // The source is remembered only after a successful publish, so a failed attempt is made again
    // when the same file is next passed in.
    if (mShownSource == file.string()) return;
    dropLiveScene();
    const auto revision = nextRevision();
    if (!revision) return;
    const auto still = "still-" + std::to_string(*revision) + "." + extensionOf(file);
    std::error_code error;
    fs::create_directories(mFolder, error);
    if (error) return;
    if (!copyInto(file, mFolder / still)) return;
    if (!publish({.revision = *revision, .picture = still, .title = title})) return;
    mShownSource = file.string();
}

void LockScreenExchangeWriter::show(Frame frame, const std::string& title,
                                    const std::optional<SceneRequest>& scene) {
    const auto sceneID = scene ? std::optional(scene->id) : std::nullopt;
    // Another scene starts with a fresh retry count, and a frame held for the former scene must
    // not be shown under the new one.
    if (sceneID != mWantedScene) {
        mFramelessTries = 0;
        mPendingFrame.reset();
        mPendingScene.reset();
    }
    mWantedScene = sceneID;

    // A new or changed scene goes out at once with the picture already on disk, without waiting
    // for a frame. If the options change 2 seconds after the last frame, the record carries them
    // now and the new picture follows 3 seconds later.
    if (scene && scene != mShownScene) {
        const auto onDisk = Exchange::read(mFolder);
        if (onDisk && onDisk->picture) {
            if (const auto revision = nextRevision()) {
                mShownScene = scene;
                publish({.revision = *revision,
                         .picture = onDisk->picture,
                         .title = title,
                         .scene = staged(*scene)});
            }
        }
    }

    const double now = mClock();
    // The first frame of another scene skips the rate limit, since the picture on disk belongs to
    // something else.
    const bool newScene = scene && scene->id != mPictureScene;
    if (!newScene && now - mLastFrame < kFrameInterval) {
        const bool wasHolding = mPendingFrame.has_value();
        mPendingFrame = PendingFrame{.frame = frame, .title = title};
        mPendingScene = scene;
        // One timer serves all calls within the interval: later calls replace the held frame, so
        // the latest wins. After a frame 2 seconds ago the timer runs for 3.
        if (!wasHolding) {
            after(kFrameInterval - (now - mLastFrame), [](LockScreenExchangeWriter& self) {
                if (!self.mPendingFrame) return;
                auto held = std::move(*self.mPendingFrame);
                // Emptied before the call, so that show() can hold a new frame and start its own
                // timer if it has to.
                self.mPendingFrame.reset();
                const auto scene = self.mPendingScene; // a copy: the call may reset the field
                self.show(std::move(held.frame), held.title, scene);
            });
        }
        return;
    }

    const auto picture = frame ? frame() : std::nullopt;
    if (!picture) {
        // Allows 25 retries 0.4 seconds apart, about 10 seconds in all. The count is reset by a
        // delivered frame or a change of scene, so after the limit a later call still tries once
        // but starts no more retries.
        if (mFramelessTries < kMaximumRetries) {
            ++mFramelessTries;
            after(kRetryDelay, [frame, title, scene](LockScreenExchangeWriter& self) {
                // A held frame will be shown by its own timer, so this retry gives way to it.
                if (self.mPendingFrame) return;
                if (scene && scene->id != self.mWantedScene) return;
                self.show(frame, title, scene);
            });
        }
        return;
    }
    mFramelessTries = 0;
    mLastFrame = now;
    const bool sceneChanged = newScene;
    mPictureScene = sceneID;

    const auto revision = nextRevision();
    if (!revision) return;
    const auto still = "still-" + std::to_string(*revision) + ".heic";
    createFolder(mFolder);
    // The still must be complete on disk before publish() names it.
    if (!write(*picture, mFolder / still)) return;
    mShownScene = scene;
    Exchange::Current record{.revision = *revision, .picture = still, .title = title};
    if (scene) record.scene = staged(*scene);
    if (!publish(std::move(record))) return;
    mShownSource = kFrameSource;

    // A scene's first frame is followed by one more. That one finds mPictureScene already set, so
    // it does not count as a new scene and the chain ends.
    if (sceneChanged) {
        after(kFollowUpDelay, [frame, title, scene, sceneID](LockScreenExchangeWriter& self) {
            if (self.mPendingFrame || sceneID != self.mWantedScene) return;
            // A file shown in the meantime has replaced the live frames and must not be
            // overwritten by this one.
            if (self.mShownSource != kFrameSource) return;
            self.show(frame, title, scene);
        });
    }
}

void LockScreenExchangeWriter::showOnDisplays(
    const std::map<std::string, LockScreenPicture>& pictures) {
    const double now = mClock();
    const bool withinLimit = now - mLastDisplayFrames < kFrameInterval;
    createFolder(mFolder);
    std::map<std::string, std::string> newPictures;
    std::map<std::string, std::string> newSources;
    bool wroteStill = false;
    for (const auto& [key, picture] : pictures) {
        const auto previous = mDisplayPictures.find(key);
        const bool hasFile = previous != mDisplayPictures.end();
        // The time in the name keeps a new picture from overwriting the one the current record
        // still refers to.
        const auto stem = "display-" + safeKey(key.substr(0, 8)) + "-" + milliseconds(now);
        if (picture.isFrame()) {
            // The limit holds back displays that already have a file; one without gets its first
            // frame at once.
            if (withinLimit && hasFile) {
                newPictures[key] = previous->second;
            } else if (auto image = picture.producer() ? picture.producer()() : std::nullopt) {
                const auto name = stem + ".heic";
                // A failed write leaves the display out of both new maps, so the next call tries
                // it again.
                if (!write(*image, mFolder / name)) continue;
                newPictures[key] = name;
                wroteStill = true;
            } else if (hasFile) {
                newPictures[key] = previous->second;
            }
            newSources[key] = kFrameSource;
        } else {
            const auto source = picture.path().string();
            const auto known = mDisplaySources.find(key);
            // The same path as last time means the copy is reused; a display that showed a frame
            // before has another source and gets a fresh copy.
            if (hasFile && known != mDisplaySources.end() && known->second == source) {
                newPictures[key] = previous->second;
            } else {
                const auto name = stem + "." + extensionOf(picture.path());
                if (!copyInto(picture.path(), mFolder / name)) continue;
                newPictures[key] = name;
            }
            newSources[key] = source;
        }
    }
    if (wroteStill) mLastDisplayFrames = now;
    mDisplaySources = std::move(newSources);
    // With unchanged names there is nothing to tell the reader, so no revision is used up.
    if (newPictures == mDisplayPictures) return;
    mDisplayPictures = std::move(newPictures);
    auto onDisk = Exchange::read(mFolder);
    // Without a record there is nothing to add the displays to; they stay in mDisplayPictures and
    // go out with the next publish().
    if (!onDisk) return;
    const auto revision = nextRevision();
    if (!revision) return;
    onDisk->revision = *revision;
    publish(std::move(*onDisk));
}

void LockScreenExchangeWriter::clear() {
    mDisplayPictures.clear();
    mDisplaySources.clear();
    dropLiveScene();
    // Nothing shown by this object does not mean an empty folder: a record from an earlier run may
    // still name a picture and is then cleared too.
    if (!mShownSource) {
        const auto onDisk = Exchange::read(mFolder);
        if (!onDisk || !onDisk->picture) return;
    }
    const auto revision = nextRevision();
    if (!revision) return;
    // A record with just a revision makes the sweep in publish() remove the stills, display
    // pictures and scene files.
    if (!publish({.revision = *revision})) return;
    mShownSource.reset();
}

} // namespace tessaly

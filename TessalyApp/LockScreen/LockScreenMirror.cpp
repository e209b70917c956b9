#include "TessalyApp/LockScreen/LockScreenMirror.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>
#include <utility>

namespace tessaly {

namespace fs = std::filesystem;
using platform::PropertyList;

namespace {

bool contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::ranges::find(keys, key) != keys.end();
}

const platform::Log& log() {
    static const platform::Log instance("quaystone.tessaly", "lockscreen");
    return instance;
}

// A path in one form for comparing, made from its text alone: the pictures compared are ours,
// named as we gave them, or the user's, which may lie on a share that hangs and so are never
// looked up on the main thread.
fs::path resolved(const fs::path& path) {
    if (path.empty()) return path; // names no file
    std::error_code error;
    const auto absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

} // namespace

LockScreenMirror::LockScreenMirror(platform::UserDefaults defaults,
                                   std::shared_ptr<platform::DesktopPictures> desktop,
                                   fs::path folder, platform::MainLoop& loop, Clock clock)
    : mDefaults(std::move(defaults)), mDesktop(std::move(desktop)), mFolder(std::move(folder)),
      mLoop(&loop), mClock(std::move(clock)), mIsOn(*this, mDefaults.boolForKey(onKey)) {
    if (!mClock) mClock = [&loop] { return loop.date(); };
}

std::shared_ptr<LockScreenMirror>
LockScreenMirror::makeStandard(std::shared_ptr<platform::DesktopPictures> desktop,
                               platform::MainLoop& loop) {
    return std::make_shared<LockScreenMirror>(platform::UserDefaults::standard(), std::move(desktop),
                                              platform::Paths::applicationSupport() /
                                                  "tessaly/Lock Screen",
                                              loop);
}

void LockScreenMirror::setOn(bool on) {
    if (on == mIsOn) return;
    mIsOn = on;
    mDefaults.set(onKey, on);
    if (!on) restore();
    changes.send();
}

bool LockScreenMirror::isShowing() const {
    return mShown.has_value() || !savedPictures().empty();
}

bool LockScreenMirror::canRestoreExactly() const {
    for (const auto& key : mDesktop->screenKeys()) {
        const auto picture = mDesktop->picture(key);
        if (picture && !picture->is_absolute()) return false;
    }
    return true;
}

bool LockScreenMirror::isOurs(const std::optional<fs::path>& file) const {
    if (!file) return false;
    const auto folder = resolved(mFolder).string() + "/";
    const auto path = resolved(*file).string();
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

std::map<std::string, LockScreenMirror::Saved> LockScreenMirror::savedPictures() const {
    std::map<std::string, Saved> result;
    const auto stored = mDefaults.dictionaryForKey(savedKey);
    if (!stored) return result;
    for (const auto& [key, entry] : *stored)
        if (!entry.dictionary()) return {};
    for (const auto& [key, entry] : *stored) {
        // An empty url: the screen showed no picture file (Plasma's default, a slideshow, a plain
        // colour), which the options say.
        const auto* url = entry.find("url");
        if (!url || !url->string()) continue;
        Saved saved{.url = *url->string()};
        if (const auto* options = entry.find("options"); options && options->dictionary())
            saved.options = *options->dictionary();
        result.emplace(key, std::move(saved));
    }
    return result;
}

void LockScreenMirror::setSavedPictures(const std::map<std::string, Saved>& pictures) {
    if (pictures.empty()) {
        mDefaults.removeObject(savedKey);
        return;
    }
    PropertyList::Dictionary stored;
    for (const auto& [key, saved] : pictures)
        stored[key] =
            PropertyList::Dictionary{{"url", saved.url.string()}, {"options", saved.options}};
    mDefaults.set(savedKey, std::move(stored));
}

std::optional<fs::path> LockScreenMirror::write(const platform::Bitmap& image) {
    std::error_code ignored;
    fs::create_directories(mFolder, ignored);
    ++mWritten;
    const auto name = "tessaly-" +
                      std::to_string(static_cast<std::int64_t>(std::floor(mClock() * 1000))) + "-" +
                      std::to_string(mWritten) + ".png";
    try {
        platform::writeImageFile(mFolder / name, image, platform::ImageFormat::png, {.fast = true});
        return mFolder / name;
    } catch (const platform::ImageError&) {
        return std::nullopt;
    }
}

std::optional<fs::path> LockScreenMirror::resolve(const Picture& picture) {
    if (picture.isFile()) return picture.path();
    const auto image = picture.producer() ? picture.producer()() : std::nullopt;
    if (!image) return std::nullopt;
    return write(*image);
}

void LockScreenMirror::show(const Picture& main, const std::map<std::string, Picture>& others) {
    if (!mIsOn) return;
    const bool framesSomewhere =
        main.isFrame() ||
        std::ranges::any_of(others, [](const auto& item) { return item.second.isFrame(); });
    if (!framesSomewhere) {
        std::map<std::string, fs::path> paths;
        for (const auto& [key, picture] : others)
            paths[key] = picture.path();
        if (mShown == main.path() && paths == mShownOthers) return;
        apply(main.path(), paths);
        return;
    }
    const double now = mClock();
    const double elapsed = now - mLastWrite;
    if (elapsed >= kFrameInterval) {
        mLastWrite = now;
        const auto mainPath = resolve(main);
        if (!mainPath) return;
        std::map<std::string, fs::path> paths;
        for (const auto& [key, picture] : others)
            if (auto path = resolve(picture)) paths[key] = *path;
        apply(*mainPath, paths);
        return;
    }
    const bool wasEmpty = !mPending;
    mPending = Request{.main = main, .others = others};
    if (!wasEmpty) return;
    mLoop->after(kFrameInterval - elapsed, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->mPending) return;
        auto request = std::move(*self->mPending);
        self->mPending.reset();
        self->show(request.main, request.others);
    });
}

void LockScreenMirror::apply(const fs::path& main, const std::map<std::string, fs::path>& others) {
    const auto keys = mDesktop->screenKeys();
    if (keys.empty() != mFindsNoScreen.get()) mFindsNoScreen = keys.empty();
    if (keys.empty() && !mSaidNoScreens) {
        // Nothing to set the picture on: said once, not at every frame.
        mSaidNoScreens = true;
        const auto route = mDesktop->routeName();
        log().notice("the lock-screen mirror finds no screen to set " +
                     (route.empty() ? std::string("a desktop picture") : route) + " on");
    }
    // A screen is read before its first change. While a restore is on its way, the saved
    // pictures are about to be put back and forgotten: every screen is read again, after it.
    const auto saved = savedPictures();
    std::vector<std::string> unread;
    for (const auto& key : keys)
        if (!mRead.contains(key) && (mHandingBack > 0 || !saved.contains(key))) unread.push_back(key);
    Target target{.main = main, .others = others};
    if (unread.empty() && mReadingsDue == 0) {
        change(target);
        return;
    }
    const auto replaced = std::exchange(mWanted, std::move(target));
    if (replaced) dropUnshown(*replaced);
    if (mReadingsDue > 0) return; // the readings on their way bring the newest target
    mReadingsDue = int(unread.size());
    const auto round = mRound;
    for (const auto& key : unread)
        mDesktop->readPicture(key, mLoop->handle(),
                              [weak = weak_from_this(), key, round](std::optional<platform::DesktopPictureReading> reading) {
                                  const auto self = weak.lock();
                                  if (self && self->mRound == round) self->readingCame(key, std::move(reading));
                              });
}

void LockScreenMirror::readingCame(const std::string& key, std::optional<platform::DesktopPictureReading> reading) {
    mReadings[key] = std::move(reading);
    if (--mReadingsDue > 0) return;
    auto saved = savedPictures();
    for (const auto& [screen, found] : std::exchange(mReadings, {})) {
        if (!found) {
            // Without the user's picture in hand the screen is left as it is; the next request
            // asks again.
            if (!std::exchange(mSaidNoAnswer, true))
                log().notice("the desktop did not say which picture screen " + screen +
                             " shows: the lock-screen mirror leaves it as it is");
            continue;
        }
        mRead.insert(screen);
        // The whole of what the screen shows, picture file or not, unless it is one of ours.
        if (!isOurs(found->picture) && !saved.contains(screen))
            saved[screen] = Saved{.url = found->picture.value_or(fs::path()), .options = found->options};
    }
    setSavedPictures(saved);
    if (!mWanted) return;
    const auto target = std::move(*mWanted);
    mWanted.reset();
    change(target);
}

void LockScreenMirror::change(const Target& target) {
    const platform::DesktopPictureOptions fill{{"scaling", 3}, {"allowClipping", true}};
    const auto saved = savedPictures();
    const auto screens = mDesktop->screenKeys();
    std::vector<std::string> keys;
    for (const auto& key : screens)
        if (saved.contains(key) || mRead.contains(key)) keys.push_back(key);
    if (keys.empty() && !screens.empty()) {
        // No screen could be read: nothing changes, and the same request asks again.
        dropUnshown(target);
        return;
    }
    std::set<fs::path> old;
    if (mShown) old.insert(*mShown);
    for (const auto& [key, path] : mShownOthers)
        old.insert(path);
    mShown = target.main;
    mShownOthers = target.others;
    mRetired.insert(old.begin(), old.end());
    // The frames this replaces go once the desktop has the new pictures on every screen, unless
    // the mirror stood down meanwhile (its restore decides about them then).
    struct Batch {
        int due = 1;
        bool applied = true;
    };
    const auto batch = std::make_shared<Batch>();
    // A screen left unread may still show an old frame.
    batch->applied = keys.size() == screens.size();
    const auto finished = [weak = weak_from_this(), batch, old, round = mRound] {
        if (--batch->due > 0 || !batch->applied) return;
        if (const auto self = weak.lock(); self && self->mRound == round) self->deleteRetired(old, {});
    };
    for (const auto& key : keys) {
        const auto other = target.others.find(key);
        ++batch->due;
        // A refused screen keeps its picture; the next request tries again.
        mDesktop->setPicture(other != target.others.end() ? other->second : target.main, fill, key, mLoop->handle(),
                             [batch, finished](bool applied) {
                                 batch->applied = batch->applied && applied;
                                 finished();
                             });
    }
    finished();
}

std::set<fs::path> LockScreenMirror::inUse() const {
    std::set<fs::path> used;
    if (mShown) used.insert(resolved(*mShown));
    for (const auto& [key, path] : mShownOthers)
        used.insert(resolved(path));
    if (mWanted) {
        used.insert(resolved(mWanted->main));
        for (const auto& [key, path] : mWanted->others)
            used.insert(resolved(path));
    }
    for (const auto& path : mRetired)
        used.insert(resolved(path));
    return used;
}

void LockScreenMirror::dropUnshown(const Target& target) {
    // Written for a showing that never reached the desktop: no screen names these.
    const auto used = inUse();
    if (!used.contains(resolved(target.main))) deleteIfOurs(target.main);
    for (const auto& [key, path] : target.others)
        if (!used.contains(resolved(path))) deleteIfOurs(path);
}

void LockScreenMirror::deleteRetired(const std::set<fs::path>& candidates, const std::set<fs::path>& named) {
    std::set<fs::path> kept;
    for (const auto& path : named)
        kept.insert(resolved(path));
    if (mShown) kept.insert(resolved(*mShown));
    for (const auto& [key, path] : mShownOthers)
        kept.insert(resolved(path));
    if (mWanted) {
        kept.insert(resolved(mWanted->main));
        for (const auto& [key, path] : mWanted->others)
            kept.insert(resolved(path));
    }
    for (const auto& path : candidates) {
        if (!mRetired.contains(path) || kept.contains(resolved(path))) continue;
        deleteIfOurs(path);
        mRetired.erase(path);
    }
}

void LockScreenMirror::deleteIfOurs(const fs::path& file) const {
    if (!isOurs(file)) return;
    std::error_code ignored;
    fs::remove(file, ignored);
}

void LockScreenMirror::handBackLeftovers() {
    // The frames an earlier run left are retired: deleted once nothing names them. The folder is
    // listed on a worker; until the listing comes back the mirror counts as handing back.
    if (!mFolderLister)
        mFolderLister = std::make_unique<platform::SerialWorker>("tessaly.lockscreen.frames",
                                                                 platform::SerialWorkerEnd::leaveWork);
    ++mHandingBack;
    mFolderLister->async([folder = mFolder, loop = mLoop->handle(), weak = weak_from_this()] {
        std::vector<fs::path> frames;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("tessaly-") && name.ends_with(".png")) frames.push_back(entry.path());
        }
        loop.async([weak, frames = std::move(frames)] {
            const auto self = weak.lock();
            if (!self) return;
            const auto used = self->inUse();
            for (const auto& frame : frames)
                if (!used.contains(resolved(frame))) self->mRetired.insert(frame);
            if (--self->mHandingBack == 0) self->deleteUnnamed();
        });
    });
    // Entries an older run saved under a name of blanks alone (an output KWin leaves unnamed),
    // which such outputs now are not known by: each goes to the first such output without one.
    auto saved = savedPictures();
    std::vector<std::string> unnamed;
    for (const auto& key : mDesktop->screenKeys())
        if (key.starts_with(platform::WindowServerDesktopPictures::kPlacedKeyStart) && !saved.contains(key))
            unnamed.push_back(key);
    for (auto it = saved.begin(); it != saved.end();) {
        const bool blank = !it->first.empty() && it->first.find_first_not_of(" \t") == std::string::npos;
        if (!blank || unnamed.empty()) {
            ++it;
            continue;
        }
        saved.emplace(unnamed.front(), it->second);
        unnamed.erase(unnamed.begin());
        it = saved.erase(it);
    }
    setSavedPictures(saved);
    if (!saved.empty()) {
        log().info("putting back the desktop pictures an earlier run had not given back");
        restore();
    } else {
        deleteUnnamed();
    }
}

void LockScreenMirror::restore() {
    // The hand-back goes before whatever still waits to reach the desktop: those are given up.
    mDesktop->dropWaiting();
    mPending.reset();
    // A show still waiting for its readings is dropped with them.
    ++mRound;
    if (const auto dropped = std::exchange(mWanted, std::nullopt)) dropUnshown(*dropped);
    mReadings.clear();
    mReadingsDue = 0;
    mRead.clear();
    mSaidNoAnswer = false;
    if (mShown) mRetired.insert(*mShown);
    for (const auto& [key, path] : mShownOthers)
        mRetired.insert(path);
    mShown.reset();
    mShownOthers.clear();

    // The saved pictures are forgotten as each is back; a screen that refuses it, or is not
    // connected, keeps it saved for the next restore rather than losing the user's picture.
    struct Batch {
        int due = 1;
        bool everyScreenBack = true;
    };
    const auto batch = std::make_shared<Batch>();
    ++mHandingBack;
    const auto finished = [weak = weak_from_this(), batch] {
        if (--batch->due > 0) return;
        const auto self = weak.lock();
        if (!self) return;
        --self->mHandingBack;
        // A screen that is not back may still name a frame: the frames wait for a later restore.
        if (batch->everyScreenBack) self->deleteUnnamed();
    };
    const auto keys = mDesktop->screenKeys();
    for (const auto& [key, picture] : savedPictures()) {
        if (!contains(keys, key)) {
            batch->everyScreenBack = false;
            continue;
        }
        ++batch->due;
        const platform::DesktopPictureReading reading{
            .picture = picture.url.empty() ? std::nullopt : std::optional(picture.url), .options = picture.options};
        mDesktop->putBack(reading, key, mLoop->handle(),
                             [weak = weak_from_this(), batch, finished, key, picture](bool applied) {
                                 if (!applied) batch->everyScreenBack = false;
                                 const auto self = weak.lock();
                                 if (applied && self) {
                                     auto saved = self->savedPictures();
                                     // Unless a later showing saved it anew.
                                     if (const auto found = saved.find(key); found != saved.end() && found->second == picture) {
                                         saved.erase(found);
                                         self->setSavedPictures(saved);
                                     }
                                 }
                                 finished();
                             });
    }
    finished();
    if (mFindsNoScreen.get()) mFindsNoScreen = false;
    // What the saved pictures cannot say (a root pixmap, GNOME's lock-screen picture).
    mDesktop->handBack();
}

void LockScreenMirror::deleteUnnamed() {
    if (mRetired.empty()) return;
    // Asked after the restore, so the readings answer with what the desktop shows now.
    struct Readings {
        int due = 1;
        bool answered = true;
        std::set<fs::path> named;
    };
    const auto readings = std::make_shared<Readings>();
    ++mHandingBack;
    const auto finished = [weak = weak_from_this(), readings] {
        if (--readings->due > 0) return;
        const auto self = weak.lock();
        if (!self) return;
        --self->mHandingBack;
        if (!readings->answered) return;
        const auto retired = self->mRetired;
        self->deleteRetired(retired, readings->named);
    };
    for (const auto& key : mDesktop->screenKeys()) {
        ++readings->due;
        mDesktop->readPicture(key, mLoop->handle(),
                              [readings, finished](std::optional<platform::DesktopPictureReading> reading) {
                                  if (!reading) readings->answered = false;
                                  else if (reading->picture) readings->named.insert(*reading->picture);
                                  finished();
                              });
    }
    finished();
}

} // namespace tessaly

#include "TessalyApp/LockScreen/LockScreenMirror.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"

#include <algorithm>
#include <cmath>
#include <set>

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

fs::path resolved(const fs::path& path) {
    std::error_code error;
    auto result = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : result;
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
    auto saved = savedPictures();
    const platform::DesktopPictureOptions fill{{"scaling", 3}, {"allowClipping", true}};
    const auto keys = mDesktop->screenKeys();
    if (keys.empty() != mFindsNoScreen.get()) mFindsNoScreen = keys.empty();
    if (keys.empty() && !mSaidNoScreens) {
        // Nothing to set the picture on: said once, not at every frame.
        mSaidNoScreens = true;
        const auto route = mDesktop->routeName();
        log().notice("the lock-screen mirror finds no screen to set " +
                     (route.empty() ? std::string("a desktop picture") : route) + " on");
    }
    for (const auto& key : keys) {
        const auto other = others.find(key);
        const auto& target = other != others.end() ? other->second : main;
        if (!saved.contains(key)) {
            const auto current = mDesktop->picture(key);
            if (current && !isOurs(current))
                saved[key] = Saved{.url = *current, .options = mDesktop->options(key)};
        }
        try {
            mDesktop->set(target, fill, key);
        } catch (const platform::DesktopPictureError&) {
            // The screen keeps its picture; the next request tries again.
        }
    }
    setSavedPictures(saved);
    std::set<fs::path> old;
    if (mShown) old.insert(*mShown);
    for (const auto& [key, path] : mShownOthers)
        old.insert(path);
    mShown = main;
    mShownOthers = others;
    std::set<fs::path> kept{main};
    for (const auto& [key, path] : others)
        kept.insert(path);
    for (const auto& path : old)
        if (!kept.contains(path)) deleteIfOurs(path);
}

void LockScreenMirror::deleteIfOurs(const fs::path& file) const {
    if (!isOurs(file)) return;
    std::error_code ignored;
    fs::remove(file, ignored);
}

void LockScreenMirror::restore() {
    mPending.reset();
    const auto saved = savedPictures();
    std::map<std::string, Saved> kept;
    for (const auto& [key, picture] : saved) {
        if (!contains(mDesktop->screenKeys(), key)) {
            kept.emplace(key, picture);
            continue;
        }
        try {
            mDesktop->set(picture.url, picture.options, key);
        } catch (const platform::DesktopPictureError&) {
            // Keep it saved: the next restore tries again rather than losing the user's picture.
            kept.emplace(key, picture);
        }
    }
    setSavedPictures(kept);
    if (mShown) deleteIfOurs(*mShown);
    for (const auto& [key, path] : mShownOthers)
        deleteIfOurs(path);
    mShown.reset();
    mShownOthers.clear();
    if (mFindsNoScreen.get()) mFindsNoScreen = false;
    // What the saved pictures cannot say (a root pixmap, GNOME's lock-screen picture).
    mDesktop->handBack();
}

} // namespace tessaly

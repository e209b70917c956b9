/*
 * Puts still pictures on the desktop by writing each into a folder and handing its file URI to the
 * setter. showFile() and showPicture() differ only in how the file is written and in what they
 * remember as its source; show() does the rest in a fixed order: record the user's background,
 * write, set, delete older files. The record lives in the defaults and outlasts the process, while
 * mShown and mShownSource belong to this run. restore() therefore also works on a record left by
 * an earlier run.
 */
#include "TessalyApp/Wallpaper/StillBackground.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace tessaly {

namespace {

const platform::Log& log() {
    static const platform::Log instance("quaystone.tessaly", "background");
    return instance;
}

constexpr std::string_view kLightKey = "pictureURI";
constexpr std::string_view kDarkKey = "pictureURIDark";

// None means that no record exists. A record with a missing or non-text entry still counts, with
// an empty string in that place.
std::optional<platform::DesktopBackground> savedBackground(const platform::UserDefaults& defaults) {
    const auto saved = defaults.dictionaryForKey(StillBackground::kSavedKey);
    if (!saved) return std::nullopt;
    const auto text = [&](std::string_view key) {
        const auto found = saved->find(key);
        return found != saved->end() && found->second.string() ? *found->second.string() : std::string();
    };
    return platform::DesktopBackground{.pictureURI = text(kLightKey), .pictureURIDark = text(kDarkKey)};
}

} // namespace

StillBackground::StillBackground(std::shared_ptr<platform::DesktopBackgroundSetter> setter,
                                 std::filesystem::path folder, platform::UserDefaults defaults)
    : mSetter(std::move(setter)), mFolder(std::move(folder)), mDefaults(std::move(defaults)) {}

std::shared_ptr<StillBackground>
StillBackground::makeStandard(std::shared_ptr<platform::DesktopBackgroundSetter> setter) {
    return std::make_shared<StillBackground>(std::move(setter),
                                             platform::Paths::applicationSupport() / "tessaly" / "Background",
                                             platform::UserDefaults::standard());
}

bool StillBackground::isOurs(std::string_view uri) const {
    const auto path = platform::GnomeDesktopPictures::pathOfFileURI(uri);
    if (!path) return false;
    // Compares the paths as text, without resolving links on disk. For the folder "/d/B",
    // "/d/B/../x.png" becomes "/d/x.png", whose relative path starts with ".." and is not ours;
    // the folder itself gives "." and is not ours either.
    const auto file = path->lexically_normal();
    const auto folder = mFolder.lexically_normal();
    const auto relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::filesystem::path StillBackground::freshName(std::string_view extension) {
    // The time and a counter: a name no earlier run or earlier picture of this run has used.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The counter separates two pictures written within the same millisecond. The extension is
    // expected with its dot.
    return mFolder / ("background-" + std::to_string(now) + "-" + std::to_string(++mWritten) + std::string(extension));
}

void StillBackground::keepPrevious() {
    // An existing record is never overwritten here, even one from an earlier run.
    if (savedBackground(mDefaults)) return;
    const auto current = mSetter->background();
    // A background that is one of our own pictures was left by a run that kept no record of the
    // user's: there is nothing to put back then.
    if (!current || isOurs(current->pictureURI)) return;
    mDefaults.set(kSavedKey, platform::PropertyList::Dictionary{{std::string(kLightKey), current->pictureURI},
                                                                {std::string(kDarkKey), current->pictureURIDark}});
}

bool StillBackground::show(const std::function<void(const std::filesystem::path&)>& write,
                           std::string_view extension) {
    // Must come before setBackground(): afterwards the setter would report our own picture instead
    // of the user's.
    keepPrevious();
    std::filesystem::path file;
    try {
        std::filesystem::create_directories(mFolder);
        file = freshName(extension);
        write(file);
    } catch (const std::exception& error) {
        log().error(std::string("the desktop background could not be written: ") + error.what());
        return false;
    }
    const auto uri = platform::GnomeDesktopPictures::fileURI(file);
    // Both keys get the same URI, so the light and dark settings show the same picture.
    if (!mSetter->setBackground({.pictureURI = uri, .pictureURIDark = uri})) {
        log().error("the desktop did not take the background " + file.string());
        std::error_code ignored;
        // The refused file is removed, but mShown and the file before it are left as they were.
        std::filesystem::remove(file, ignored);
        return false;
    }
    mShown = file;
    // Only now may the older files go; until the desktop has accepted the new URI, its setting may
    // still point to one of them.
    deleteOurFilesBut(file);
    return true;
}

bool StillBackground::showFile(const std::filesystem::path& picture) {
    // Compares paths, not contents: a file rewritten under the same path is not copied again.
    if (mShown && mShownSource == picture) return true;
    std::string extension = picture.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool shown = show([&](const std::filesystem::path& file) {
        platform::AtomicFile::write(file, platform::AtomicFile::read(picture));
    }, extension);
    // Set only on success, since after a failure the earlier picture and its source are still the
    // ones on show.
    if (shown) mShownSource = picture;
    return shown;
}

bool StillBackground::showPicture(const platform::Bitmap& picture) {
    const bool shown = show([&](const std::filesystem::path& file) {
        platform::writeImageFile(file, picture, platform::ImageFormat::png);
    }, ".png");
    // This picture has no source file. If the old source stayed, showFile() with that path would
    // return true while this picture is on show.
    if (shown) mShownSource.reset();
    return shown;
}

void StillBackground::restore() {
    const auto saved = savedBackground(mDefaults);
    // A record alone is enough to go on, which is how the background left by an earlier run is put
    // back.
    if (!saved && !mShown) return;
    const auto current = mSetter->background();
    // A background the user chose meanwhile stays; only ours is replaced.
    if (saved && current && isOurs(current->pictureURI)) mSetter->setBackground(*saved);
    // With the record gone, the next show() records the user's background anew.
    if (saved) mDefaults.removeObject(kSavedKey);
    mShown.reset();
    mShownSource.reset();
    deleteOurFilesBut(std::nullopt);
}

void StillBackground::deleteOurFilesBut(const std::optional<std::filesystem::path>& kept) const {
    // With an error code, a missing folder gives an empty loop instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder, error)) {
        // The paths match as written because freshName() and the iterator both build on mFolder.
        if (kept && entry.path() == *kept) continue;
        if (!entry.is_regular_file(error)) continue;
        std::filesystem::remove(entry.path(), error);
    }
}

} // namespace tessaly

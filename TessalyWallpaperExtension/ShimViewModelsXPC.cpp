/*
 * Puts the settings view models into a keyed archive as one property-list value. archive() starts
 * an archiver that calls back into encode(), which builds the tree and stores it under the
 * wrapper's key. Failures on the way are logged rather than thrown.
 */
#include "TessalyWallpaperExtension/ShimViewModelsXPC.hpp"

#include "Platform/Foundation/KeyedArchive.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"

namespace tessaly::extension {

void ShimViewModelsXPC::encode(platform::Coder& coder) const {
    auto archiver = dynamic_cast<platform::KeyedArchiver*>(&coder);
    if (!archiver) {
        wallpaperLog("  [ShimXPC] encode error: coder is not NSKeyedArchiver");
        return;
    }
    platform::PropertyList tree;
    try {
        // The qualified name is needed because the member encode hides the free functions. The
        // tree is built in full before anything is written, so a failure here leaves the key out
        // instead of half filled.
        tree = extension::encode(mValue);
    } catch (const std::exception& error) {
        wallpaperLog(std::string("  [ShimXPC] encode error: ") + error.what());
        return;
    }
    archiver->encode(key, tree);
}

std::optional<ShimViewModelsXPC> ShimViewModelsXPC::decode(const platform::KeyedUnarchiver&) {
    wallpaperLog("  [ShimXPC] decode error: the wrapper is never decoded");
    return std::nullopt;
}

// An encode failure does not reach the caller: the archive is still returned, without the view
// models in it.
platform::PropertyList ShimViewModelsXPC::archive() const {
    return platform::KeyedArchiver::archive(
        {std::string(className), "NSObject"},
        [this](platform::KeyedArchiver& coder) { encode(coder); });
}

} // namespace tessaly::extension

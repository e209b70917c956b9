// A gallery server's "catalog.json": decoded, then turned into the remote list. Whatever the text,
// every wallpaper kept has an id that is a plain file name, a local file inside the cache folder,
// and addresses that keep the remote-address rule.
#include "Platform/Foundation/RemoteAddressRule.hpp"
#include "TessalyApp/Wallpaper/RemoteAddress.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    WallpaperCatalog::File file;
    try {
        file = WallpaperCatalog::File::decode(text);
    } catch (const WallpaperCatalog::FormatError&) {
        return 0;
    }
    const std::filesystem::path cache = "/nonexistent/tessaly-fuzz/files";
    for (const auto* base : {"https://walls.example/gallery/", "http://127.0.0.1:8080/"}) {
        for (const auto& wallpaper : WallpaperCatalog::remoteList(file, base, cache)) {
            if (!RemoteAddress::isFileName(wallpaper.id)) __builtin_trap();
            if (wallpaper.source.url.path().parent_path() != cache) __builtin_trap();
            if (!wallpaper.remote || !platform::isPermittedRemoteAddress(wallpaper.remote->file())) __builtin_trap();
            if (wallpaper.remote->thumbnail() && !platform::isPermittedRemoteAddress(*wallpaper.remote->thumbnail()))
                __builtin_trap();
        }
    }
    if (file.baseURL) (void)RemoteAddress::base(*file.baseURL);
    return 0;
}

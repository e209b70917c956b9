/*
 * Turns catalogue text into wallpapers in two stages: decode() builds a File of plain entries or
 * throws, then remoteList() resolves each entry's address against the base, leaves out entries it
 * cannot use and works out the name of each local file. read() puts a size-limited file read in
 * front of decode() and turns a failure of either into no value. A malformed entry rejects the
 * whole catalogue, whereas an unusable address, id or extension costs just its own entry. The
 * light names used for decoding and the packed text of Wallpaper::Remote are defined here too.
 */
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Characters.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TessalyApp/Wallpaper/RemoteAddress.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalogText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

// Reading a "catalog.json" and the remote list made from it: the part of the catalogue that reads
// outside input, kept apart from the application's resources so it can be fuzzed on its own.
namespace tessaly {

using platform::JsonDecoder;

std::string_view rawValue(Wallpaper::Light light) {
    switch (light) {
    case Wallpaper::Light::night: return "night";
    case Wallpaper::Light::dusk: return "dusk";
    case Wallpaper::Light::goldenHour: return "goldenHour";
    case Wallpaper::Light::day: return "day";
    }
    // Reached only with a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new light is not handled.
    return "day";
}

// Searches kAllLights with rawValue(), so the names are spelled in one place. The comparison is
// exact: "goldenhour" gives no value.
std::optional<Wallpaper::Light> lightFromRawValue(std::string_view raw) {
    for (const auto light : kAllLights)
        if (rawValue(light) == raw) return light;
    return std::nullopt;
}

// The address, thumbnail and digest lie end to end in one string. With 20 bytes of address and 10
// of thumbnail, mFileEnd is 20, mThumbnailEnd is 30 and the digest runs from 30 to the end. The
// two flags tell an absent text from an empty one.
Wallpaper::Remote::Remote(std::string_view file, std::optional<std::string_view> thumbnail,
                          std::optional<std::int64_t> size, std::optional<std::string_view> sha256)
    : size(size), mHasThumbnail(thumbnail.has_value()), mHasSha256(sha256.has_value()) {
    mText.reserve(file.size() + (thumbnail ? thumbnail->size() : 0) + (sha256 ? sha256->size() : 0));
    mText += file;
    mFileEnd = std::uint32_t(mText.size());
    if (thumbnail) mText += *thumbnail;
    // Set even without a thumbnail: it then equals mFileEnd, and sha256() still finds where its
    // text starts.
    mThumbnailEnd = std::uint32_t(mText.size());
    if (sha256) mText += *sha256;
}

// The view points into mText, so it must not outlive this Remote or a change to it.
std::optional<std::string_view> Wallpaper::Remote::thumbnail() const {
    if (!mHasThumbnail) return std::nullopt;
    return std::string_view(mText).substr(mFileEnd, mThumbnailEnd - mFileEnd);
}

std::optional<std::string_view> Wallpaper::Remote::sha256() const {
    if (!mHasSha256) return std::nullopt;
    return std::string_view(mText).substr(mThumbnailEnd);
}

namespace WallpaperCatalog {

std::string lowercased(std::string text) { return platform::Characters::folded(text); }

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::string piece;
    for (const char c : text) {
        if (c == ' ') {
            // A moved-from string has an unspecified value, hence the clear() before the next
            // piece is collected.
            if (!piece.empty()) result.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    // The last piece has no space after it to close it: "a  b" yields "a" in the loop and "b"
    // here.
    if (!piece.empty()) result.push_back(std::move(piece));
    return result;
}

namespace {

WallpaperCollection decodeCollection(const JsonDecoder& decoder) {
    return {decoder.decode<std::string>("id"), decoder.decode<std::string>("title"),
            decoder.decode<std::string>("blurb")};
}

File::Entry decodeEntry(const JsonDecoder& decoder) {
    File::Entry entry;
    entry.id = decoder.decodeIfPresent<std::string>("id");
    entry.file = decoder.decode<std::string>("file");
    entry.title = decoder.decode<std::string>("title");
    entry.collection = decoder.decode<std::string>("collection");
    const auto light = decoder.field("light");
    const auto raw = light.value<std::string>();
    const auto parsed = lightFromRawValue(raw);
    // The dereference below relies on fail() not returning.
    if (!parsed) light.fail(platform::DecodingError::Case::dataCorrupted, "unknown light \"" + raw + "\"");
    entry.light = *parsed;
    entry.presets = decoder.decodeIfPresent<std::vector<std::string>>("presets");
    entry.thumb = decoder.decodeIfPresent<std::string>("thumb");
    entry.size = decoder.decodeIfPresent<std::int64_t>("size");
    entry.sha256 = decoder.decodeIfPresent<std::string>("sha256");
    return entry;
}

// A catalogue address made absolute; plain http only under a plain http (loopback) base, so an
// https catalogue never sends the gallery to a service on this machine.
std::optional<std::string> secureAddress(std::string_view reference, const std::string& base) {
    auto address = RemoteAddress::resolve(reference, base);
    // Five characters are enough to tell the schemes apart, since "https" has an "s" where "http:"
    // has its colon. A shorter text just gives a shorter substr().
    if (address && lowercased(address->substr(0, 5)) == "http:" && lowercased(base.substr(0, 5)) != "http:")
        return std::nullopt;
    return address;
}

} // namespace

std::vector<std::string> File::Entry::presetIDs() const {
    std::vector<std::string> ids;
    if (!presets) return ids;
    // One element may hold several ids: ["rain snow", "fog"] gives rain, snow, fog.
    for (const auto& text : *presets)
        for (auto& word : words(text)) ids.push_back(std::move(word));
    return ids;
}

std::string File::Entry::resolvedID() const {
    if (id) return *id;
    // Only the last extension goes: "sets/lake.v2.jpg" gives "lake.v2".
    return std::filesystem::path(file).stem().string();
}

File File::decode(std::string_view json) {
    try {
        const auto document = platform::Json::parse(json);
        const JsonDecoder root(document);
        File file;
        file.baseURL = root.decodeIfPresent<std::string>("baseURL");
        for (const auto& item : root.field("collections").items()) file.collections.push_back(decodeCollection(item));
        for (const auto& item : root.field("wallpapers").items()) file.wallpapers.push_back(decodeEntry(item));
        return file;
    } catch (const platform::DecodingError& error) {
        throw FormatError(std::string("catalog.json: ") + error.what());
    }
}

std::optional<File> File::read(const std::filesystem::path& path, std::int64_t limit) {
    try {
        // A negative limit becomes 0 before the cast; converted as it is, -1 would turn into the
        // largest unsigned value and lift the limit.
        return decode(platform::AtomicFile::read(path, static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0))));
    } catch (const platform::FileError&) {
        return std::nullopt;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

std::vector<Wallpaper> remoteList(const File& file, const std::string& base, const std::filesystem::path& cache) {
    std::vector<Wallpaper> result;
    for (const auto& entry : file.wallpapers) {
        const auto address = secureAddress(entry.file, base);
        const auto id = entry.resolvedID();
        // Checked before the id is joined to the cache folder below, as an id containing "/" could
        // lead out of it.
        if (!address || !RemoteAddress::isFileName(id)) continue;
        // Taken from the resolved address and lower-cased, both for the lookups below and for the
        // local name: id "lake" with an address ending in "Photo.JPG" is kept as "lake.jpg".
        const auto extension = lowercased(RemoteAddress::extension(*address));
        if (!WallpaperSource::imageExtensions().contains(extension) &&
            !WallpaperSource::videoExtensions().contains(extension))
            continue;
        const auto source = WallpaperSource::classify(cache / (id + "." + extension));
        if (!source) continue;
        std::optional<std::string> thumbnail;
        // A refused thumbnail address leaves the wallpaper listed without a thumbnail instead of
        // dropping it.
        if (entry.thumb) thumbnail = secureAddress(*entry.thumb, base);
        result.push_back({.id = id, .title = entry.title, .collection = entry.collection, .light = entry.light,
                          .presets = entry.presetIDs(), .source = *source,
                          .remote = Wallpaper::Remote{*address, thumbnail, entry.size, entry.sha256}});
    }
    return result;
}

} // namespace WallpaperCatalog
} // namespace tessaly

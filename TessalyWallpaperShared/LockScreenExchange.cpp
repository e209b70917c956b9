/*
 * Turns the two records into JSON text and back, keeps them as files in the exchange folder, and
 * resolves the names they hold into paths. A read passes the file's bytes to the matching decoder,
 * and file and decoding errors both end as an empty optional, so callers need not handle either.
 * Writing a status goes the other way: encode, replace the file, then post the notification. Names
 * become paths through fileURL, which applies isSafeName, while an absolute assets path gets its
 * own containment check in assetsURL.
 */
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <cctype>

namespace tessaly::LockScreenExchange {

using platform::DecodingError;
using platform::JsonDecoder;

namespace {

// The keys must match those in decodeScene, which requires each of them; a member added here only
// or there only breaks the exchange between the two programs.
nlohmann::json sceneJson(const Scene& scene) {
    return {{"id", scene.id},
            {"options", scene.options},
            {"assets", scene.assets},
            {"pictures", scene.pictures},
            {"mode", scene.mode},
            {"pauseOnBattery", scene.pauseOnBattery},
            {"pauseInLowPowerMode", scene.pauseInLowPowerMode}};
}

// A missing or mistyped member throws DecodingError, which decodeCurrent catches, so one bad scene
// member costs the whole record and not just the scene.
Scene decodeScene(const JsonDecoder& decoder) {
    return {.id = decoder.decode<std::string>("id"),
            .options = decoder.decode<std::map<std::string, std::string>>("options"),
            .assets = decoder.decode<std::string>("assets"),
            .pictures = decoder.decode<std::map<std::string, std::string>>("pictures"),
            .mode = decoder.decode<std::string>("mode"),
            .pauseOnBattery = decoder.decode<bool>("pauseOnBattery"),
            .pauseInLowPowerMode = decoder.decode<bool>("pauseInLowPowerMode")};
}

// Reads and decodes one record file; a missing file and a damaged one look the same.
template <class Record, class Decode>
std::optional<Record> readRecord(const std::filesystem::path& file, Decode decode) {
    // Only file errors are caught here, because the decoders already turn bad content into no
    // value.
    try {
        return decode(platform::AtomicFile::read(file));
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

void post(platform::DistributedNotificationCenter& notifications, std::string_view name) {
    try {
        notifications.post(name);
    } catch (const platform::DistributedNotificationError&) {
        // Nobody can be told; readers pick the file up at their next read.
    }
}

bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dashes follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23, which leaves 12
        // characters up to the full 36.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-'
                 : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

std::string encode(const Current& record) {
    // Only the revision is unconditional. The tests below ask whether a value is present, not
    // whether it is empty, so an empty title or an empty display map is still written.
    nlohmann::json object = {{"revision", record.revision}};
    if (record.picture) object["picture"] = *record.picture;
    if (record.title) object["title"] = *record.title;
    if (record.scene) object["scene"] = sceneJson(*record.scene);
    if (record.displays) object["displays"] = *record.displays;
    return platform::Json::encode(object);
}

std::string encode(const Status& status) {
    return platform::Json::encode({{"revision", status.revision},
                                   {"pid", status.pid},
                                   {"acquired", status.acquired},
                                   {"problem", status.problem}});
}

std::optional<Current> decodeCurrent(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        const auto document = platform::Json::parse(text);
        const JsonDecoder root(document);
        Current record{.revision = root.decode<std::int64_t>("revision"),
                       .picture = root.decodeIfPresent<std::string>("picture"),
                       .title = root.decodeIfPresent<std::string>("title")};
        // decodeScene is strict, so it runs only when there is a scene to decode; without this
        // test a record with just a picture would be refused.
        if (root.contains("scene")) record.scene = decodeScene(root.field("scene"));
        record.displays = root.decodeIfPresent<std::map<std::string, std::string>>("displays");
        return record;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<Status> decodeStatus(std::string_view text) {
    try {
        const auto document = platform::Json::parse(text);
        const JsonDecoder root(document);
        return Status{.revision = root.decode<std::int64_t>("revision"),
                      .pid = root.decode<std::int32_t>("pid"),
                      .acquired = root.decode<double>("acquired"),
                      .problem = root.decode<std::string>("problem")};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::filesystem::path folder() {
    return platform::Paths::applicationSupport() / relativePath;
}

std::filesystem::path oldFolder() {
    try {
        return platform::Paths::realHome() / "Library/Application Support/tessaly/Lock Screen Exchange";
    } catch (const std::exception&) {
        // migrate takes an empty path as nothing to copy, so an unknown home needs no handling by
        // the caller.
        return {};
    }
}

bool migrate(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The existence of `to` marks the migration as done. Even an empty `from` produces an empty
    // `to`, which stops later calls here although this one returned false.
    if (from.empty() || fs::exists(to, error) || !fs::is_directory(from, error)) return false;
    // The staging folder is a hidden sibling of `to`, for example ".Lock Screen
    // Exchange.migrating", so the final rename stays within one parent folder.
    const auto staging = to.parent_path() / ("." + to.filename().string() + ".migrating");
    // Clears what an interrupted earlier run may have left, so stale files do not end up in the
    // new folder.
    fs::remove_all(staging, error);
    fs::create_directories(staging, error);
    if (error) return false;
    bool copied = false;
    // The link test is needed beside is_regular_file, which follows links and would accept one
    // that leads to a plain file. Subfolders are skipped too.
    for (const auto& entry : fs::directory_iterator(from, error)) {
        // Plain files only: a link could point anywhere.
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        if (fs::copy_file(entry.path(), staging / entry.path().filename(), error)) copied = true;
    }
    // Readers see either no folder or the finished one. If `to` has meanwhile appeared with files
    // in it, the rename fails, that folder stays and the staging copy is dropped.
    fs::rename(staging, to, error);
    if (error) {
        fs::remove_all(staging, error);
        return false;
    }
    return copied;
}

std::optional<Current> read(const std::filesystem::path& folder) {
    return readRecord<Current>(folder / currentFile, decodeCurrent);
}

std::optional<Status> readStatus(const std::filesystem::path& folder) {
    return readRecord<Status>(folder / statusFile, decodeStatus);
}

void write(const Status& status, const std::filesystem::path& folder,
           platform::DistributedNotificationCenter& notifications) {
    std::string bytes;
    // Encoding comes before the file is touched, so a failure here leaves the previous report in
    // place.
    try {
        bytes = encode(status);
    } catch (const platform::JsonEncodingError&) {
        return; // nothing to write, nothing to announce
    }
    try {
        platform::AtomicFile::write(folder / statusFile, bytes);
    } catch (const platform::FileError&) {
        // The application then reads the previous report, or none.
    }
    // Posted after the write, because receivers respond by reading the file and would otherwise
    // find the old report.
    post(notifications, statusNotification);
}

void postChanged(platform::DistributedNotificationCenter& notifications) {
    post(notifications, changedNotification);
}

std::optional<std::string> displayKey(const platform::WindowServer& server, std::uint32_t display) {
    for (const auto& screen : server.screens()) {
        if (screen.displayID != display) continue;
        // The first screen with this ID decides; a malformed UUID gives no key, and pictureName
        // then falls back to the record's shared picture.
        if (isUuid(screen.uuid)) return screen.uuid;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> pictureName(const std::optional<Current>& record,
                                       const std::optional<std::string>& display) {
    if (!record) return std::nullopt;
    // With picture "a.png" and displays {K: "b.png"}, key K gives "b.png" and another key, or
    // none, gives "a.png". The name is returned unchecked and still has to pass through fileURL.
    if (display && record->displays) {
        if (auto own = record->displays->find(*display); own != record->displays->end())
            return own->second;
    }
    return record->picture;
}

// The test for emptiness must stay first, since front() on an empty view is undefined.
bool isSafeName(std::string_view name) {
    // A NUL would cut the name short where the system reads it.
    return !name.empty() && name.find('/') == std::string_view::npos && name.front() != '.' &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> fileURL(const std::optional<std::string>& name,
                                             const std::filesystem::path& folder) {
    if (!name || !isSafeName(*name)) return std::nullopt;
    return folder / *name;
}

std::optional<std::filesystem::path> pictureURL(const std::optional<Current>& record,
                                                const std::filesystem::path& folder) {
    if (!record) return std::nullopt;
    return fileURL(record->picture, folder);
}

std::optional<std::filesystem::path> assetsURL(const Scene& scene,
                                               const std::filesystem::path& folder,
                                               const std::filesystem::path& resources) {
    // An empty assets name also goes to fileURL, which refuses it, so front() is only reached with
    // text present.
    if (scene.assets.empty() || scene.assets.front() != '/') return fileURL(scene.assets, folder);
    if (scene.assets.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    // Resolves links as well as dots, and accepts a path whose last parts do not exist. Both sides
    // are resolved the same way, or a link in either would spoil the comparison.
    const auto path = std::filesystem::weakly_canonical(scene.assets, error);
    if (error) return std::nullopt;
    const auto root = std::filesystem::weakly_canonical(resources, error);
    if (error || root.empty()) return std::nullopt;
    // Compares whole path components, not characters: with root "/r", "/r/s/a" gives "s/a" and is
    // accepted, while "/r2/a" gives "../r2/a" and is refused. The root itself gives "." and is
    // accepted.
    const auto relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return path;
}

} // namespace tessaly::LockScreenExchange

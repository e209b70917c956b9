#pragma once

#include "Platform/Web/WebSchemeHandler.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessaly {

// Serves one scene folder to its web view through the private "tessaly-scene" scheme. Every
// request is answered at once: the file's bytes, or a "file does not exist" error for anything
// missing, unreadable or outside the folder. One per web view; main thread only.
class SceneFiles final : public platform::WebSchemeHandler {
public:
    static constexpr std::string_view scheme = "tessaly-scene";
    static constexpr std::string_view entry = "tessaly-scene://scene/index.html";
    static constexpr std::string_view contentPolicy =
        "default-src tessaly-scene: 'unsafe-inline' 'unsafe-eval' data: blob:";

    explicit SceneFiles(const std::filesystem::path& folder);

    // The scene folder, absolute, without dot segments or a trailing separator.
    const std::filesystem::path& folder() const { return mFolder; }

    // The file a request URL names inside `folder`: the URL's decoded path (the host plays no
    // part; an empty path or "/" means "index.html") appended to the folder, without dot
    // segments. No value when that leaves the folder or names the folder itself, also when a
    // symbolic link on the way leads out of it, and for a path that cannot be decoded.
    [[nodiscard]] static std::optional<std::filesystem::path>
    file(std::string_view requestURL, const std::filesystem::path& folder);

    // The Content-Type for a file extension (without its dot), compared case-insensitively;
    // "application/octet-stream" for anything unknown or empty.
    static std::string_view contentType(std::string_view extension);

    void startTask(platform::WebSchemeTask& task) override;

private:
    std::filesystem::path mFolder;
};

} // namespace tessaly

#pragma once

// Points SceneAssets at the scene files the build's generators made, for the length of a test.

#include "TessalyEngine/Scenes/SceneAssets.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly::testing {

struct SceneResourceFiles {
    SceneResourceFiles() {
        SceneAssets::setResolve([](const std::string& scene, const std::string& file)
                                    -> std::optional<std::filesystem::path> {
            auto path = std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / scene / file;
            if (std::filesystem::exists(path)) return path;
            return std::nullopt;
        });
    }
    ~SceneResourceFiles() { SceneAssets::setResolve(nullptr); }
    SceneResourceFiles(const SceneResourceFiles&) = delete;
    SceneResourceFiles& operator=(const SceneResourceFiles&) = delete;
};

} // namespace tessaly::testing

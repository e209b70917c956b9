#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// A desktop for tests: screens by key with their pictures and options, a log of every set() call,
// and screens that refuse pictures.
class RecordingDesktopPictures final : public DesktopPictures {
public:
    struct Screen {
        std::optional<std::filesystem::path> picture;
        DesktopPictureOptions options;
        bool refuses = false;
    };
    struct Change {
        std::string screenKey;
        std::filesystem::path picture;
        DesktopPictureOptions options;
        bool operator==(const Change&) const = default;
    };

    // Connected screens in order; a key listed here and in `screens` is connected.
    std::vector<std::string> connected;
    std::map<std::string, Screen, std::less<>> screens;
    std::vector<Change> changes;

    void connect(const std::string& key,
                 std::optional<std::filesystem::path> picture = std::nullopt,
                 DesktopPictureOptions options = {});
    void disconnect(const std::string& key);

    std::vector<std::string> screenKeys() const override { return connected; }
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    void handBack() override { ++handBacks; }
    // How often what the saved pictures cannot say was handed back.
    int handBacks = 0;

private:
    const Screen* connectedScreen(const std::string& key) const;
};

} // namespace tessaly::platform

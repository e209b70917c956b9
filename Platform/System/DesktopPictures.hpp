#pragma once

#include "Platform/Foundation/PropertyList.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {

class WindowServer;

// How a desktop picture is shown ("scaling", "allowClipping", "fillColor", and whatever else the
// desktop keeps), as property-list values.
using DesktopPictureOptions = PropertyList::Dictionary;

// The desktop refused a picture.
struct DesktopPictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and sets each screen's desktop picture. A screen is named by its key (its display's
// UUID); screens without one are not seen. Main thread only.
class DesktopPictures {
public:
    virtual ~DesktopPictures() = default;
    // The keys of the connected screens, in the system's screen order.
    virtual std::vector<std::string> screenKeys() const = 0;
    // No value for an unknown key or a screen without a picture.
    virtual std::optional<std::filesystem::path> picture(const std::string& screenKey) const = 0;
    // Empty for an unknown key.
    virtual DesktopPictureOptions options(const std::string& screenKey) const = 0;
    // Does nothing for an unknown key; throws DesktopPictureError when the desktop refuses.
    virtual void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                     const std::string& screenKey) = 0;
};

// The window server's desktop pictures. It keeps no display options of its own, so the options
// last set for a screen are remembered here for the length of the process.
class WindowServerDesktopPictures final : public DesktopPictures {
public:
    explicit WindowServerDesktopPictures(std::shared_ptr<WindowServer> server);
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;

private:
    std::shared_ptr<WindowServer> mServer;
    std::map<std::string, DesktopPictureOptions, std::less<>> mOptions;
};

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

    void connect(const std::string& key, std::optional<std::filesystem::path> picture = std::nullopt,
                 DesktopPictureOptions options = {});
    void disconnect(const std::string& key);

    std::vector<std::string> screenKeys() const override { return connected; }
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;

private:
    const Screen* connectedScreen(const std::string& key) const;
};

} // namespace tessaly::platform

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

// GNOME's desktop background, through its settings tool: one picture for every screen
// ("org.gnome.desktop.background" picture-uri and picture-uri-dark), shown as its
// picture-options says. Screens are the window server's. Options are kept under "gnomeOptions"
// (the picture-options value); a picture set with scaling 3 and clipping allowed is zoomed.
class GnomeDesktopPictures final : public DesktopPictures {
public:
    static constexpr std::string_view optionsKey = "gnomeOptions";

    GnomeDesktopPictures(std::shared_ptr<WindowServer> server, std::filesystem::path tool = "/usr/bin/gsettings");
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;

    // A GVariant string literal of the text, and the text of one ('…' with \ escapes).
    static std::string quoted(std::string_view text);
    static std::optional<std::string> unquoted(std::string_view literal);
    // A file URI of a path, and the path of a file URI.
    static std::string fileURI(const std::filesystem::path& path);
    static std::optional<std::filesystem::path> pathOfFileURI(std::string_view uri);

private:
    bool isScreen(const std::string& screenKey) const;
    std::optional<std::string> get(std::string_view key) const;
    bool put(std::string_view key, std::string_view value) const;

    std::shared_ptr<WindowServer> mServer;
    std::filesystem::path mTool;
};

// The real desktop's pictures: GNOME's background where the desktop is GNOME and its settings
// tool is present, else the window server's.
std::shared_ptr<DesktopPictures> makeSystemDesktopPictures(std::shared_ptr<WindowServer> server);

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

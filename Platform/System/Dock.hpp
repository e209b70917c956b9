#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessaly::platform {

// What a machine description says about the dock and accessibility. Linux desktops have no dock
// of this kind, so by default there is none; the process counts as trusted for accessibility,
// since Linux asks no such permission.
struct DockFixture {
    bool accessibilityTrusted = true;
    // The dock's frame as accessibility reports it: global points, origin at the top-left corner
    // of the first screen, y growing downwards. No value: no dock is running.
    std::optional<Rect> frame;
    // The dock's own preferences, a property list (binary or XML).
    std::optional<std::filesystem::path> defaultsFile;

    bool operator==(const DockFixture&) const = default;

    // Reads a JSON description:
    //   {"accessibilityTrusted": false, "frame": [x, y, width, height],
    //    "defaults": "dock.plist"}
    // Every key may be left out. A relative "defaults" path is taken from the file's folder.
    // Throws FileError when the file cannot be read and DecodingError when it has another shape.
    [[nodiscard]] static DockFixture load(const std::filesystem::path& file);
};

// The dock and this process's accessibility trust, as a fixture describes them. Main thread only.
class Dock {
public:
    // The dock's preferences suite.
    static constexpr std::string_view kDefaultsSuiteName = "com.apple.dock";

    Dock() = default;
    explicit Dock(DockFixture fixture) : mFixture(std::move(fixture)) {}

    // Whether this process is trusted for accessibility. With `prompt`, an untrusted process asks
    // the user for access (counted here; nothing is shown on Linux) and stays untrusted until
    // access is granted.
    bool requestAccessibilityAccess(bool prompt);
    bool isAccessibilityTrusted() const { return mFixture.accessibilityTrusted; }
    void setAccessibilityTrusted(bool trusted) { mFixture.accessibilityTrusted = trusted; }
    int accessibilityPromptCount() const { return mPromptCount; }

    bool isRunning() const { return mFixture.frame.has_value(); }
    // The dock's frame read through accessibility: no value when this process is not trusted or
    // no dock runs.
    std::optional<Rect> accessibilityFrame() const;
    // The dock's preferences as a read-only suite; no value when there are none or they cannot
    // be read.
    std::optional<UserDefaults> defaults() const;

private:
    DockFixture mFixture;
    int mPromptCount = 0;
};

} // namespace tessaly::platform

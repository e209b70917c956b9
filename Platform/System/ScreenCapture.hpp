#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/RunningApplication.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

class ScreenCaptureStream;
class WindowServer;
struct ScreenCaptureConfiguration;
struct ScreenCaptureError;
struct ScreenCaptureFilter;

// A display that can be captured.
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    // Size in points.
    int width = 0;
    int height = 0;
    // Global top-left points.
    Rect frame;
    bool operator==(const ShareableDisplay&) const = default;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<RunningApplication> applications;
};

// Screen capture on the window server's composite: the permission to record the screen, the
// displays and applications that can be captured, and streams.
//
// On this system the capture system is the window server's own compositor, so permission is a
// setting (granted unless set otherwise), and tests can delay or fail starts. Made with
// std::make_shared; streams keep it alive. The window server must outlive it. Main thread only.
class ScreenCapture : public std::enable_shared_from_this<ScreenCapture> {
public:
    explicit ScreenCapture(WindowServer& windowServer);

    WindowServer& windowServer() const { return mWindowServer; }

    // Whether this process may record the screen; asks nobody.
    bool hasPermission() const { return mPermission; }
    // Asks the user for the permission when it is missing (counted here) and answers whether it
    // is granted now: it is when already granted or when the user grants requests.
    bool requestPermission();
    void setPermission(bool granted) { mPermission = granted; }
    void setGrantsPermissionOnRequest(bool grants) { mGrantsOnRequest = grants; }
    int permissionRequestCount() const { return mPermissionRequests; }

    // The displays that are online and the running applications, handed to `completion` on the
    // main loop (never inside this call). Without the permission, or when listing is set to
    // fail, the completion gets the error instead.
    using ContentCompletion =
        std::function<void(std::optional<ShareableContent>, std::optional<ScreenCaptureError>)>;
    void shareableContent(ContentCompletion completion);
    void setContentFailure(std::optional<std::string> message) { mContentFailure = std::move(message); }

    [[nodiscard]] std::shared_ptr<ScreenCaptureStream> makeStream(
        ScreenCaptureFilter filter, ScreenCaptureConfiguration configuration);

    // Seconds on the main loop's clock between startCapture() and its completion (0: the next
    // turn of the loop).
    double startDelay() const { return mStartDelay; }
    void setStartDelay(double seconds) { mStartDelay = seconds; }
    // When set, every start fails with this message.
    const std::optional<std::string>& startFailure() const { return mStartFailure; }
    void setStartFailure(std::optional<std::string> message) { mStartFailure = std::move(message); }

    // The shareable display with that id, read now.
    std::optional<ShareableDisplay> display(std::uint32_t displayID) const;

private:
    std::vector<ShareableDisplay> displays() const;

    WindowServer& mWindowServer;
    bool mPermission = true;
    bool mGrantsOnRequest = false;
    int mPermissionRequests = 0;
    double mStartDelay = 0;
    std::optional<std::string> mStartFailure;
    std::optional<std::string> mContentFailure;
};

} // namespace tessaly::platform

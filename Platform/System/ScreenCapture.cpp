/*
 * Tells what can be captured, going by the window server's screens and a permission flag that
 * requestPermission may raise. displays builds its list afresh for display and shareableContent,
 * and makeStream passes this object on to each new stream. The object must be owned by a
 * shared_ptr, since makeStream and shareableContent obtain their pointers to it from that
 * ownership.
 */
#include "Platform/System/ScreenCapture.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/ScreenCaptureStream.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <cmath>

namespace tessaly::platform {

ScreenCapture::ScreenCapture(WindowServer& windowServer) : mWindowServer(windowServer) {}

bool ScreenCapture::requestPermission() {
    if (mPermission) return true;
    // Only requests made while permission is lacking are counted; one that is not granted leaves
    // the flag down, so the next counts too.
    ++mPermissionRequests;
    if (mGrantsOnRequest) mPermission = true;
    return mPermission;
}

std::vector<ShareableDisplay> ScreenCapture::displays() const {
    std::vector<ShareableDisplay> displays;
    for (const auto& screen : mWindowServer.screens()) {
        if (!screen.isOnline || !screen.displayID) continue;
        const auto bounds = mWindowServer.displayBounds(*screen.displayID);
        // Sizes round to the nearest whole number, 1919.6 to 1920. The frame takes the server's
        // bounds, or the screen's own where there are none.
        displays.push_back({.displayID = *screen.displayID,
                            .width = static_cast<int>(std::lround(screen.frame.width)),
                            .height = static_cast<int>(std::lround(screen.frame.height)),
                            .frame = bounds.value_or(screen.frame)});
    }
    return displays;
}

std::optional<ShareableDisplay> ScreenCapture::display(std::uint32_t displayID) const {
    for (const auto& display : displays())
        if (display.displayID == displayID) return display;
    return std::nullopt;
}

void ScreenCapture::shareableContent(ContentCompletion completion) {
    // The checks wait until the loop runs the task, so they see the permission of that moment. The
    // weak pointer keeps a pending task from extending this object's life; if the object is gone
    // by then, completion is not called.
    mWindowServer.mainLoop().async(
        [weak = weak_from_this(), completion = std::move(completion)] {
            const auto self = weak.lock();
            if (!self) return;
            // Lacking permission hides a content failure. Completion gets either content or an
            // error, not both.
            if (!self->mPermission)
                return completion(std::nullopt,
                                  ScreenCaptureError(ScreenCaptureError::Case::noPermission,
                                                     "screen recording is not allowed"));
            if (self->mContentFailure)
                return completion(std::nullopt,
                                  ScreenCaptureError(ScreenCaptureError::Case::contentUnavailable,
                                                     *self->mContentFailure));
            completion(ShareableContent{self->displays(),
                                        self->mWindowServer.runningApplications()},
                       std::nullopt);
        });
}

std::shared_ptr<ScreenCaptureStream> ScreenCapture::makeStream(
    ScreenCaptureFilter filter, ScreenCaptureConfiguration configuration) {
    return std::make_shared<ScreenCaptureStream>(shared_from_this(), std::move(filter),
                                                 std::move(configuration));
}

} // namespace tessaly::platform

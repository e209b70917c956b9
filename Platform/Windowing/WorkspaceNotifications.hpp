#pragma once

#include <string_view>

namespace tessaly::platform {

// Names of the notifications the window server posts. The workspace ones go to its workspace
// notification centre; screen-parameter changes go to the application's centre. Workspace
// notifications about an application carry its "processIdentifier" (integer),
// "bundleIdentifier" and "localizedName" (texts) in the user info.
namespace WorkspaceNotifications {

inline constexpr std::string_view kScreensDidSleep = "NSWorkspaceScreensDidSleepNotification";
inline constexpr std::string_view kScreensDidWake = "NSWorkspaceScreensDidWakeNotification";
inline constexpr std::string_view kWillSleep = "NSWorkspaceWillSleepNotification";
inline constexpr std::string_view kDidWake = "NSWorkspaceDidWakeNotification";
inline constexpr std::string_view kSessionDidBecomeActive =
    "NSWorkspaceSessionDidBecomeActiveNotification";
inline constexpr std::string_view kSessionDidResignActive =
    "NSWorkspaceSessionDidResignActiveNotification";
inline constexpr std::string_view kDidActivateApplication =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr std::string_view kDidDeactivateApplication =
    "NSWorkspaceDidDeactivateApplicationNotification";
inline constexpr std::string_view kDidHideApplication = "NSWorkspaceDidHideApplicationNotification";
inline constexpr std::string_view kDidUnhideApplication =
    "NSWorkspaceDidUnhideApplicationNotification";
inline constexpr std::string_view kDidLaunchApplication =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr std::string_view kDidTerminateApplication =
    "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr std::string_view kActiveSpaceDidChange =
    "NSWorkspaceActiveSpaceDidChangeNotification";
inline constexpr std::string_view kAccessibilityDisplayOptionsDidChange =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

// Posted on the application's centre whenever screens are added, removed or changed.
inline constexpr std::string_view kApplicationDidChangeScreenParameters =
    "NSApplicationDidChangeScreenParametersNotification";

// Posted on the application's centre when the connection to the desktop's window server breaks
// (the X server went away): nothing shows any more, and the application should quit.
inline constexpr std::string_view kWindowServerDidDisconnect = "TessalyWindowServerDidDisconnectNotification";
// Posted on the application's centre when what the desktop can show changes (a compositing
// manager starts or stops: see WindowServer::blendsTransparentWindows).
inline constexpr std::string_view kDesktopAbilitiesDidChange = "TessalyDesktopAbilitiesDidChangeNotification";
// Posted on the application's centre when the bare desktop's picture changes while no
// compositing manager runs (see WindowServer::desktopBackground): a new root picture, or a new
// picture of one of this application's own windows in the desktop's band, said at most a few
// times a second however often that window draws. Also when a root picture read on a thread has
// come (see X11WindowServer::desktopImageURL).
inline constexpr std::string_view kDesktopPictureDidChange = "TessalyDesktopPictureDidChangeNotification";
// Posted on the application's centre when the desktop's settings manager changes a setting or
// another manager takes over (X11's XSETTINGS): what is read from the desktop's settings (the
// window buttons' layout, say) is read again.
inline constexpr std::string_view kDesktopSettingsDidChange = "TessalyDesktopSettingsDidChangeNotification";

} // namespace WorkspaceNotifications

} // namespace tessaly::platform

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
// Posted on the application's centre when the desktop's own picture changed, once the new one can
// be read (desktopImageURL names its file and desktopBackground shows it): the user picked another
// in the desktop's settings, or a picture setter put a new pixmap on the X11 root. Every view that
// shows the desktop's picture reads it again. Posted by the window server (the root pixmap) and by
// the system's desktop pictures (makeSystemDesktopPictures, for desktops that keep their picture
// in their settings); also named platform::kDesktopPicturesDidChange (DesktopPictures.hpp).
inline constexpr std::string_view kDesktopPicturesDidChange = "TessalyDesktopPicturesDidChangeNotification";
// Posted on the application's centre when what desktopBackground shows changed because one of
// this application's own windows in the desktop's band drew a new picture while no compositing
// manager runs: at most a few times a second however often that window draws. Only what draws
// over the bare desktop (the weather's panels behind the windows) follows it; the desktop's own
// picture did not change.
inline constexpr std::string_view kDesktopBackgroundDidChange = "TessalyDesktopBackgroundDidChangeNotification";
// Posted on the application's centre when the desktop's settings manager changes a setting or
// another manager takes over (X11's XSETTINGS): what is read from the desktop's settings (the
// window buttons' layout, say) is read again.
inline constexpr std::string_view kDesktopSettingsDidChange = "TessalyDesktopSettingsDidChangeNotification";

} // namespace WorkspaceNotifications

} // namespace tessaly::platform

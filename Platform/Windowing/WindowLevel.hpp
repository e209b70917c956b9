#pragma once

#include <cstdint>
#include <limits>

namespace tessaly::platform {

// Window levels: windows of a higher level always stand in front of windows of a lower one.
// The window list reports a window's level as its layer, so desktop elements have negative
// layers and ordinary application windows layer 0.
namespace WindowLevel {

inline constexpr std::int32_t kBase = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMinimum = kBase + 1;
inline constexpr std::int32_t kDesktop = kMinimum + 20;
inline constexpr std::int32_t kDesktopIcon = kDesktop + 20;
inline constexpr std::int32_t kNormal = 0;
inline constexpr std::int32_t kFloating = 3;
inline constexpr std::int32_t kTornOffMenu = 3;
inline constexpr std::int32_t kModalPanel = 8;
inline constexpr std::int32_t kDock = 20;
inline constexpr std::int32_t kMainMenu = 24;
inline constexpr std::int32_t kStatus = 25;
inline constexpr std::int32_t kPopUpMenu = 101;
inline constexpr std::int32_t kScreenSaver = 1000;
inline constexpr std::int32_t kMaximum = std::numeric_limits<std::int32_t>::max() - 16;
// The level of the window that covers every screen while the session is locked; windows that
// must show over the lock screen stand above it.
inline constexpr std::int32_t kShielding = kMaximum - 3;

} // namespace WindowLevel

// How a window takes part in spaces and window cycling; the bits combine.
namespace CollectionBehavior {

inline constexpr std::uint32_t kDefault = 0;
inline constexpr std::uint32_t kCanJoinAllSpaces = 1u << 0;
inline constexpr std::uint32_t kMoveToActiveSpace = 1u << 1;
inline constexpr std::uint32_t kManaged = 1u << 2;
inline constexpr std::uint32_t kTransient = 1u << 3;
inline constexpr std::uint32_t kStationary = 1u << 4;
inline constexpr std::uint32_t kParticipatesInCycle = 1u << 5;
inline constexpr std::uint32_t kIgnoresCycle = 1u << 6;
inline constexpr std::uint32_t kFullScreenPrimary = 1u << 7;
inline constexpr std::uint32_t kFullScreenAuxiliary = 1u << 8;

} // namespace CollectionBehavior

// The frame and behaviour a window is made with; the bits combine.
namespace WindowStyle {

inline constexpr std::uint32_t kBorderless = 0;
inline constexpr std::uint32_t kTitled = 1u << 0;
inline constexpr std::uint32_t kClosable = 1u << 1;
inline constexpr std::uint32_t kMiniaturizable = 1u << 2;
inline constexpr std::uint32_t kResizable = 1u << 3;
inline constexpr std::uint32_t kUtilityWindow = 1u << 4;
inline constexpr std::uint32_t kNonactivatingPanel = 1u << 7;
inline constexpr std::uint32_t kFullSizeContentView = 1u << 15;

} // namespace WindowStyle

} // namespace tessaly::platform

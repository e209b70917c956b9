/*
 * Declares system types by name, so a header that only points or refers to them need not include
 * their definitions. Code that creates one of the classes or structs, reads its members or derives
 * from it still needs the full header.
 */
#pragma once

namespace tessaly::platform {

class Accelerometer;
class AutostartLoginItem;
class DesktopBackgroundSetter;
class DesktopPictures;
class Dock;
class GnomeDesktopPictures;
class GSettingsDesktopBackground;
class HapticFeedbackPerformer;
class IioAccelerometer;
class LinuxSystemConditions;
class MprisClient;
class RecordingDesktopPictures;
class RecordingUrlOpener;
class ScreenCapture;
class ScreenCaptureStream;
class ScriptedAccelerometer;
class Session;
class SystemBeep;
class SystemConditions;
class UrlOpener;
class VirtualSession;
class VirtualSystemConditions;
class WindowServerDesktopPictures;
class XdgUrlOpener;
struct Acceleration;
struct CapturedFrame;
struct DesktopBackground;
struct DesktopPictureError;
struct DockFixture;
struct HapticFeedback;
struct ProcessResourceUsage;
struct ScreenCaptureConfiguration;
struct ScreenCaptureError;
struct ScreenCaptureFilter;
struct ShareableContent;
struct ShareableDisplay;
struct SystemWallpaperHost;
// Without a stated underlying type these are int, so values can already be stored and passed; a
// definition choosing another type would not compile.
enum class HapticPattern;
enum class HapticPerformanceTime;
enum class LoginItemStatus;
enum class MemoryPressure;
enum class PowerSource;
enum class SessionEvent;
enum class ThermalState;

} // namespace tessaly::platform

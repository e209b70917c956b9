#pragma once

namespace tessaly::platform {

class Accelerometer;
class AutostartLoginItem;
class Dock;
class HapticFeedbackPerformer;
class IioAccelerometer;
class LinuxSystemConditions;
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
class XdgUrlOpener;
struct Acceleration;
struct CapturedFrame;
struct DockFixture;
struct HapticFeedback;
struct ProcessResourceUsage;
struct ScreenCaptureConfiguration;
struct ScreenCaptureError;
struct ScreenCaptureFilter;
struct ShareableContent;
struct ShareableDisplay;
enum class HapticPattern;
enum class HapticPerformanceTime;
enum class LoginItemStatus;
enum class MemoryPressure;
enum class PowerSource;
enum class SessionEvent;
enum class ThermalState;

} // namespace tessaly::platform

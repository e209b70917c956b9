/*
 * Declares windowing types by name alone, so headers can use pointers and references to them
 * without including their definitions.
 */
#pragma once

namespace tessaly::platform {

class AnimationContext;
class Layer;
class Menu;
class MenuItem;
class StatusBarButton;
class StatusItem;
class VirtualWindowServer;
class Window;
class WindowServer;
struct CompositeRequest;
struct Event;
struct RunningApplication;
struct Screen;
struct TrackingArea;
struct WindowInfo;
struct WindowListOptions;

} // namespace tessaly::platform

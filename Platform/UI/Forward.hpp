/*
 * Declares the class, struct and template names without their members, which is enough for a
 * header to take them by reference or pointer; code that creates one, reads a member or needs its
 * size must include the header that defines it.
 */
#pragma once

// The view layer's types, for headers that only name them.

namespace tessaly::platform {

class AnyView;
class Animation;
class AnimatedValues;
class Button;
class HostedSurface;
class HostingWindow;
class Image;
class ScrollProxy;
class Shape;
class ShapeStyle;
class StateSlot;
class ViewContext;
class ViewDescription;
class ViewHost;
class ViewNode;
template <class T>
class Binding;
template <class T>
class State;

struct AccessibilityElement;
struct ButtonConfiguration;
struct ContextMenuItem;
struct DisplayList;
struct DragValue;
struct Environment;
struct FrameOptions;
struct GridOptions;
struct Insets;
struct KeyPress;
struct ProposedSize;
struct RenderOptions;
struct ScrollEvent;
struct TextFieldOptions;
struct Transaction;
struct Transition;

} // namespace tessaly::platform

#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly::platform {

// An indeterminate activity spinner: twelve spokes round a centre, the brightest one stepping on
// clockwise once a twelfth of a second, a full turn a second. Its diameter follows the
// environment's control size (mini 10, small 16, regular and large 32 points) and its colour the
// foreground. Off screen it draws one still frame.
AnyView ActivitySpinner();

// The spinner's diameter at a control size, points.
double activitySpinnerDiameter(ControlSize size);

} // namespace tessaly::platform

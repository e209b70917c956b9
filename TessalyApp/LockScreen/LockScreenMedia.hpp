#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

class LockScreenModel;

// The now-playing model and lyrics store of one lock, and the cards drawn from them. Made by the
// application for each lock; the controller only starts, stops and hosts it.
class LockScreenMedia {
public:
    virtual ~LockScreenMedia() = default;
    // Starts following the current track; with `lyrics`, also feeds the lyrics store.
    virtual void start(bool lyrics) = 0;
    // Stops the helper, drops the feeds and resets track, clock and lyrics.
    virtual void stop() = 0;
    // The cards for the model, laid out for a screen of that size.
    virtual platform::AnyView view(const std::shared_ptr<LockScreenModel>& model,
                                   platform::Size size) = 0;
};

} // namespace tessaly

#pragma once

#include "TessalyEngine/Scenes/ScenePointerKind.hpp"

#include <optional>

namespace tessaly {

// Where the pointer was last seen over a scene, and whether and where it was pressed: what the
// scenes that draw with the pointer keep alike. A scene acts on an event first (a move strokes from
// last(), a press bursts) and then records it with take(), so its actions see the pointer as it
// was before the event. Points as the scene gets them; main thread only.
class ScenePointerTrack {
public:
    struct Sample {
        double x = 0, y = 0;
        // Seconds on the scene's clock; 0 where the scene does not time its strokes.
        double t = 0;
    };

    // The last sample; none before the pointer came in and after it left.
    const std::optional<Sample>& last() const { return mLast; }
    // The sample of the press held now; none while the pointer is up.
    const std::optional<Sample>& press() const { return mPress; }
    bool isPressed() const { return mPress.has_value(); }

    // The sample a move to here strokes from: the last one, while the pointer is pressed or
    // when the scene strokes on plain moves too; none otherwise.
    std::optional<Sample> strokeStart(bool strokesOnMove) const {
        if (strokesOnMove || isPressed()) return mLast;
        return std::nullopt;
    }

    // Records one event: every kind but a leave becomes the last sample; a down presses, an up
    // lets go, a leave forgets the pointer and lets go.
    void take(ScenePointerKind kind, double x, double y, double t = 0);

private:
    std::optional<Sample> mLast;
    std::optional<Sample> mPress;
};

} // namespace tessaly

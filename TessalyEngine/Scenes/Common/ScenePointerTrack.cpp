/*
 * Each event replaces the stored samples outright, so a second down without an up moves the press
 * to the newer point, while moves leave the press where it began.
 */
#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"

namespace tessaly {

void ScenePointerTrack::take(ScenePointerKind kind, double x, double y, double t) {
    const Sample sample{x, y, t};
    switch (kind) {
    case ScenePointerKind::move:
        mLast = sample;
        return;
    case ScenePointerKind::down:
        mLast = sample;
        mPress = sample;
        return;
    case ScenePointerKind::up:
        mLast = sample;
        mPress.reset();
        return;
    case ScenePointerKind::leave:
        mLast.reset();
        mPress.reset();
        return;
    }
}

} // namespace tessaly

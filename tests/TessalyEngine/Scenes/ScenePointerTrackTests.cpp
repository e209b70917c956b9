#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

// After each event of one pointer's way in, across, down, dragging, up and out: the last sample,
// the press and the stroke start a move would take on plain moves and only while pressed.
TEST(ScenePointerTrack, FollowsOnePointerThroughEveryKindOfEvent) {
    using Sample = ScenePointerTrack::Sample;
    struct Step {
        ScenePointerKind kind;
        double x, y, t;
        std::optional<double> lastX, pressX, strokeOnMoveX, strokeOnDragX;
    };
    const std::vector<Step> steps = {
        {ScenePointerKind::move, 10, 1, 0.1, 10, {}, 10, {}},
        {ScenePointerKind::move, 20, 2, 0.2, 20, {}, 20, {}},
        {ScenePointerKind::down, 30, 3, 0.3, 30, 30, 30, 30},
        {ScenePointerKind::move, 40, 4, 0.4, 40, 30, 40, 40},
        // A second press without an up in between starts the press afresh.
        {ScenePointerKind::down, 50, 5, 0.5, 50, 50, 50, 50},
        {ScenePointerKind::up, 60, 6, 0.6, 60, {}, 60, {}},
        {ScenePointerKind::down, 70, 7, 0.7, 70, 70, 70, 70},
        // Leaving forgets the pointer and lets go of a press it held.
        {ScenePointerKind::leave, 80, 8, 0.8, {}, {}, {}, {}},
        {ScenePointerKind::up, 90, 9, 0.9, 90, {}, 90, {}},
    };
    ScenePointerTrack track;
    EXPECT_FALSE(track.last());
    for (const Step& step : steps) {
        track.take(step.kind, step.x, step.y, step.t);
        const std::string at = std::string(rawValue(step.kind)) + " at " + std::to_string(step.x);
        auto x = [](const std::optional<Sample>& sample) -> std::optional<double> {
            if (!sample) return std::nullopt;
            return sample->x;
        };
        EXPECT_EQ(x(track.last()), step.lastX) << at;
        EXPECT_EQ(x(track.press()), step.pressX) << at;
        EXPECT_EQ(track.isPressed(), step.pressX.has_value()) << at;
        EXPECT_EQ(x(track.strokeStart(true)), step.strokeOnMoveX) << at;
        EXPECT_EQ(x(track.strokeStart(false)), step.strokeOnDragX) << at;
        if (track.last()) {
            EXPECT_EQ(track.last()->y, step.y) << at;
            EXPECT_EQ(track.last()->t, step.t) << at;
        }
    }
}

} // namespace
} // namespace tessaly

/*
 * Hosts a view for a test without a window or real time. GlassHost lays the view out, feeds it
 * pointer and key events and runs update() after them, so that the next read sees the result.
 * Stateful supplies the view with state that survives rebuilds and copies each change out to a
 * pointer the test holds.
 */
#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/HapticFeedbackPerformer.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <vector>

namespace tessaly {

// A view tree laid out at `size` on the test's manual clock, with the haptics recorder cleared.
struct GlassHost {
    // Declared before host, which takes its loop from here and is destroyed first.
    platform::ManualMainLoopScope scope;
    platform::ViewHost host;

    explicit GlassHost(platform::AnyView root, platform::Size size = {300, 200}, platform::Environment environment = {})
        : host(std::move(root), std::move(environment), scope.loop()) {
        host.setSize(size);
        host.update();
        // Cleared after the first layout, so tests count just what they cause. The recorder is
        // shared by the process: making a second GlassHost also wipes what the first one recorded.
        platform::HapticFeedbackPerformer::defaultPerformer().clear();
    }

    platform::AccessibilityElement tree() {
        host.update();
        return host.accessibilityTree();
    }
    platform::Rect frame(std::string_view id) {
        host.update();
        const auto frame = host.frameOf(id);
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // The test goes on with an empty rectangle.
        EXPECT_TRUE(frame.has_value()) << "no view " << id;
        return frame.value_or(platform::Rect{});
    }
    void click(platform::Point at, platform::Mods modifiers = platform::Mods::none, int count = 1) {
        host.pointerDown(at, platform::PointerButton::primary, count, modifiers);
        host.pointerUp(at, platform::PointerButton::primary, modifiers);
        host.update();
    }
    void drag(platform::Point from, platform::Point to, platform::Mods modifiers = platform::Mods::none, int steps = 4) {
        host.pointerDown(from, platform::PointerButton::primary, 1, modifiers);
        // Starts at 1, since the press was already at from; the last step has t = 1 and lands on
        // to. Seven steps over 70 points move 10 points each.
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            host.pointerMoved({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, modifiers);
            host.update();
        }
        host.pointerUp(to, platform::PointerButton::primary, modifiers);
        host.update();
    }
    bool key(platform::KeyPress press) {
        const bool used = host.keyDown(press);
        host.update();
        return used;
    }
    void advance(double seconds) {
        scope.loop().advance(seconds);
        host.update();
    }
    static std::vector<platform::HapticPattern> haptics() {
        std::vector<platform::HapticPattern> patterns;
        for (const auto& feedback : platform::HapticFeedbackPerformer::defaultPerformer().performed())
            patterns.push_back(feedback.pattern);
        return patterns;
    }
};

// A view whose control edits state kept in the tree (so the control rebuilds on each change, as
// in a window), mirrored into `value` for the test to read and change.
template <class T>
struct Stateful {
    std::shared_ptr<T> value;
    std::function<platform::AnyView(platform::Binding<T>)> make;

    platform::AnyView body(platform::ViewContext& cx) const {
        auto state = cx.state<T>(*value);
        // Takes over a value that the test changed from outside since the last build.
        if (!(state.get() == *value)) state.set(*value);
        auto mirror = value;
        return make(platform::Binding<T>([state] { return state.get(); },
                                         [state, mirror](const T& v) {
                                             *mirror = v;
                                             // The mirror is written first: a rebuild that still
                                             // found the old value there would put it back into
                                             // the state.
                                             state.set(v);
                                         }));
    }
};

inline platform::Point centre(const platform::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

} // namespace tessaly

/*
 * Checks which posts reach a notification publisher's subscribers, and when. One subscriber
 * filters by name and hears through the main loop; the other filters by sender and hears within
 * the post itself. Both write to one list, so its order shows the delivery order.
 */
#include "Platform/Observation/NotificationPublisher.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessaly::platform;

TEST(NotificationPublisher, FiltersLikeAnObserverAndStopsWhenCancelled) {
    NotificationCenter center;
    ManualMainLoopScope scope;
    int scene = 0;
    std::vector<std::string> heard;
    auto anyObject = notificationPublisher(center, "tessaly.scene.optionsDidChange")
                         .receiveOn(scope.loop())
                         .sink([&](const Notification& n) { heard.push_back("main:" + n.name); });
    auto mine = notificationPublisher(center, "", &scene).sink([&](const Notification& n) {
        heard.push_back("mine:" + n.name);
    });

    // Posted without an object, so `mine` misses it; the other subscriber's copy waits for
    // `runPending`.
    center.post("tessaly.scene.optionsDidChange");
    center.post("tessaly.scene.needsDrawing", &scene);
    EXPECT_EQ(heard, (std::vector<std::string>{"mine:tessaly.scene.needsDrawing"}));
    scope.loop().runPending();
    EXPECT_EQ(heard.back(), "main:tessaly.scene.optionsDidChange");

    heard.clear();
    anyObject.cancel();
    mine.cancel();
    center.post("tessaly.scene.optionsDidChange", &scene);
    scope.loop().runPending();
    EXPECT_TRUE(heard.empty());
}

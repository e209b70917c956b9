#pragma once

// The run-time context of one test: a manual main loop (MainLoop::shared() too, for the test's
// length, which only the GPU layer's hop to its thread reads), an in-process notification centre
// and a cross-process centre on the default folder.

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/RunContext.hpp"

namespace tessaly::testing {

struct TestRunContext {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    platform::DistributedNotificationCenter distributed{
        platform::DistributedNotificationCenter::defaultFolder(), scope.loop()};

    platform::MainLoop& loop() { return scope.loop(); }
    platform::RunContext context() { return {scope.loop(), notifications, distributed}; }
};

} // namespace tessaly::testing

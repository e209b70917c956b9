#include "Platform/Windowing/Wayland/CompositorWindowList.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly::platform {
namespace {

// A compositor whose windows the test sets; each change is announced on a pipe, as a
// compositor's event socket would.
class ScriptedCompositor final : public CompositorWindowSource {
public:
    ScriptedCompositor() { EXPECT_EQ(pipe2(mPipe, O_CLOEXEC | O_NONBLOCK), 0); }
    ~ScriptedCompositor() override {
        for (int descriptor : mPipe) ::close(descriptor);
    }
    // No value: the compositor stops answering.
    void show(std::optional<std::vector<CompositorWindow>> windows) {
        {
            std::lock_guard lock(mMutex);
            mWindows = std::move(windows);
        }
        const char byte = 1;
        EXPECT_EQ(::write(mPipe[1], &byte, 1), 1);
    }

    bool connect() override { return true; }
    int changeDescriptor() const override { return mPipe[0]; }
    bool drainChanges() override {
        char bytes[16];
        while (::read(mPipe[0], bytes, sizeof bytes) > 0) {
        }
        return true;
    }
    std::optional<std::vector<CompositorWindow>> read() override {
        std::lock_guard lock(mMutex);
        return mWindows;
    }
    std::string name() const override { return "scripted"; }

private:
    int mPipe[2] = {-1, -1};
    std::mutex mMutex;
    std::optional<std::vector<CompositorWindow>> mWindows = std::vector<CompositorWindow>{};
};

CompositorWindow scriptedWindow(const std::string& key, double x) {
    return {.key = key, .frame = {x, 10, 200, 100}, .isOnScreen = true, .pid = 77, .application = key};
}

// Asks the list until `done` holds of its answer (false after 10 s).
bool answers(const CompositorWindowList& list,
             const std::function<bool(const std::optional<std::vector<WindowInfo>>&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(list.windows())) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool hasOwners(const std::optional<std::vector<WindowInfo>>& list, std::vector<std::string> owners) {
    if (!list || list->size() != owners.size()) return false;
    for (std::size_t i = 0; i < owners.size(); ++i)
        if ((*list)[i].ownerName != owners[i]) return false;
    return true;
}

// The engine follows a window by its number: a window keeps its number while it moves, a new
// one never takes the number of one gone, and none is one of this application's own.
TEST(CompositorWindowList, AWindowKeepsItsNumberWhileItLives) {
    auto owned = std::make_unique<ScriptedCompositor>();
    auto& compositor = *owned;
    CompositorWindowList list(std::move(owned));
    compositor.show(std::vector{scriptedWindow("a", 0), scriptedWindow("b", 300)});
    std::optional<std::vector<WindowInfo>> first;
    ASSERT_TRUE(answers(list, [&](const auto& answer) { return hasOwners(first = answer, {"a", "b"}); }));
    EXPECT_EQ((*first)[0].bounds, (Rect{0, 10, 200, 100}));
    EXPECT_EQ((*first)[0].layer, 0);
    EXPECT_EQ((*first)[0].ownerPID, 77);
    EXPECT_GE(*(*first)[0].number, CompositorWindowList::kFirstNumber);
    EXPECT_NE((*first)[0].number, (*first)[1].number);

    // "a" closes, "b" moves, "c" opens.
    compositor.show(std::vector{scriptedWindow("c", 0), scriptedWindow("b", 100)});
    std::optional<std::vector<WindowInfo>> second;
    ASSERT_TRUE(answers(list, [&](const auto& answer) { return hasOwners(second = answer, {"c", "b"}); }));
    EXPECT_EQ((*second)[1].number, (*first)[1].number);
    EXPECT_EQ((*second)[1].bounds, (Rect{100, 10, 200, 100}));
    EXPECT_NE((*second)[0].number, (*first)[0].number);
    EXPECT_NE((*second)[0].number, (*first)[1].number);
}

// A compositor that stops answering leaves the list unanswered (not empty, which would say there
// are no windows), until it answers again.
TEST(CompositorWindowList, NoAnswerWhileTheCompositorGivesNone) {
    auto owned = std::make_unique<ScriptedCompositor>();
    auto& compositor = *owned;
    CompositorWindowList list(std::move(owned));
    compositor.show(std::vector{scriptedWindow("a", 0)});
    ASSERT_TRUE(answers(list, [](const auto& answer) { return hasOwners(answer, {"a"}); }));
    compositor.show(std::nullopt);
    EXPECT_TRUE(answers(list, [](const auto& answer) { return !answer.has_value(); }));
}

} // namespace
} // namespace tessaly::platform

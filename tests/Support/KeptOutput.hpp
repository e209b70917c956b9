#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tessaly::testing {

// What a program a test started says on a stream, line by line, kept for the test's messages.
class KeptOutput {
public:
    std::function<void(std::string)> sink() const {
        return [state = mState](std::string line) {
            std::lock_guard lock(state->mutex);
            state->text += line + "\n";
        };
    }
    std::string text() const {
        std::lock_guard lock(mState->mutex);
        return mState->text;
    }

private:
    struct State {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

} // namespace tessaly::testing

#pragma once

#include <functional>
#include <utility>

namespace tessaly::platform {

// Keeps an observer registered for as long as it lives. Destroying it, assigning another token
// to it or calling remove() unregisters the observer, once. Move-only.
class ObserverToken {
public:
    ObserverToken() = default;
    // `unregister` undoes the registration; it is called at most once.
    explicit ObserverToken(std::function<void()> unregister) : mUnregister(std::move(unregister)) {}
    ObserverToken(ObserverToken&& other) noexcept
        : mUnregister(std::exchange(other.mUnregister, {})) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            remove();
            mUnregister = std::exchange(other.mUnregister, {});
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { remove(); }

    void remove() {
        if (auto unregister = std::exchange(mUnregister, {})) unregister();
    }
    explicit operator bool() const { return static_cast<bool>(mUnregister); }

private:
    std::function<void()> mUnregister;
};

} // namespace tessaly::platform

#pragma once

#include "Platform/Observation/Publisher.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace tessaly::platform {

// An event source: send() calls every subscriber synchronously, in the order they subscribed.
// A subscriber may cancel itself or others while it is called (a cancelled one is not called
// again, not even later in the same send), subscribe others (they first hear the next send) or
// destroy the subject. Main thread only.
template <class T>
class Subject {
public:
    Subject() : mState(std::make_shared<State>()) {}
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void send(const T& value) {
        const auto state = mState; // a subscriber may destroy this subject
        const auto slots = state->slots;
        for (const auto& slot : slots)
            if (slot->active) slot->receiver(value);
    }

    // Values sent after the subscription; no current value.
    Publisher<T> publisher() const {
        std::weak_ptr<State> weak = mState;
        return Publisher<T>([weak](typename Publisher<T>::Receiver receiver) {
            auto state = weak.lock();
            if (!state) return Cancellable();
            auto slot = std::make_shared<Slot>(std::move(receiver));
            state->slots.push_back(slot);
            return Cancellable([weak, slot] {
                slot->active = false;
                if (auto live = weak.lock()) std::erase(live->slots, slot);
            });
        });
    }

    template <class F>
    Cancellable sink(F&& receiver) const {
        return publisher().sink(std::forward<F>(receiver));
    }

    bool hasSubscribers() const { return !mState->slots.empty(); }

private:
    struct Slot {
        explicit Slot(typename Publisher<T>::Receiver r) : receiver(std::move(r)) {}
        typename Publisher<T>::Receiver receiver;
        bool active = true;
    };
    struct State {
        std::vector<std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<State> mState;
};

} // namespace tessaly::platform

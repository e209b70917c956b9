#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Subject.hpp"

#include <memory>

namespace tessaly::platform {

// A published property. Every assignment, also of the value it already holds, does in order:
//   1. the owner's objectWillChange is sent (when the property has an owner);
//   2. subscribers of publisher() receive the new value, synchronously; the property itself
//      still reads the old value while they run;
//   3. the property holds the new value.
// Work that must follow the change (storing it, a `changes` signal) belongs to the owner's setter
// after the assignment. Main thread only.
template <class T>
class Published {
public:
    explicit Published(T initial = T{}) : mState(std::make_shared<State>(std::move(initial))) {}
    Published(ObservableObject& owner, T initial = T{})
        : mState(std::make_shared<State>(std::move(initial))), mWillChange(&owner.objectWillChange) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return mState->value; }
    operator const T&() const { return mState->value; }
    const T* operator->() const { return &mState->value; }

    void set(T value) {
        const auto state = mState;
        if (mWillChange) mWillChange->send();
        state->subject.send(value);
        state->value = std::move(value);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // The value held at subscription, at once, then every assigned value.
    Publisher<T> publisher() const {
        std::weak_ptr<State> weak = mState;
        return Publisher<T>([weak](typename Publisher<T>::Receiver receiver) {
            auto state = weak.lock();
            if (!state) return Cancellable();
            auto subscription = state->subject.publisher().sink(receiver);
            const T current = state->value;
            receiver(current);
            return subscription;
        });
    }

private:
    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        T value;
        Subject<T> subject;
    };
    std::shared_ptr<State> mState;
    Signal* mWillChange = nullptr;
};

} // namespace tessaly::platform

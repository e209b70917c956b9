/*
 * Ends subscriptions by running a stored function at most once: moving hands the function to the
 * new handle, and assignment first cancels what the target held.
 */
#include "Platform/Observation/Cancellable.hpp"

#include <memory>

namespace tessaly::platform {

Cancellable::Cancellable(Cancellable&& other) noexcept : mOnCancel(std::move(other.mOnCancel)) {
    // A moved-from std::function has an unspecified value; left unemptied, the source's destructor
    // could end the subscription that was just handed over.
    other.mOnCancel = nullptr;
}

Cancellable& Cancellable::operator=(Cancellable&& other) noexcept {
    if (this != &other) {
        cancel();
        mOnCancel = std::move(other.mOnCancel);
        other.mOnCancel = nullptr;
    }
    return *this;
}

void Cancellable::cancel() {
    // Take the function out first: cancelling may destroy what holds this handle, or re-enter.
    auto onCancel = std::move(mOnCancel);
    mOnCancel = nullptr;
    if (onCancel) onCancel();
}

Cancellable Cancellable::all(std::vector<Cancellable> parts) {
    // Handles cannot be copied but a std::function's callable must be, so the vector sits behind a
    // shared_ptr.
    auto held = std::make_shared<std::vector<Cancellable>>(std::move(parts));
    return Cancellable([held] {
        for (auto& part : *held) part.cancel();
    });
}

} // namespace tessaly::platform

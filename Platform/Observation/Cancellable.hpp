#pragma once

#include <functional>
#include <vector>

namespace tessaly::platform {

// The handle of a subscription: the subscription lives exactly as long as the handle. Destroying
// it, calling cancel() or assigning another handle to it ends the subscription; nothing is
// delivered through it afterwards. Main thread only.
class [[nodiscard]] Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : mOnCancel(std::move(onCancel)) {}
    Cancellable(Cancellable&& other) noexcept;
    Cancellable& operator=(Cancellable&& other) noexcept;
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    // Ends the subscription; later calls do nothing.
    void cancel();
    // True until cancelled (a default-made handle holds nothing).
    explicit operator bool() const { return static_cast<bool>(mOnCancel); }

    // One handle for several subscriptions, cancelled together.
    static Cancellable all(std::vector<Cancellable> parts);

private:
    std::function<void()> mOnCancel;
};

} // namespace tessaly::platform

#pragma once

#include "Platform/Foundation/ObserverToken.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tessaly::platform {

// A value carried in a notification's user info.
using NotificationValue = std::variant<bool, std::int64_t, double, std::string>;
using NotificationUserInfo = std::map<std::string, NotificationValue, std::less<>>;

// A named message posted within the process.
//
// `object` is the sender's identity, compared by address only: pass `this`, or the `get()` of the
// shared_ptr that owns the sender. The centre never dereferences it. An observer that knows what
// kind of object posts a name may cast it back, but must not keep it beyond the delivery.
struct Notification {
    std::string name;
    const void* object = nullptr;
    NotificationUserInfo userInfo;

    // The user-info value under `key` when it holds a T, else null.
    template <class T>
    const T* value(std::string_view key) const {
        const auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : std::get_if<T>(&found->second);
    }
};

// An in-process notification centre. Observers are called synchronously, on the thread that posts,
// in the order they were added. Adding, removing and posting may happen on any thread. An observer
// may add or remove observers (itself included) while it is being called: one removed during a
// delivery is not called for the rest of it, one added during a delivery first hears the next post.
class NotificationCenter {
    struct Impl;

public:
    using Block = std::function<void(const Notification&)>;

    // Keeps an observer registered for as long as it lives; destroying it, or assigning another
    // token to it, removes the observer. Removing from another thread does not wait for a call of
    // the block that is already under way there.
    using ObserverToken = platform::ObserverToken;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre.
    static NotificationCenter& shared();

    // Calls `block` for every notification named `name` (an empty name: any name) whose object is
    // `object` (null: any object).
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* object, Block block);

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, NotificationUserInfo userInfo = {});

private:
    std::shared_ptr<Impl> mImpl;
};

} // namespace tessaly::platform

/*
 * Delivers notifications to registered blocks from a snapshot of the list, so no lock is held
 * while a block runs. addObserver() appends a shared entry and returns a token whose closure first
 * clears the entry's flag and then erases it. post() copies the matching entries under the mutex,
 * releases it and calls them, which lets a block add, remove or post without deadlocking.
 */
#include "Platform/Foundation/NotificationCenter.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace tessaly::platform {

struct NotificationCenter::Impl {
    struct Entry {
        std::string name;
        const void* object = nullptr;
        Block block;
        // Atomic because post() reads it without the mutex while a token may clear it on another
        // thread.
        std::atomic<bool> active = true;

        bool matches(const Notification& notification) const {
            return (name.empty() || name == notification.name) &&
                   (object == nullptr || object == notification.object);
        }
    };

    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;

    // Matches by address, so two registrations with equal name and object stay distinct. Erasing
    // keeps the others in order, which is the delivery order.
    void remove(const Entry& entry) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [&](const auto& item) { return item.get() == &entry; });
    }
};

NotificationCenter::NotificationCenter() : mImpl(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter centre;
    return centre;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name,
                                                                  const void* object, Block block) {
    auto entry = std::make_shared<Impl::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->block = std::move(block);
    {
        std::lock_guard lock(mImpl->mutex);
        mImpl->entries.push_back(entry);
    }
    return ObserverToken([weak = std::weak_ptr<Impl>(mImpl), entry] {
        // Deliveries under way hold the entry (and so the block) until they finish; the flag
        // keeps them from calling it again.
        entry->active = false;
        if (auto centre = weak.lock()) centre->remove(*entry);
    });
}

void NotificationCenter::post(const Notification& notification) {
    // Hold the centre too: an observer may destroy it while the delivery goes on.
    const auto impl = mImpl;
    std::vector<std::shared_ptr<Impl::Entry>> receivers;
    {
        std::lock_guard lock(impl->mutex);
        for (const auto& entry : impl->entries)
            if (entry->matches(notification)) receivers.push_back(entry);
    }
    // The flag is read just before each call: if the first of three observers drops the second's
    // token, the third still runs. An empty block is skipped because calling it would throw.
    for (const auto& entry : receivers)
        if (entry->active && entry->block) entry->block(notification);
}

void NotificationCenter::post(std::string name, const void* object, NotificationUserInfo userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace tessaly::platform

#include "Platform/Foundation/NotificationCenter.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace tessaly::platform {

struct NotificationCenter::ObserverToken::Entry {
    std::string name;
    const void* object = nullptr;
    Block block;
    std::atomic<bool> active = true;

    bool matches(const Notification& notification) const {
        return (name.empty() || name == notification.name) &&
               (object == nullptr || object == notification.object);
    }
};

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

    void remove(const ObserverToken::Entry& entry) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [&](const auto& item) { return item.get() == &entry; });
    }
};

NotificationCenter::ObserverToken::ObserverToken(std::weak_ptr<Impl> centre,
                                                 std::shared_ptr<Entry> entry)
    : mCentre(std::move(centre)), mEntry(std::move(entry)) {}

NotificationCenter::ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : mCentre(std::move(other.mCentre)), mEntry(std::move(other.mEntry)) {}

NotificationCenter::ObserverToken&
NotificationCenter::ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        remove();
        mCentre = std::move(other.mCentre);
        mEntry = std::move(other.mEntry);
    }
    return *this;
}

NotificationCenter::ObserverToken::~ObserverToken() { remove(); }

void NotificationCenter::ObserverToken::remove() {
    if (!mEntry) return;
    // Deliveries under way hold the entry (and so the block) until they finish; the flag keeps
    // them from calling it again.
    mEntry->active = false;
    if (auto centre = mCentre.lock()) centre->remove(*mEntry);
    mEntry.reset();
    mCentre.reset();
}

NotificationCenter::NotificationCenter() : mImpl(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter centre;
    return centre;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name,
                                                                  const void* object, Block block) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->block = std::move(block);
    {
        std::lock_guard lock(mImpl->mutex);
        mImpl->entries.push_back(entry);
    }
    return ObserverToken(mImpl, std::move(entry));
}

void NotificationCenter::post(const Notification& notification) {
    // Hold the centre too: an observer may destroy it while the delivery goes on.
    const auto impl = mImpl;
    std::vector<std::shared_ptr<ObserverToken::Entry>> receivers;
    {
        std::lock_guard lock(impl->mutex);
        for (const auto& entry : impl->entries)
            if (entry->matches(notification)) receivers.push_back(entry);
    }
    for (const auto& entry : receivers)
        if (entry->active && entry->block) entry->block(notification);
}

void NotificationCenter::post(std::string name, const void* object, NotificationUserInfo userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace tessaly::platform

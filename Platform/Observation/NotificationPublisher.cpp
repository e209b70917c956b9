/*
 * Turns observation of a notification centre into a publisher: each subscription registers its own
 * observer, and cancelling its handle removes that one.
 */
#include "Platform/Observation/NotificationPublisher.hpp"

#include <memory>

namespace tessaly::platform {

Publisher<Notification> notificationPublisher(NotificationCenter& center, std::string name,
                                              const void* object) {
    return Publisher<Notification>([&center, name = std::move(name),
                                    object](Publisher<Notification>::Receiver receiver) {
        // Shared, so that copies of the cancel function all refer to the same registration.
        auto token = std::make_shared<NotificationCenter::ObserverToken>(
            center.addObserver(name, object, std::move(receiver)));
        return Cancellable([token] { token->remove(); });
    });
}

} // namespace tessaly::platform

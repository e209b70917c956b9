#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Observation/Publisher.hpp"

#include <string>

namespace tessaly::platform {

// The notifications of `center` named `name` (empty: any) from `object` (null: any), delivered
// synchronously on the posting thread; add receiveOn(loop) to take them on the main loop. The
// centre must outlive the subscriptions.
Publisher<Notification> notificationPublisher(NotificationCenter& center, std::string name,
                                              const void* object = nullptr);

} // namespace tessaly::platform

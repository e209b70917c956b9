/*
 * Hands the message to std::runtime_error, whose what() returns it.
 */
#include "Platform/Media/MediaError.hpp"

namespace tessaly::platform {

MediaError::MediaError(Case which, const std::string& message)
    : std::runtime_error(message), which(which) {}

} // namespace tessaly::platform

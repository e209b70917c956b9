/*
 * Builds what() from message and log before the log is moved into its member.
 */
#include "Platform/Gpu/GpuError.hpp"

namespace tessaly::platform {

GpuError::GpuError(Case which, const std::string& message, std::string log)
    : std::runtime_error(log.empty() ? message : message + ":\n" + log), which(which),
      log(std::move(log)) {}

} // namespace tessaly::platform

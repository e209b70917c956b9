#pragma once

#include "Platform/Ipc/IpcValue.hpp"
#include "Platform/Windowing/RemoteLayerContext.hpp"

#include <optional>

namespace tessaly::platform {

// A committed remote layer tree as a connection value (a dictionary; contents travel as shared
// surfaces), and back. No value for a value that is not such a tree.
IpcValue ipcValue(const RemoteLayerTree& tree);
std::optional<RemoteLayerTree> remoteLayerTree(const IpcValue& value);

} // namespace tessaly::platform

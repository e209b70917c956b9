#pragma once

#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Ipc/IpcValue.hpp"

namespace tessaly::platform {

// Property-list trees as connection values and back: dictionaries, arrays, strings, integers,
// reals, Booleans and data map onto each other; dates travel as seconds since 1970 and
// keyed-archive uids as integers. Values with no property-list form (null, surfaces, objects, URLs,
// errors, UUIDs, sizes) become empty dictionaries on the way back.
IpcValue ipcValue(const PropertyList& tree);
PropertyList propertyList(const IpcValue& value);

} // namespace tessaly::platform

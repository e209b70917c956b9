#pragma once

#include "Platform/Ipc/IpcValue.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A value class a peer's kit declares: its name and its stored members in declaration order.
struct IpcClassDescription {
    std::string name;
    std::vector<std::string> members;
    bool operator==(const IpcClassDescription&) const = default;
};

// The process's registry of named value classes. A kit (a shared library loaded at run time)
// registers the classes a peer speaks in, so objects of them can be looked up, made and read by
// class and member name. Any thread.
//
// A kit exports the C function
//   void tessaly_ipc_kit_register(void (*add)(void* context, const char* name,
//                                             const char* const* members), void* context);
// which calls `add` once per class, with a null-terminated list of member names.
namespace IpcClassRegistry {

inline constexpr const char* kitEntryName = "tessaly_ipc_kit_register";

// Loads the kit with lazy binding and registers its classes. The loader's error text when the
// library cannot be loaded or has no entry.
std::optional<std::string> loadKit(const std::filesystem::path& path);

void add(IpcClassDescription description);
std::optional<IpcClassDescription> find(std::string_view name);
// Forgets every class (tests).
void clear();

// A new object of a registered class with every member set to null; no value when the class is
// unknown.
std::optional<IpcValue> instantiate(std::string_view name);

// Sets the member of that name on an object; false when the object has no such member (nothing
// is written then).
bool setMember(const IpcValue& object, std::string_view member, IpcValue value);

} // namespace IpcClassRegistry

} // namespace tessaly::platform

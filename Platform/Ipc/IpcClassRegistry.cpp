/*
 * Keeps one process-wide table from class name to member names and makes IPC objects from it. A
 * kit's entry function fills the table through a C callback that ends in add(), and instantiate()
 * turns an entry into an object whose members setMember() can then fill. One mutex guards the
 * table, and look-ups hand out copies, so no reference into it outlives the lock.
 */
#include "Platform/Ipc/IpcClassRegistry.hpp"

#include <dlfcn.h>
#include <map>
#include <mutex>

namespace tessaly::platform::IpcClassRegistry {

namespace {

std::mutex& mutex() {
    static std::mutex instance;
    return instance;
}

std::map<std::string, IpcClassDescription, std::less<>>& classes() {
    static std::map<std::string, IpcClassDescription, std::less<>> instance;
    return instance;
}

using AddFunction = void (*)(void*, const char*, const char* const*);
using EntryFunction = void (*)(AddFunction, void*);

// The kit calls this through a C function pointer; a null name is ignored, and a null list gives a
// class without members.
void addFromKit(void*, const char* name, const char* const* members) {
    if (!name) return;
    IpcClassDescription description{.name = name};
    for (auto member = members; member && *member; ++member)
        description.members.emplace_back(*member);
    add(std::move(description));
}

} // namespace

std::optional<std::string> loadKit(const std::filesystem::path& path) {
    auto handle = ::dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        auto error = ::dlerror();
        return std::string(error ? error : "unknown error");
    }
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, kitEntryName));
    if (!entry) return std::string(path.string() + ": no " + kitEntryName);
    entry(&addFromKit, nullptr);
    return std::nullopt; // the library stays loaded for the life of the process
}

void add(IpcClassDescription description) {
    std::lock_guard lock(mutex());
    // The name is copied first because the description that holds it is moved in the same call; a
    // name registered again replaces the earlier entry.
    auto name = description.name;
    classes().insert_or_assign(std::move(name), std::move(description));
}

std::optional<IpcClassDescription> find(std::string_view name) {
    std::lock_guard lock(mutex());
    auto found = classes().find(name);
    if (found == classes().end()) return std::nullopt;
    return found->second;
}

void clear() {
    std::lock_guard lock(mutex());
    classes().clear();
}

std::optional<IpcValue> instantiate(std::string_view name) {
    auto description = find(name);
    if (!description) return std::nullopt;
    std::vector<std::pair<std::string, IpcValue>> members;
    for (auto& member : description->members)
        members.emplace_back(member, IpcValue());
    return IpcValue::object(description->name, std::move(members));
}

// The object is const here, yet the write goes through the pointer object() returns; with
// duplicate labels the first match is set.
bool setMember(const IpcValue& object, std::string_view member, IpcValue value) {
    auto target = object.object();
    if (!target) return false;
    for (auto& [label, stored] : target->members)
        if (label == member) {
            stored = std::move(value);
            return true;
        }
    return false;
}

} // namespace tessaly::platform::IpcClassRegistry

/*
 * Serves lookups from a shared, immutable table. The lock covers just the copying or swapping of
 * the pointer; a lookup under way holds its own reference, so replacing the table can't free it in
 * the middle of a read.
 */
#include "TessalyApp/L.hpp"

#include <memory>
#include <mutex>

namespace tessaly {
namespace {

std::mutex gTableLock;
std::shared_ptr<const platform::StringTable> gTable = std::make_shared<platform::StringTable>();

std::shared_ptr<const platform::StringTable> currentTable() {
    std::lock_guard lock(gTableLock);
    return gTable;
}

} // namespace

std::string L(std::string_view key) {
    if (key.empty()) return std::string();
    return currentTable()->localized(key);
}

std::string L(std::string_view key, std::initializer_list<platform::FormatArgument> arguments) {
    return currentTable()->localized(key, arguments);
}

void setMainStringTable(platform::StringTable table) {
    // Built before the lock is taken, so lookups on other threads don't wait for the allocation.
    auto replacement = std::make_shared<const platform::StringTable>(std::move(table));
    std::lock_guard lock(gTableLock);
    gTable = std::move(replacement);
}

} // namespace tessaly

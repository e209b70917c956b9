#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// A small least-recently-used cache by name.
template <class Value> struct RecentValues {
    int capacity = 4;
    std::vector<std::string> order; // least to most recently used
    std::map<std::string, Value> values;

    // A hit becomes the most recent; a miss asks `make`, keeps what it gives (evicting the least
    // recent beyond the capacity) and keeps nothing when it gives nothing.
    std::optional<Value> value(const std::string& key,
                               const std::function<std::optional<Value>()>& make) {
        if (const auto found = values.find(key); found != values.end()) {
            order.erase(std::find(order.begin(), order.end(), key));
            order.push_back(key);
            return found->second;
        }
        auto made = make();
        if (!made) return std::nullopt;
        values[key] = *made;
        order.push_back(key);
        while (static_cast<int>(order.size()) > capacity) {
            values.erase(order.front());
            order.erase(order.begin());
        }
        return made;
    }

    void removeAll() {
        order.clear();
        values.clear();
    }
};

} // namespace tessaly

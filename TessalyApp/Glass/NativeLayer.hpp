#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tessaly {

struct NativeLayer;

// A value set on a compositor object by key.
using NativeValue = std::variant<std::monostate, bool, long long, double, std::string, platform::Size,
                                 platform::Color, std::vector<float>, std::shared_ptr<NativeLayer>>;

// An object of the compositor's glass material (a layer, an effect or a filter), made by class
// name: its geometry, its sublayers and filters, and every value set on it by key.
struct NativeLayer {
    std::string className;
    std::string name;
    platform::Rect bounds;
    platform::Point anchorPoint{0.5, 0.5};
    platform::Point position;
    double cornerRadius = 0;
    std::map<std::string, NativeValue> values;
    std::vector<std::string> valueOrder; // keys in the order they were first set
    std::vector<std::shared_ptr<NativeLayer>> sublayers;
    std::vector<std::shared_ptr<NativeLayer>> filters;
    std::shared_ptr<NativeLayer> effect;
    std::weak_ptr<NativeLayer> delegate;
    bool hasDelegateClass = false;

    void setValue(const std::string& key, NativeValue value) {
        if (!values.contains(key)) valueOrder.push_back(key);
        values[key] = std::move(value);
    }
    const NativeValue* value(const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    }
    double number(const std::string& key, double fallback = 0) const;
};

} // namespace tessaly

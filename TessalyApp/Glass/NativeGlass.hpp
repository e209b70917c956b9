#pragma once

#include "TessalyApp/Glass/NativeLayer.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// Finds the compositor's glass-material classes by name (once, then kept) and says whether the
// material can be built. Our compositor draws the material itself: the backdrop, the signed
// distance field layers, the glass highlight effect and the glass-background filter.
struct NativeGlass {
    NativeGlass() = delete;

    // A class found by name: makes new objects of it.
    struct Class {
        std::string name;
        std::function<std::shared_ptr<NativeLayer>()> make;
    };

    static const std::optional<Class>& backdrop();
    static const std::optional<Class>& sdf();
    static const std::optional<Class>& element();
    static const std::optional<Class>& outputEffect();
    static const std::optional<Class>& highlightEffect();
    static const std::optional<Class>& filter();
    static const std::optional<Class>& portal();
    static const std::optional<Class>& wrapper();
    static const std::optional<Class>& elementDelegate();
    // The colour matrix of the highlights' vibrant filter: 4 rows of r, g, b, a, offset.
    static const std::vector<float>& vibrantMatrix();

    static bool isAvailable();
    // A filter of the given type, or none when the filter class or the type is missing.
    static std::shared_ptr<NativeLayer> makeFilter(const std::string& type);

    // Which classes the compositor offers (all by default). Switching one off makes its look-up
    // fail, as on a system without it; resets the kept look-ups. For tests and diagnostics.
    static void setClassOffered(const std::string& name, bool offered);
    static void resetOfferedClasses();
};

} // namespace tessaly

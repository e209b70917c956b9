/*
 * Answers by name which material classes are offered, and makes layer objects for them. Each
 * accessor keeps a static Lookup that reads the withheld set and caches the outcome until the
 * generation number changes. setClassOffered and resetOfferedClasses edit the set and raise that
 * number, so the next access looks again. makeFilter and isAvailable build on these look-ups. The
 * shared state has no locking, so calls from several threads need outside synchronisation.
 */
#include "TessalyApp/Glass/NativeGlass.hpp"

#include <set>

namespace tessaly {

namespace {

// The compositor's own class names.
constexpr const char* kBackdrop = "tessaly.BackdropLayer";
constexpr const char* kSDF = "tessaly.SDFLayer";
constexpr const char* kElement = "tessaly.SDFElementLayer";
constexpr const char* kOutputEffect = "tessaly.SDFOutputEffect";
constexpr const char* kHighlightEffect = "tessaly.SDFGlassHighlightEffect";
constexpr const char* kFilter = "tessaly.Filter";
constexpr const char* kPortal = "tessaly.SDFPortalLayer";
constexpr const char* kWrapper = "tessaly.SDFWrapperLayer";
constexpr const char* kElementDelegate = "tessaly.SDFElementDelegate";
// Types not listed here make makeFilter return null.
const std::set<std::string> kFilterTypes{"glassBackground", "vibrantColorMatrix"};

// Holds class names and also filter types written as "filter:" plus the type. An empty set means
// everything is offered.
std::set<std::string>& withheld() {
    static std::set<std::string> names;
    return names;
}

int& generation() {
    static int value = 0;
    return value;
}

// A look-up made once per generation of the offered classes.
struct Lookup {
    const char* name;
    // Generations start at 0, so -1 forces a look-up on the first call.
    int seen = -1;
    std::optional<NativeGlass::Class> found;
    // Returns a reference to the cached optional. A call after a generation change rewrites it in
    // place, so callers shouldn't keep the reference across such a change.
    const std::optional<NativeGlass::Class>& get() {
        if (seen != generation()) {
            seen = generation();
            found.reset();
            if (!withheld().contains(name)) {
                const std::string className = name;
                // Each make call creates a separate NativeLayer that carries only the class name.
                // The closure owns its copy of the string and so stays usable if the Class is
                // copied.
                found = NativeGlass::Class{className, [className] {
                                               auto layer = std::make_shared<NativeLayer>();
                                               layer->className = className;
                                               return layer;
                                           }};
            }
        }
        return found;
    }
};

} // namespace

// The static gives this accessor its own cache, as in the accessors below.
const std::optional<NativeGlass::Class>& NativeGlass::backdrop() {
    static Lookup lookup{kBackdrop};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::sdf() {
    static Lookup lookup{kSDF};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::element() {
    static Lookup lookup{kElement};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::outputEffect() {
    static Lookup lookup{kOutputEffect};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::highlightEffect() {
    static Lookup lookup{kHighlightEffect};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::filter() {
    static Lookup lookup{kFilter};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::portal() {
    static Lookup lookup{kPortal};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::wrapper() {
    static Lookup lookup{kWrapper};
    return lookup.get();
}

const std::optional<NativeGlass::Class>& NativeGlass::elementDelegate() {
    static Lookup lookup{kElementDelegate};
    return lookup.get();
}

const std::vector<float>& NativeGlass::vibrantMatrix() {
    static const std::vector<float> matrix{
        2.6705f, -1.1088f, -0.1117f, 0, 0.05f,  //
        -0.3295f, 1.8914f, -0.1119f, 0, 0.05f,  //
        -0.3297f, -1.1084f, 2.8881f, 0, 0.05f,  //
        0, 0, 0, 1, 0,
    };
    return matrix;
}

// Needs the filter class, a known type and no "filter:" entry for that type. The type goes in the
// layer's name, while className stays that of the filter class.
std::shared_ptr<NativeLayer> NativeGlass::makeFilter(const std::string& type) {
    const auto& filterClass = filter();
    if (!filterClass || !kFilterTypes.contains(type) || withheld().contains("filter:" + type)) return nullptr;
    auto made = filterClass->make();
    made->name = type;
    return made;
}

// Wrapper and element delegate are not required here, so code using them must check them
// separately. The filter class is tested through makeFilter, which also covers a withheld
// glassBackground type.
bool NativeGlass::isAvailable() {
    return backdrop() && sdf() && element() && outputEffect() && highlightEffect() && portal() &&
           makeFilter("glassBackground") != nullptr;
}

// Also accepts a filter type: withholding "filter:glassBackground" makes isAvailable false while
// the filter class itself is still found.
void NativeGlass::setClassOffered(const std::string& name, bool offered) {
    if (offered) withheld().erase(name);
    else withheld().insert(name);
    // Without the increment the cached look-ups would keep their old answers.
    ++generation();
}

void NativeGlass::resetOfferedClasses() {
    withheld().clear();
    ++generation();
}

} // namespace tessaly

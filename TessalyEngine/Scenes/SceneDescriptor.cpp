#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include "TessalyEngine/Scenes/SceneBackground.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace tessaly {
namespace {

using Kind = SceneDescriptor::Option::Kind;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Error = SceneDescriptorError;

constexpr std::array<std::pair<Kind, std::string_view>, 6> kKindNames{{
    {Kind::choice, "choice"},
    {Kind::colour, "colour"},
    {Kind::palette, "palette"},
    {Kind::toggle, "toggle"},
    {Kind::amount, "amount"},
    {Kind::background, "background"},
}};

// Reads a whole text as strtod does in the POSIX locale: no leading white space, nothing after
// the number.
std::optional<double> readNumber(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, posix);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// --- Reading -------------------------------------------------------------------------------

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
    }
}

std::string join(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

[[noreturn]] void wrongType(const std::string& path, std::string_view expected, const Json& found) {
    throw Error(Error::Case::wrongType, path,
                "scene.json: " + path + " must be " + std::string(expected) + ", not " +
                    describe(found));
}

// A member of a JSON object; null counts as missing.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const Json& required(const Json& object, const std::string& path, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) {
        throw Error(Error::Case::missingKey, join(path, key),
                    "scene.json: " + join(path, key) + " is missing");
    }
    return *value;
}

std::string stringAt(const Json& value, const std::string& path) {
    if (!value.is_string()) wrongType(path, "a string", value);
    return value.get<std::string>();
}

std::string requiredString(const Json& object, const std::string& path, std::string_view key) {
    return stringAt(required(object, path, key), join(path, key));
}

std::optional<std::string> optionalString(const Json& object, const std::string& path,
                                          std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return stringAt(*value, join(path, key));
}

std::optional<double> optionalNumber(const Json& object, const std::string& path,
                                     std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(join(path, key), "a number", *value);
    return value->get<double>();
}

bool optionalFlag(const Json& object, const std::string& path, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return false;
    if (!value->is_boolean()) wrongType(join(path, key), "a boolean", *value);
    return value->get<bool>();
}

const Json& objectAt(const Json& value, const std::string& path) {
    if (!value.is_object()) wrongType(path, "an object", value);
    return value;
}

// Calls read(element, elementPath) for every element of an optional array member.
template <typename Read>
auto optionalArray(const Json& object, const std::string& path, std::string_view key, Read read)
    -> std::optional<std::vector<decltype(read(object, path))>> {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    const std::string arrayPath = join(path, key);
    if (!value->is_array()) wrongType(arrayPath, "an array", *value);
    std::vector<decltype(read(object, path))> result;
    result.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        const std::string elementPath = arrayPath + "[" + std::to_string(i) + "]";
        result.push_back(read(objectAt((*value)[i], elementPath), elementPath));
    }
    return result;
}

SceneDescriptor::Option::Value readValue(const Json& object, const std::string& path) {
    return {requiredString(object, path, "id"), requiredString(object, path, "title")};
}

// Option ids become the last part of the defaults key "scene.<scene>.<option>". An id with a dot
// could equal another scene's key ("scene.a" + ".b.c" is "scene.a.b" + ".c"), and "~locks" or
// "~sets" would overwrite the scene's own locks or saved sets; both are refused.
void checkOptionID(const std::string& id, const std::string& path) {
    if (id == "~locks" || id == "~sets" || id.find('.') != std::string::npos) {
        throw Error(Error::Case::reservedOptionID, path,
                    "scene.json: " + path + " \"" + id +
                        "\" is not a usable option id (no dots, not \"~locks\" or \"~sets\")");
    }
}

SceneDescriptor::Option readOption(const Json& object, const std::string& path) {
    SceneDescriptor::Option option;
    option.id = requiredString(object, path, "id");
    checkOptionID(option.id, join(path, "id"));
    option.title = requiredString(object, path, "title");
    if (const auto kind = optionalString(object, path, "kind")) {
        const auto parsed = SceneDescriptor::Option::kindFromRawValue(*kind);
        if (!parsed) {
            throw Error(Error::Case::unknownKind, join(path, "kind"),
                        "scene.json: " + join(path, "kind") + " \"" + *kind +
                            "\" is not one of choice, colour, palette, toggle, amount, "
                            "background");
        }
        option.kind = *parsed;
    }
    option.defaultValue = requiredString(object, path, "default");
    option.values = optionalArray(object, path, "values", readValue).value_or(
        std::vector<SceneDescriptor::Option::Value>{});
    option.randomisable = optionalFlag(object, path, "randomisable");
    option.min = optionalNumber(object, path, "min");
    option.max = optionalNumber(object, path, "max");
    option.step = optionalNumber(object, path, "step");
    option.group = optionalString(object, path, "group");
    option.advanced = optionalFlag(object, path, "advanced");
    return option;
}

SceneDescriptor::Preset readPreset(const Json& object, const std::string& path) {
    SceneDescriptor::Preset preset;
    preset.id = requiredString(object, path, "id");
    preset.title = requiredString(object, path, "title");
    const std::string valuesPath = join(path, "values");
    const Json& values = objectAt(required(object, path, "values"), valuesPath);
    for (const auto& [key, value] : values.items())
        preset.values[key] = stringAt(value, valuesPath + "." + key);
    return preset;
}

// --- Writing -------------------------------------------------------------------------------

// Whole numbers are written without a fraction, others in their shortest exact form.
OrderedJson numberJson(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 0x1p63)
        return static_cast<std::int64_t>(value);
    return value;
}

OrderedJson optionJson(const SceneDescriptor::Option& option) {
    OrderedJson json = OrderedJson::object();
    json["id"] = option.id;
    json["title"] = option.title;
    json["kind"] = SceneDescriptor::Option::rawValue(option.kind);
    json["default"] = option.defaultValue;
    json["values"] = OrderedJson::array();
    for (const auto& value : option.values)
        json["values"].push_back(OrderedJson{{"id", value.id}, {"title", value.title}});
    json["randomisable"] = option.randomisable;
    if (option.min) json["min"] = numberJson(*option.min);
    if (option.max) json["max"] = numberJson(*option.max);
    if (option.step) json["step"] = numberJson(*option.step);
    if (option.group) json["group"] = *option.group;
    json["advanced"] = option.advanced;
    return json;
}

OrderedJson presetJson(const SceneDescriptor::Preset& preset) {
    OrderedJson json = OrderedJson::object();
    json["id"] = preset.id;
    json["title"] = preset.title;
    json["values"] = OrderedJson::object();
    for (const auto& [key, value] : preset.values) json["values"][key] = value;
    return json;
}

} // namespace

SceneDescriptorError::SceneDescriptorError(Case which, std::string path, const std::string& message)
    : std::runtime_error(message), which(which), path(std::move(path)) {}

// --- Options -------------------------------------------------------------------------------

std::string_view SceneDescriptor::Option::rawValue(Kind kind) {
    for (const auto& [candidate, name] : kKindNames)
        if (candidate == kind) return name;
    return {};
}

std::optional<Kind> SceneDescriptor::Option::kindFromRawValue(std::string_view text) {
    for (const auto& [kind, name] : kKindNames)
        if (name == text) return kind;
    return std::nullopt;
}

bool SceneDescriptor::Option::has(std::string_view text) const {
    for (const auto& value : values)
        if (value.id == text) return true;
    return false;
}

bool SceneDescriptor::Option::accepts(std::string_view text) const {
    switch (kind) {
    case Kind::choice: return has(text);
    case Kind::colour: return SceneColor::parsing(text).has_value();
    case Kind::palette: return SceneColor::palette(text).has_value();
    case Kind::toggle: return text == "true" || text == "false";
    case Kind::background: return SceneBackground::parsing(text).has_value();
    case Kind::amount: {
        const auto number = readNumber(text);
        if (!number || !std::isfinite(*number)) return false;
        if (min && !(*number >= *min - 0.000000001)) return false;
        if (max && !(*number <= *max + 0.000000001)) return false;
        return true;
    }
    }
    return false;
}

std::string SceneDescriptor::Option::section() const {
    if (group) return *group;
    switch (kind) {
    case Kind::choice:
    case Kind::colour:
    case Kind::palette: return "Appearance";
    case Kind::toggle:
    case Kind::amount: return "Behaviour";
    case Kind::background: return "Background";
    }
    return "Appearance";
}

std::string SceneDescriptor::Option::randomValue(SceneRandom& random) const {
    switch (kind) {
    case Kind::choice:
        if (values.empty()) return defaultValue;
        return values[random.next() % values.size()].id;
    case Kind::colour: return SceneColor::pleasant(random).hex();
    case Kind::palette: {
        const auto current = SceneColor::palette(defaultValue);
        const int count = current ? static_cast<int>(current->size()) : 4;
        std::string text;
        for (const SceneColor& colour : SceneColor::harmony(count, random)) {
            if (!text.empty()) text += ',';
            text += colour.hex();
        }
        return text;
    }
    case Kind::toggle: return random.unit() < 0.5 ? "true" : "false";
    case Kind::amount: {
        const double lo = min.value_or(0);
        const double hi = max.value_or(1);
        const double s = step.value_or(0);
        double v = lo + (hi - lo) * random.unit();
        if (s > 0) v = lo + s * std::round((v - lo) / s);
        if (!(v >= lo)) v = lo;
        if (v >= hi) v = hi;
        return format(v);
    }
    case Kind::background: return SceneBackground::random(random).value();
    }
    return defaultValue;
}

std::string SceneDescriptor::Option::format(double x) {
    const double r = std::round(x * 1000) / 1000;
    if (r == std::trunc(r) && std::abs(r) < 0x1p63) {
        const auto whole = static_cast<std::int64_t>(r); // a rounded -0 becomes 0
        return std::to_string(whole);
    }
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), r,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

// --- Descriptor ----------------------------------------------------------------------------

SceneOptionValues SceneDescriptor::resolve(const SceneOptionValues& given) const {
    SceneOptionValues result;
    if (!options) return result;
    for (const Option& option : *options) {
        const auto found = given.find(option.id);
        result[option.id] = (found != given.end() && option.accepts(found->second))
                                ? found->second
                                : option.defaultValue;
    }
    return result;
}

const SceneDescriptor::Option* SceneDescriptor::option(std::string_view id) const {
    if (!options) return nullptr;
    for (const Option& option : *options)
        if (option.id == id) return &option;
    return nullptr;
}

SceneDescriptor SceneDescriptor::fromJson(std::string_view text) {
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        throw Error(Error::Case::malformed, {},
                    std::string("scene.json: not readable JSON: ") + error.what());
    }
    const std::string root;
    objectAt(document, "the document");
    SceneDescriptor descriptor;
    descriptor.id = requiredString(document, root, "id");
    descriptor.title = requiredString(document, root, "title");
    descriptor.blurb = optionalString(document, root, "blurb");
    descriptor.options = optionalArray(document, root, "options", readOption);
    descriptor.presets = optionalArray(document, root, "presets", readPreset);
    descriptor.legacyPresetOption = optionalString(document, root, "legacyPresetOption");
    return descriptor;
}

std::string SceneDescriptor::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id;
    json["title"] = title;
    if (blurb) json["blurb"] = *blurb;
    if (options) {
        json["options"] = OrderedJson::array();
        for (const Option& option : *options) json["options"].push_back(optionJson(option));
    }
    if (presets) {
        json["presets"] = OrderedJson::array();
        for (const Preset& preset : *presets) json["presets"].push_back(presetJson(preset));
    }
    if (legacyPresetOption) json["legacyPresetOption"] = *legacyPresetOption;
    return json.dump();
}

} // namespace tessaly

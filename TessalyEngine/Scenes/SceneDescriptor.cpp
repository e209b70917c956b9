/*
 * Turns a scene's JSON document into a descriptor and back, and judges, completes, formats and
 * randomises the option texts it describes. fromJson parses and hands the tree to decode, which
 * scans it for U+0000 and then reads the fields, with options and presets going through their own
 * decoders; the first failure throws, so no partial descriptor comes out. toJson runs the opposite
 * way through optionJson and presetJson. accepts decides whether a text is valid, and resolve
 * builds on it to give an option its accepted text or its default.
 */
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include "TessalyEngine/Scenes/SceneBackground.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/Verify.hpp"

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
using OrderedJson = nlohmann::ordered_json;

// Both rawValue and kindFromRawValue search this one table, so the two directions cannot drift
// apart. A new kind needs a row here, a case in accepts, section and randomValue, and its name in
// the error message of Option::decode.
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
    // These tests cover what the end check below cannot see: strtod skips leading white space by
    // itself, so " 5" would pass, and for an empty text it stops at the start, which is also the
    // end, so "" would read as 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // Made once and kept for the life of the process. The process locale may use a decimal comma,
    // which would make strtod stop at the dot of "0.5".
    static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    platform::verify(posix != locale_t{}, "the POSIX locale is always available");
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, posix);
    // A U+0000 inside the text ends the C string early, so it fails here just as the trailing
    // letters of "5px" do. Overflow does not: "1e999" comes back as infinity, which accepts
    // refuses.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// --- Reading -------------------------------------------------------------------------------

using platform::DecodingError;
using platform::JsonDecoder;

// Option ids become the last part of the defaults key "scene.<scene>.<option>". An id with a dot
// could equal another scene's key ("scene.a" + ".b.c" is "scene.a.b" + ".c"), and "~locks" or
// "~sets" would overwrite the scene's own locks or saved sets; both are refused.
void checkOptionID(const JsonDecoder& id, const std::string& text) {
    if (text == "~locks" || text == "~sets" || text.find('.') != std::string::npos) {
        id.fail(DecodingError::Case::dataCorrupted,
                "\"" + text + "\" is not a usable option id (no dots, not \"~locks\" or \"~sets\")");
    }
}

// Texts of a descriptor become defaults keys and values, which cannot hold a U+0000 character;
// a descriptor holding one anywhere (a key or a text) is refused, naming where.
void refuseNulCharacters(const nlohmann::json& value, const std::string& keyPath) {
    const auto fail = [](const std::string& path) {
        throw DecodingError(DecodingError::Case::dataCorrupted, path,
                            "the text holds a U+0000 character");
    };
    if (value.is_string()) {
        if (value.get_ref<const std::string&>().find('\0') != std::string::npos) fail(keyPath);
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index)
            refuseNulCharacters(value[index], keyPath + "[" + std::to_string(index) + "]");
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            const std::string path = keyPath.empty() ? key : keyPath + "." + key;
            if (key.find('\0') != std::string::npos) fail(path);
            refuseNulCharacters(item, path);
        }
    }
}

// --- Writing -------------------------------------------------------------------------------

// Whole numbers are written without a fraction, others in their shortest exact form.
OrderedJson numberJson(double value) {
    // The bound keeps the cast to a 64-bit integer defined. 5.0 is written as 5 and 0.25 stays
    // 0.25; NaN and infinity fall through as doubles, which nlohmann dumps as null, and decoding
    // takes null as absent.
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
        // The tolerance admits numbers a hair outside a bound: with min 0.1, "0.0999999999" passes
        // and "0.099" does not. The comparisons are negated so that a NaN bound refuses every
        // number rather than letting it pass.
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

// Each call draws only what its kind needs: one number for a toggle, an amount or a choice with
// values, none for a choice without. Changing how many are drawn shifts the values that later
// calls take from the same generator.
std::string SceneDescriptor::Option::randomValue(SceneRandom& random) const {
    switch (kind) {
    case Kind::choice:
        if (values.empty()) return defaultValue;
        return values[random.next() % values.size()].id;
    case Kind::colour: return SceneColor::pleasant(random).hex();
    case Kind::palette: {
        const auto current = SceneColor::palette(defaultValue);
        // The new palette keeps the number of colours in the default; 4 stands in when the default
        // does not parse as a palette.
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
        // Steps are counted from min, not from zero, and the last may overshoot. With min 10, max
        // 20, step 6 and a draw of 0.95, v is 19.5; 9.5 / 6 rounds to 2 steps, giving 22, which
        // the clamp below brings back to 20.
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
    // Scaling to thousandths does the rounding: 1.23456 gives 1235 / 1000 = 1.235, while 1.9999
    // gives 2, which takes the whole-number path and prints as "2".
    const double r = std::round(x * 1000) / 1000;
    if (r == std::trunc(r) && std::abs(r) < 0x1p63) {
        const auto whole = static_cast<std::int64_t>(r); // a rounded -0 becomes 0
        return std::to_string(whole);
    }
    // to_chars ignores the locale, so the decimal point is the one readNumber expects. Fixed
    // notation of the largest double takes 309 digits and a sign, so 512 characters are enough and
    // the result's error code is not looked at.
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
        // A repeated id is judged again by each option that carries it, and the last one
        // overwrites the entry, whereas option() returns the first. The default goes in without a
        // check, so a result may hold a text that accepts would refuse.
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

SceneDescriptor::Option::Value SceneDescriptor::Option::Value::decode(const JsonDecoder& decoder) {
    return {decoder.decode<std::string>("id"), decoder.decode<std::string>("title")};
}

SceneDescriptor::Option SceneDescriptor::Option::decode(const JsonDecoder& decoder) {
    Option option;
    option.id = decoder.decode<std::string>("id");
    checkOptionID(decoder.field("id"), option.id);
    option.title = decoder.decode<std::string>("title");
    if (const auto kind = decoder.decodeIfPresent<std::string>("kind")) {
        const auto parsed = kindFromRawValue(*kind);
        if (!parsed) {
            decoder.field("kind").fail(DecodingError::Case::dataCorrupted,
                                       "\"" + *kind +
                                           "\" is not one of choice, colour, palette, toggle, "
                                           "amount, background");
        }
        option.kind = *parsed;
    }
    option.defaultValue = decoder.decode<std::string>("default");
    // Without values a choice option accepts nothing, so resolve gives its default whatever text
    // is stored.
    option.values = decoder.decodeIfPresent<std::vector<Value>>("values").value_or(std::vector<Value>{});
    option.randomisable = decoder.decodeIfPresent<bool>("randomisable").value_or(false);
    option.min = decoder.decodeIfPresent<double>("min");
    option.max = decoder.decodeIfPresent<double>("max");
    option.step = decoder.decodeIfPresent<double>("step");
    option.group = decoder.decodeIfPresent<std::string>("group");
    option.advanced = decoder.decodeIfPresent<bool>("advanced").value_or(false);
    return option;
}

SceneDescriptor::Preset SceneDescriptor::Preset::decode(const JsonDecoder& decoder) {
    return {decoder.decode<std::string>("id"), decoder.decode<std::string>("title"),
            decoder.decode<SceneOptionValues>("values")};
}

SceneDescriptor SceneDescriptor::decode(const JsonDecoder& decoder) {
    // Runs before any field is read and walks the raw tree, so keys that decoding would ignore are
    // covered too.
    refuseNulCharacters(decoder.json(), decoder.keyPath());
    SceneDescriptor descriptor;
    descriptor.id = decoder.decode<std::string>("id");
    descriptor.title = decoder.decode<std::string>("title");
    descriptor.blurb = decoder.decodeIfPresent<std::string>("blurb");
    descriptor.options = decoder.decodeIfPresent<std::vector<Option>>("options");
    descriptor.presets = decoder.decodeIfPresent<std::vector<Preset>>("presets");
    descriptor.legacyPresetOption = decoder.decodeIfPresent<std::string>("legacyPresetOption");
    return descriptor;
}

SceneDescriptor SceneDescriptor::fromJson(std::string_view text) {
    const nlohmann::json document = platform::Json::parse(text);
    return decode(JsonDecoder(document));
}

std::string SceneDescriptor::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id;
    json["title"] = title;
    if (blurb) json["blurb"] = *blurb;
    if (options) {
        // An empty list is written as [] while an absent one leaves out its key; the two compare
        // unequal, and the text keeps them apart.
        json["options"] = OrderedJson::array();
        for (const Option& option : *options) json["options"].push_back(optionJson(option));
    }
    if (presets) {
        json["presets"] = OrderedJson::array();
        for (const Preset& preset : *presets) json["presets"].push_back(presetJson(preset));
    }
    if (legacyPresetOption) json["legacyPresetOption"] = *legacyPresetOption;
    // The order of the assignments above is the key order of the text, since ordered_json keeps
    // insertion order. dump throws when a string is not valid UTF-8.
    return json.dump();
}

} // namespace tessaly

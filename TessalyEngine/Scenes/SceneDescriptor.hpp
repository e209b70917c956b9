#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {
namespace platform {
class JsonDecoder;
}

class SceneRandom;

// Option values of a scene by option id. Every value, whatever its kind, is a text.
using SceneOptionValues = std::map<std::string, std::string>;

// A scene's id, title, options and presets. The descriptor is the one authority on which option
// values are valid: scene construction, the scenes' own setOption and the option store all check
// values with it. A plain value; safe to read from any thread.
struct SceneDescriptor {
    struct Option {
        enum class Kind { choice, colour, palette, toggle, amount, background };

        // One choice of a choice option: the stored text and its label.
        struct Value {
            std::string id;
            std::string title;
            bool operator==(const Value&) const = default;
            static Value decode(const platform::JsonDecoder& decoder);
        };

        std::string id;
        std::string title;
        Kind kind = Kind::choice;
        // The value used whenever no acceptable value is given; it need not be one the kind accepts.
        std::string defaultValue;
        std::vector<Value> values;
        bool randomisable = false;
        std::optional<double> min;
        std::optional<double> max;
        // Granularity of random amounts only; accepts() ignores it.
        std::optional<double> step;
        std::optional<std::string> group;
        bool advanced = false;

        // A NaN bound is never equal to itself, so an option holding one is unequal to its copy.
        bool operator==(const Option&) const = default;

        // Whether `text` is a valid value of this option. Never fails.
        bool accepts(std::string_view text) const;
        // Whether one of `values` has `text` as its id.
        bool has(std::string_view text) const;
        // The customiser's section: `group` when present, else by kind.
        std::string section() const;
        // A random value text, drawn from `random` in a fixed order (the generator is advanced).
        std::string randomValue(SceneRandom& random) const;

        // The value text of an amount: rounded to three decimals (halves away from zero), whole
        // results without a fraction and without a sign on zero, others in the shortest form that
        // reads back exactly. Meant for finite numbers; others give "nan", "inf" or "-inf".
        static std::string format(double x);

        static std::string_view rawValue(Kind kind);
        // The six raw texts, case-sensitive; nothing for any other text.
        static std::optional<Kind> kindFromRawValue(std::string_view text);

        static Option decode(const platform::JsonDecoder& decoder);
    };

    struct Preset {
        std::string id;
        std::string title;
        // May name any subset of the options; names that are no option are ignored when applied.
        SceneOptionValues values;
        bool operator==(const Preset&) const = default;
        static Preset decode(const platform::JsonDecoder& decoder);
    };

    std::string id;
    std::string title;
    std::optional<std::string> blurb;
    // Absent behaves exactly like an empty list.
    std::optional<std::vector<Option>> options;
    std::optional<std::vector<Preset>> presets;
    // A retired option whose stored value named a preset (read by the option store's migration).
    std::optional<std::string> legacyPresetOption;

    bool operator==(const SceneDescriptor&) const = default;

    // One entry per option: the given text where the option accepts it, else the option's
    // default. Ids that are no option are dropped; for a repeated id the last option wins.
    SceneOptionValues resolve(const SceneOptionValues& given) const;
    SceneOptionValues defaults() const { return resolve({}); }
    // The first option with that id, or null. The pointer borrows from this descriptor.
    const Option* option(std::string_view id) const;

    // Reads a "scene.json" document strictly: text that is no JSON, a missing required key, a
    // wrong JSON type, an unknown kind, or an option id that would collide with the option
    // store's own keys refuses the whole document with a platform::DecodingError naming the
    // place ("options[2].kind"). Unknown keys are ignored and null counts as absent.
    [[nodiscard]] static SceneDescriptor fromJson(std::string_view text);
    static SceneDescriptor decode(const platform::JsonDecoder& decoder);
    // The document with the same keys, in a fixed order, compact.
    std::string toJson() const;
};

} // namespace tessaly

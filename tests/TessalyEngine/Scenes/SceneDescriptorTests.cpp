/*
 * Checks a scene's descriptor, from reading its JSON document to resolving a user's values and
 * writing the document back. An option decides which texts it accepts and draws random ones; the
 * descriptor keeps accepted values and puts defaults in place of the rest. Values stay texts
 * throughout, for amounts and toggles too, so an accepted value comes back exactly as it was
 * given. Malformed documents are refused with an error that tells the kind of fault and the path
 * to it. Random values are pinned to seeds, so a change in the order or number of draws shows up.
 */
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include "Platform/Foundation/Json.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace tessaly {
namespace {

using Option = SceneDescriptor::Option;
using Kind = Option::Kind;

// Bounds and step may be left out, which means no limit on that side and no grid. The default is
// not checked against the bounds, so a range without 0.5 in it needs its own default, as the one
// from 5 to 6 further down has.
Option amount(std::string id, std::optional<double> min, std::optional<double> max,
              std::string defaultValue = "0.5", std::optional<double> step = std::nullopt) {
    Option option;
    option.id = std::move(id);
    option.title = "Amount";
    option.kind = Kind::amount;
    option.defaultValue = std::move(defaultValue);
    option.min = min;
    option.max = max;
    option.step = step;
    return option;
}

// Leaves the bounds unset and the values empty. A choice made this way accepts nothing until its
// values are filled in.
Option ofKind(Kind kind, std::string defaultValue = "") {
    Option option;
    option.id = "o";
    option.title = "O";
    option.kind = kind;
    option.defaultValue = std::move(defaultValue);
    return option;
}

// Leaving the options out makes them absent, which is not the same as an empty list: the JSON then
// has no "options" member at all.
SceneDescriptor describe(std::string id, std::optional<std::vector<Option>> options = {}) {
    SceneDescriptor descriptor;
    descriptor.id = std::move(id);
    descriptor.title = "Title";
    descriptor.options = std::move(options);
    return descriptor;
}

TEST(SceneDescriptorOption, AcceptsByKind) {
    Option choice = ofKind(Kind::choice);
    choice.values = {{"calm", "Calm"}, {"wild", "Wild"}};
    struct Case {
        // A reference, so the options in the table have to be named variables that live as long as
        // the loop.
        const Option& option;
        const char* text;
        bool accepted;
    };
    const Option fog = amount("fog", 0, 1);
    const Option unbounded = amount("x", std::nullopt, std::nullopt);
    const Option toggle = ofKind(Kind::toggle);
    const Option colour = ofKind(Kind::colour);
    const Option palette = ofKind(Kind::palette);
    const Option background = ofKind(Kind::background);
    const Option emptyChoice = ofKind(Kind::choice);
    // A choice compares ids, not titles. Amounts have a small tolerance at their bounds, so
    // 1.0000000005 passes for a maximum of 1 while 2 does not. The whole text must be a number,
    // without blank space or a decimal comma; the hex form 0x0.8p0 is 0.5 and passes. NaN,
    // infinity and 1e400, which is too large for a double, are refused even without bounds.
    for (const auto& c : {
             Case{choice, "calm", true}, Case{choice, "Calm", false}, Case{choice, "", false},
             Case{emptyChoice, "", false},
             Case{toggle, "true", true}, Case{toggle, "false", true}, Case{toggle, "TRUE", false},
             Case{toggle, "1", false}, Case{toggle, "yes", false}, Case{toggle, " true", false},
             Case{fog, "0.5", true}, Case{fog, "1.0000000005", true}, Case{fog, "2", false},
             Case{fog, "-0.0000000005", true}, Case{fog, "-0.01", false},
             Case{fog, " 0.5", false}, Case{fog, "0.5 ", false}, Case{fog, "", false},
             Case{fog, "5e-1", true}, Case{fog, "+0.5", true}, Case{fog, "0,5", false},
             Case{fog, ".5", true}, Case{fog, "0x0.8p0", true}, Case{fog, "nan", false},
             Case{unbounded, "-1e300", true}, Case{unbounded, "inf", false},
             Case{unbounded, "nan", false}, Case{unbounded, "1e400", false},
             Case{colour, "#a0b0c0", true}, Case{colour, "a0b0c", false},
             Case{palette, "#a0b0c0,#010203", true}, Case{palette, "red", false},
             Case{background, "solid:#a0b0c0", true}, Case{background, "#a0b0c0", false},
         }) {
        EXPECT_EQ(c.option.accepts(c.text), c.accepted)
            << Option::rawValue(c.option.kind) << " '" << c.text << "'";
    }
}

TEST(SceneDescriptorOption, Sections) {
    Option toggle = ofKind(Kind::toggle);
    EXPECT_EQ(toggle.section(), "Behaviour");
    toggle.group = "Dice";
    EXPECT_EQ(toggle.section(), "Dice");
    // A group that is present wins over the kind's own section even when it is empty; only an
    // absent group falls back to the kind.
    toggle.group = "";
    EXPECT_EQ(toggle.section(), "");
    EXPECT_EQ(ofKind(Kind::background).section(), "Background");
    EXPECT_EQ(ofKind(Kind::palette).section(), "Appearance");
    EXPECT_EQ(ofKind(Kind::amount).section(), "Behaviour");
}

TEST(SceneDescriptorOption, FormatsAmounts) {
    struct Case {
        double x;
        const char* text;
    };
    // At most three decimals are written and trailing zeros are dropped, so the
    // 0.30000000000000004 of 0.1 + 0.2 becomes "0.3". Whatever rounds to zero loses its minus
    // sign, and large amounts are written out in full without an exponent.
    for (const auto& c : {Case{0.1 + 0.2, "0.3"}, Case{2.0, "2"}, Case{-0.0004, "0"},
                          Case{-0.0, "0"}, Case{1.0005, "1.001"}, Case{-2.5, "-2.5"},
                          Case{12.125, "12.125"}, Case{0.35, "0.35"}, Case{-2, "-2"},
                          Case{0.0005, "0.001"}, Case{123456.7894, "123456.789"},
                          Case{1e15 + 0.5, "1000000000000000.5"}}) {
        EXPECT_EQ(Option::format(c.x), c.text) << "x = " << c.x;
    }
}

TEST(SceneDescriptorOption, RandomValues) {
    // Pinned draws: amounts on a step, free amounts, choices.
    SceneRandom stepped(77);
    // A step of 0.25 from 0 to 1 gives five values, both ends included.
    const Option quarter = amount("a", 0, 1, "0", 0.25);
    std::vector<std::string> steps;
    for (int i = 0; i < 6; ++i) steps.push_back(quarter.randomValue(stepped));
    EXPECT_EQ(steps, (std::vector<std::string>{"0.5", "0.5", "0.25", "0.75", "0.5", "1"}));

    SceneRandom free(78);
    const Option wide = amount("a", -2, 3);
    std::vector<std::string> frees;
    for (int i = 0; i < 4; ++i) frees.push_back(wide.randomValue(free));
    // Without a step the values are rounded to three decimals when written as text.
    EXPECT_EQ(frees, (std::vector<std::string>{"1.062", "-1.511", "1.074", "-0.216"}));

    Option choice = ofKind(Kind::choice, "b");
    choice.values = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
    SceneRandom picks(79);
    std::string picked;
    // One letter for each draw, joined without a separator.
    for (int i = 0; i < 5; ++i) picked += choice.randomValue(picks);
    EXPECT_EQ(picked, "aabab");

    // Every stepped value is a multiple of the step within the bounds.
    const std::set<std::string> allowed{"0", "0.25", "0.5", "0.75", "1"};
    SceneRandom many(1);
    // Texts are compared, not numbers, so "0.50" would fail here although it equals 0.5.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(allowed.count(quarter.randomValue(many)));
}

TEST(SceneDescriptorOption, RandomValuesWithoutDrawsOrDefaults) {
    SceneRandom g(3);
    const SceneRandom before = g;
    // With no values to pick from, the default is returned and the generator is left alone, so
    // later options draw the same values as if this one were not there.
    EXPECT_EQ(ofKind(Kind::choice, "plain").randomValue(g), "plain");
    EXPECT_EQ(g, before);

    // A palette follows the size of its default, or four colours when the default is unreadable.
    struct Case {
        const char* defaultValue;
        std::size_t count;
    };
    // The default is read for its number of colours, not for the colours themselves.
    for (const auto& c : {Case{"#000000,#111111", 2}, Case{"nonsense", 4}, Case{"", 4}}) {
        const std::string text = ofKind(Kind::palette, c.defaultValue).randomValue(g);
        const auto colours = SceneColor::palette(text);
        ASSERT_TRUE(colours) << text;
        EXPECT_EQ(colours->size(), c.count) << text;
        EXPECT_EQ(text.find(' '), std::string::npos);
    }
    // Each kind's random value is one its own option accepts.
    for (Kind kind : {Kind::colour, Kind::palette, Kind::toggle, Kind::background}) {
        // "#000000" is a valid colour and a palette of one, but no toggle and no background. The
        // random value therefore must not depend on a usable default.
        const Option option = ofKind(kind, "#000000");
        for (int i = 0; i < 20; ++i) {
            const std::string value = option.randomValue(g);
            EXPECT_TRUE(option.accepts(value)) << Option::rawValue(kind) << " " << value;
        }
    }
    // A free amount without bounds lies in [0, 1] with at most three decimals.
    const Option plain = amount("a", std::nullopt, std::nullopt);
    for (int i = 0; i < 50; ++i) {
        const std::string text = plain.randomValue(g);
        const double value = std::stod(text);
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 1);
        const auto dot = text.find('.');
        // Whole values such as "1" have no dot. For "0.25" the dot is at 1, and 4 - 1 - 1 = 2
        // decimals.
        if (dot != std::string::npos) {
            EXPECT_LE(text.size() - dot - 1, 3u) << text;
        }
    }
}

TEST(SceneDescriptor, ResolvesAgainstTheOptions) {
    const SceneDescriptor fogOnly = describe("fog", {{amount("fog", 0, 1)}});
    struct Case {
        SceneOptionValues given;
        SceneOptionValues resolved;
    };
    // "2" is outside 0 to 1 and falls back to the default, and "mist" is no option of this scene
    // and is dropped. "1.0000000005" passes by the tolerance and keeps its text; it is not clamped
    // to 1. Texts with blank space are refused, not trimmed. An option that was not given gets its
    // default.
    for (const auto& c : {
             Case{{{"fog", "2"}, {"mist", "1"}}, {{"fog", "0.5"}}},
             Case{{{"fog", "1.0000000005"}}, {{"fog", "1.0000000005"}}},
             Case{{{"fog", " 0.3"}}, {{"fog", "0.5"}}},
             Case{{{"fog", "0.3 "}}, {{"fog", "0.5"}}},
             Case{{}, {{"fog", "0.5"}}},
         }) {
        EXPECT_EQ(fogOnly.resolve(c.given), c.resolved);
    }
    EXPECT_EQ(fogOnly.defaults(), (SceneOptionValues{{"fog", "0.5"}}));
    // Without options there is nothing to resolve against, so the given values are all dropped.
    EXPECT_TRUE(describe("bare").resolve({{"x", "1"}}).empty());

    // A choice without values never accepts, so it always resolves to its default.
    const SceneDescriptor emptyChoice = describe("e", {{ofKind(Kind::choice, "only")}});
    EXPECT_EQ(emptyChoice.resolve({{"o", "only"}}), (SceneOptionValues{{"o", "only"}}));
    // The default is used as it stands, without asking whether the option would accept it.
    EXPECT_EQ(emptyChoice.resolve({{"o", "other"}}), (SceneOptionValues{{"o", "only"}}));

    // Lookups take the first option of an id; resolving keeps the last one's value.
    const SceneDescriptor twice =
        describe("t", {{amount("a", 0, 1, "0.1"), amount("a", 5, 6, "5")}});
    EXPECT_EQ(twice.option("a")->defaultValue, "0.1");
    // "0.2" suits the first option, 0 to 1, but not the second, 5 to 6. The second one's default
    // then replaces the value stored under the same id.
    EXPECT_EQ(twice.resolve({{"a", "0.2"}}), (SceneOptionValues{{"a", "5"}}));
    EXPECT_EQ(twice.option("b"), nullptr);
}

TEST(SceneDescriptor, NotANumberBoundsAreNeverEqual) {
    Option option = amount("a", std::numeric_limits<double>::quiet_NaN(), 1);
    // The bounds are compared as doubles, and NaN differs from itself, so an option with such a
    // bound is not even equal to itself.
    EXPECT_NE(option, option);
    option.min = 0;
    EXPECT_EQ(option, option);
}

// Holds several things the reader must put up with: unknown members ("extra", "note"), an option
// without a kind, a group that is null, and a whole number for an amount's bound. The writer test
// uses the same text, and there the unknown members and the null are gone from the output.
constexpr const char* kFullDocument = R"({
  "id": "fog",
  "title": "Fog",
  "blurb": "Wipe the glass.",
  "extra": [1, 2, 3],
  "options": [
    {"id": "look", "title": "Look", "default": "calm",
     "values": [{"id": "calm", "title": "Calm", "note": 1}, {"id": "wild", "title": "Wild"}]},
    {"id": "amount", "title": "Amount", "kind": "amount", "default": "0.35", "min": 0,
     "max": 1.5, "step": 0.05, "randomisable": true, "group": "Glass", "advanced": true},
    {"id": "tint", "title": "Tint", "kind": "colour", "default": "#a0b0c0", "group": null}
  ],
  "presets": [
    {"id": "storm", "title": "Storm", "values": {"look": "wild", "amount": "1"}},
    {"id": "none", "title": "None", "values": {}}
  ],
  "legacyPresetOption": "style"
})";

TEST(SceneDescriptor, ReadsAScenesDocument) {
    const SceneDescriptor descriptor = SceneDescriptor::fromJson(kFullDocument);
    EXPECT_EQ(descriptor.id, "fog");
    EXPECT_EQ(descriptor.blurb, "Wipe the glass.");
    EXPECT_EQ(descriptor.legacyPresetOption, "style");
    ASSERT_TRUE(descriptor.options);
    ASSERT_EQ(descriptor.options->size(), 3u);
    const Option& look = (*descriptor.options)[0];
    // An option without a kind is a choice, and flags that are left out are false.
    EXPECT_EQ(look.kind, Kind::choice);
    EXPECT_FALSE(look.randomisable);
    EXPECT_FALSE(look.advanced);
    EXPECT_EQ(look.values.size(), 2u);
    const Option& amountOption = (*descriptor.options)[1];
    EXPECT_EQ(amountOption.min, 0.0);
    EXPECT_EQ(amountOption.max, 1.5);
    EXPECT_EQ(amountOption.step, 0.05);
    EXPECT_TRUE(amountOption.randomisable);
    EXPECT_TRUE(amountOption.advanced);
    EXPECT_EQ(amountOption.section(), "Glass");
    // A null group reads as absent, so this option's section comes from its kind.
    EXPECT_FALSE((*descriptor.options)[2].group);
    EXPECT_EQ((*descriptor.presets)[0].values, (SceneOptionValues{{"look", "wild"}, {"amount", "1"}}));
    EXPECT_TRUE((*descriptor.presets)[1].values.empty());

    // Only the id and title are needed. A null blurb is the same as none.
    const SceneDescriptor minimal = SceneDescriptor::fromJson(R"({"id":"m","title":"M","blurb":null})");
    EXPECT_FALSE(minimal.blurb);
    EXPECT_FALSE(minimal.options);
    EXPECT_FALSE(minimal.presets);
    EXPECT_TRUE(minimal.defaults().empty());
}

TEST(SceneDescriptor, WritesCanonicallyAndReadsBack) {
    const SceneDescriptor descriptor = SceneDescriptor::fromJson(kFullDocument);
    const std::string written = descriptor.toJson();
    // Two separate promises: nothing the descriptor holds is lost by writing it, and writing what
    // was read back gives the same text again.
    EXPECT_EQ(SceneDescriptor::fromJson(written), descriptor);
    EXPECT_EQ(SceneDescriptor::fromJson(written).toJson(), written);
    // Members come in a fixed order. The kind, the values and both flags are spelled out even
    // where the document left them out, while absent bounds and groups are omitted. Preset values
    // are sorted by id, so "amount" comes before "look" although the document has them the other
    // way round.
    EXPECT_EQ(written,
              R"({"id":"fog","title":"Fog","blurb":"Wipe the glass.","options":[)"
              R"({"id":"look","title":"Look","kind":"choice","default":"calm","values":[)"
              R"({"id":"calm","title":"Calm"},{"id":"wild","title":"Wild"}],)"
              R"("randomisable":false,"advanced":false},)"
              R"({"id":"amount","title":"Amount","kind":"amount","default":"0.35","values":[],)"
              R"("randomisable":true,"min":0,"max":1.5,"step":0.05,"group":"Glass","advanced":true},)"
              R"({"id":"tint","title":"Tint","kind":"colour","default":"#a0b0c0","values":[],)"
              R"("randomisable":false,"advanced":false}],)"
              R"("presets":[{"id":"storm","title":"Storm","values":{"amount":"1","look":"wild"}},)"
              R"({"id":"none","title":"None","values":{}}],"legacyPresetOption":"style"})");
    EXPECT_EQ(describe("m").toJson(), R"({"id":"m","title":"Title"})");
}

TEST(SceneDescriptor, RefusesMalformedDocuments) {
    using Case = platform::DecodingError::Case;
    struct Bad {
        const char* json;
        Case which;
        // Members are joined by dots and list positions stand in brackets from 0, as in
        // "options[0].kind". An empty path means the document as a whole.
        const char* path;
    };
    // A required member that is absent gives keyNotFound, one that is null valueNotFound, and one
    // of the wrong type typeMismatch, with no conversion from "0" to 0 or from 1 to true.
    // dataCorrupted stands for text that is not JSON and for strings with an unusable value, such
    // as "Colour" with a capital. The byte 0xff cannot occur in UTF-8, so that document fails
    // before any member is reached.
    for (const auto& bad : {
             Bad{"{", Case::dataCorrupted, ""},
             Bad{"[]", Case::typeMismatch, ""},
             Bad{R"({"title":"T"})", Case::keyNotFound, "id"},
             Bad{R"({"id":null,"title":"T"})", Case::valueNotFound, "id"},
             Bad{R"({"id":3,"title":"T"})", Case::typeMismatch, "id"},
             Bad{R"({"id":"i","title":"T","options":{}})", Case::typeMismatch, "options"},
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O","kind":"Colour","default":""}]})",
                 Case::dataCorrupted, "options[0].kind"},
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O"}]})", Case::keyNotFound,
                 "options[0].default"},
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O","default":true}]})",
                 Case::typeMismatch, "options[0].default"},
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O","default":"","values":["a"]}]})",
                 Case::typeMismatch, "options[0].values[0]"},
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O","default":"","min":"0"}]})",
                 Case::typeMismatch, "options[0].min"},
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O","default":"","advanced":1}]})",
                 Case::typeMismatch, "options[0].advanced"},
             Bad{R"({"id":"i","title":"T","presets":[{"id":"p","title":"P","values":{"a":1}}]})",
                 Case::typeMismatch, "presets[0].values.a"},
             Bad{R"({"id":"i","title":"T","presets":[{"id":"p","title":"P"}]})", Case::keyNotFound,
                 "presets[0].values"},
             Bad{"{\"id\":\"\xff\",\"title\":\"T\"}", Case::dataCorrupted, ""},
             // Texts the defaults cannot hold: a U+0000 character in a value, a preset or a key.
             Bad{R"({"id":"i","title":"T","options":[{"id":"o","title":"O","default":"a","values":[{"id":"a\u0000b","title":"A"}]}]})",
                 Case::dataCorrupted, "options[0].values[0].id"},
             Bad{R"({"id":"i","title":"T","presets":[{"id":"p","title":"P","values":{"o":"x\u0000"}}]})",
                 Case::dataCorrupted, "presets[0].values.o"},
             Bad{R"({"id":"i\u0000","title":"T"})", Case::dataCorrupted, "id"},
         }) {
        // Caught by hand, since both the kind and the path of the error are compared. ADD_FAILURE
        // does not end the test, so the remaining documents are still tried.
        try {
            (void)SceneDescriptor::fromJson(bad.json);
            ADD_FAILURE() << "accepted " << bad.json;
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.which, bad.which) << bad.json << ": " << error.what();
            EXPECT_EQ(error.keyPath, bad.path) << bad.json << ": " << error.what();
        }
    }
}

// Option ids end the defaults key "scene.<scene>.<option>": ids that would land on the scene's
// locks, its saved sets, or another scene's keys are refused.
TEST(SceneDescriptor, RefusesOptionIDsThatCollideWithStoredKeys) {
    // The dot separates the parts of a key: option "b.c" of scene "a" would be stored as
    // "scene.a.b.c", which is also the key of option "c" in scene "a.b".
    for (const char* id : {"~locks", "~sets", "b.c", "x.~locks", "."}) {
        // The ids contain no quotes or backslashes, so they can go into the JSON text without
        // escaping.
        const std::string json = std::string(R"({"id":"a","title":"A","options":[{"id":")") +
                                 id + R"(","title":"O","default":""}]})";
        try {
            (void)SceneDescriptor::fromJson(json);
            ADD_FAILURE() << "accepted option id " << id;
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.keyPath, "options[0].id");
            EXPECT_NE(std::string(error.what()).find(std::string("\"") + id + "\" is not a usable option id"),
                      std::string::npos)
                << error.what();
        }
    }
    // A leading tilde is not refused in itself; this id collides with neither the locks nor the
    // sets.
    EXPECT_NO_THROW((void)SceneDescriptor::fromJson(
        R"({"id":"a","title":"A","options":[{"id":"~other","title":"O","default":""}]})"));
}

TEST(SceneDescriptor, DecodesInsideOtherDocuments) {
    // Here the descriptors are elements of a list inside a larger document that is already parsed,
    // so they are decoded by type and member name instead of through fromJson.
    const nlohmann::json document = platform::Json::parse(
        R"({"scenes":[{"id":"a","title":"A"},{"id":"b","title":"B","options":[]}]})");
    const auto scenes =
        platform::JsonDecoder(document).decode<std::vector<SceneDescriptor>>("scenes");
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[1].id, "b");
    // An empty list in the document stays an empty list and does not turn into absent options.
    EXPECT_EQ(scenes[1].options, std::vector<SceneDescriptor::Option>{});
}

} // namespace
} // namespace tessaly

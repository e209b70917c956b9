/*
 * Tests the JSON layer in both directions: text into typed structs, with errors that carry a case
 * and a key path, and values into canonical text. Option and Record each have a static `decode`
 * that the decoder calls for their type, Record reaching Option through its list. Failures in
 * parsing and in decoding surface as the same exception type, so one helper serves the whole error
 * table. The last tests cover values that JSON cannot represent and nesting that is too deep.
 */
#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tessaly::platform;

namespace {

struct Option {
    std::string id;
    double amount = 0;
    std::optional<std::string> note;

    static Option decode(const JsonDecoder& decoder) {
        // Braced initialisers are evaluated from left to right, so `id` is checked before
        // `amount`. The order must also match the members, because this is aggregate
        // initialisation.
        return {decoder.decode<std::string>("id"), decoder.decode<double>("amount"),
                decoder.decodeIfPresent<std::string>("note")};
    }
};

struct Record {
    std::int64_t revision = 0;
    std::vector<Option> options;
    std::map<std::string, std::uint8_t> levels;
    std::optional<bool> animate;

    static Record decode(const JsonDecoder& decoder) {
        // `revision` is read first, so its error wins when several fields are bad. The options sit
        // one level down under `scene`, which is why their key paths start with it.
        return {decoder.decode<std::int64_t>("revision"),
                decoder.field("scene").decode<std::vector<Option>>("options"),
                decoder.decodeIfPresent<std::map<std::string, std::uint8_t>>("levels").value_or(
                    std::map<std::string, std::uint8_t>{}),
                decoder.decodeIfPresent<bool>("animate")};
    }
};

Record decodeRecord(std::string_view text) {
    const auto document = Json::parse(text);
    return JsonDecoder(document).value<Record>();
}

} // namespace

TEST(JsonDecoding, ReadsRequiredAndOptionalFields) {
    // Covers the lenient side: an unknown key is ignored, 2 is accepted as a double, 3.0 as an
    // integer, and 255 is the largest value a level can hold.
    auto record = decodeRecord(R"({"revision": 7, "animate": null, "extra": [1, 2],
        "scene": {"options": [{"id": "speed", "amount": 2}, {"id": "tint", "amount": 0.5, "note": "n"}]},
        "levels": {"a": 255, "b": 3.0}})");
    EXPECT_EQ(record.revision, 7);
    ASSERT_EQ(record.options.size(), 2u);
    EXPECT_EQ(record.options[0].id, "speed");
    EXPECT_EQ(record.options[0].amount, 2.0);
    EXPECT_EQ(record.options[0].note, std::nullopt);
    EXPECT_EQ(record.options[1].note, "n");
    EXPECT_EQ(record.levels, (std::map<std::string, std::uint8_t>{{"a", 255}, {"b", 3}}));
    EXPECT_EQ(record.animate, std::nullopt); // null counts as absent for an optional field
}

TEST(JsonDecoding, ErrorsNameTheCaseAndTheKeyPath) {
    using Case = DecodingError::Case;
    struct Failure {
        const char* text;
        Case which;
        const char* keyPath;
    };
    // A value of the wrong kind is a typeMismatch, and `true` does not pass for 1. A number that
    // cannot be held, such as 1.5 or 256, is dataCorrupted. List positions count from zero, so
    // `options[1]` is the second option. An empty path belongs to the document as a whole.
    for (const auto& [text, which, keyPath] : {
             Failure{R"({"scene": {"options": []}})", Case::keyNotFound, "revision"},
             Failure{R"({"revision": null, "scene": {"options": []}})", Case::valueNotFound, "revision"},
             Failure{R"({"revision": "1", "scene": {"options": []}})", Case::typeMismatch, "revision"},
             Failure{R"({"revision": true, "scene": {"options": []}})", Case::typeMismatch, "revision"},
             Failure{R"({"revision": 1.5, "scene": {"options": []}})", Case::dataCorrupted, "revision"},
             Failure{R"({"revision": 1, "scene": []})", Case::typeMismatch, "scene"},
             Failure{R"({"revision": 1, "scene": {"options": {}}})", Case::typeMismatch, "scene.options"},
             Failure{R"({"revision": 1, "scene": {"options": [{"id": "a", "amount": 1}, {"amount": 1}]}})",
                     Case::keyNotFound, "scene.options[1].id"},
             Failure{R"({"revision": 1, "scene": {"options": [{"id": "a", "amount": "1"}]}})",
                     Case::typeMismatch, "scene.options[0].amount"},
             Failure{R"({"revision": 1, "scene": {"options": [{"id": "a", "amount": 1, "note": 3}]}})",
                     Case::typeMismatch, "scene.options[0].note"},
             Failure{R"({"revision": 1, "scene": {"options": []}, "levels": {"x": 256}})",
                     Case::dataCorrupted, "levels.x"},
             Failure{R"({"revision": 1, "scene": {"options": []}, "levels": {"x": -1}})",
                     Case::dataCorrupted, "levels.x"},
             Failure{R"({"revision": 1, "scene": {"options": []}, "animate": 1})", Case::typeMismatch,
                     "animate"},
             Failure{R"([1, 2])", Case::typeMismatch, ""},
             Failure{R"({"revision": 1,)", Case::dataCorrupted, ""},
             // A number beyond a double's range, even under a key nobody reads.
             Failure{R"({"revision": 1, "scene": {"options": []}, "unread": 1e400})", Case::dataCorrupted, ""},
             Failure{R"({"revision": -1e400, "scene": {"options": []}})", Case::dataCorrupted, ""},
         }) {
        try {
            (void)decodeRecord(text);
            ADD_FAILURE() << "decoded " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.which, which) << text << ": " << error.what();
            EXPECT_EQ(error.keyPath, keyPath) << text;
            // Searching for an empty path would succeed in any message and prove nothing.
            if (*keyPath) {
                EXPECT_NE(std::string(error.what()).find(keyPath), std::string::npos);
            }
        }
    }
}

TEST(JsonDecoding, IntegersMustBeWholeAndFit) {
    // `sample` only carries the target type; its value is not used.
    auto decodeAs = [](const char* text, auto sample) {
        auto document = Json::parse(text);
        return JsonDecoder(document).value<decltype(sample)>();
    };
    EXPECT_EQ(decodeAs("3.0", std::int32_t{}), 3);
    EXPECT_EQ(decodeAs("-2147483648", std::int32_t{}), -2147483648);
    // The largest 64-bit unsigned value. A detour through a double would round it up to 2^64,
    // which no longer fits.
    EXPECT_EQ(decodeAs("18446744073709551615", std::uint64_t{}), 18446744073709551615u);
    // One more than the largest 32-bit signed value. The next line has a number that is whole and
    // still far too large.
    EXPECT_THROW(decodeAs("2147483648", std::int32_t{}), DecodingError);
    EXPECT_THROW(decodeAs("1e300", std::int64_t{}), DecodingError);
    EXPECT_THROW(decodeAs("-1", std::uint32_t{}), DecodingError);
}

TEST(JsonEncoding, CanonicalTextIsIndependentOfInsertionOrder) {
    nlohmann::json first;
    first["zeta"] = 1;
    // 3.0 and 3 are kept apart in the output: the floating-point value retains its `.0`, so
    // reading the text back gives the same kinds of number.
    first["alpha"] = {{"b", 0.1}, {"a", 3.0}, {"c", 3}};
    first["mid"] = {true, nullptr, "é/\""};
    nlohmann::json second;
    second["mid"] = {true, nullptr, "é/\""};
    second["alpha"] = {{"c", 3}, {"a", 3.0}, {"b", 0.1}};
    second["zeta"] = 1;

    const auto text = Json::encode(first);
    EXPECT_EQ(text, Json::encode(second));
    EXPECT_EQ(text, R"({"alpha":{"a":3.0,"b":0.1,"c":3},"mid":[true,null,"é/\""],"zeta":1})");
    EXPECT_EQ(Json::encode(Json::parse(text)), text);
    // `{1}` is an array with one element, so this shows the indentation of an array inside an
    // object.
    EXPECT_EQ(Json::encode({{"b", 1}, {"a", {1}}}, JsonStyle::pretty),
              "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1\n}");
}

TEST(JsonEncoding, RefusesWhatJsonCannotHold) {
    // The NaN sits in an array inside an object, so the check has to reach nested values and not
    // just the top one.
    EXPECT_THROW(Json::encode({{"x", {1.0, std::nan("")}}}), JsonEncodingError);
    EXPECT_THROW(Json::encode(HUGE_VAL), JsonEncodingError);
    // These bytes cannot occur in UTF-8.
    EXPECT_THROW(Json::encode(std::string("\xff\xfe")), JsonEncodingError);
}

TEST(Json, NestingIsBoundedOnReadingAndWriting) {
    // Depth 2 gives `[[]]`.
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_EQ(Json::encode(Json::parse(nested(500))), nested(500));
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(Json::parse("[\"" + std::string(5000, '[') + "\\\"\"]"));
    try {
        (void)Json::parse(nested(100000));
        ADD_FAILURE() << "parsed a document nested 100000 deep";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.which, DecodingError::Case::dataCorrupted);
    }

    // Built in memory, a value can be nested deeper than any text we read: encoding refuses it
    // instead of overflowing the stack.
    nlohmann::json deep;
    nlohmann::json* innermost = &deep;
    // Each round turns the innermost null into an array holding one null and steps into it, adding
    // one level without recursion. Only the deepest element changes, so the pointer stays valid.
    for (int i = 0; i < 200000; ++i) {
        *innermost = nlohmann::json::array({nullptr});
        innermost = &(*innermost)[0];
    }
    EXPECT_THROW(Json::encode(deep), JsonEncodingError);
}

/*
 * Checks that property lists survive writing and reading in both the binary and the XML form, and
 * that damaged, hostile or unwritable values end in PropertyListError. One helper makes a
 * dictionary of sample values for the round trips. Another packs hand-encoded objects into a
 * binary document, which lets a test build shapes no ordinary value has, such as an array that
 * holds itself. The tests share these helpers but no state, so they can run in any order.
 */
#include "Platform/Foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace tessaly::platform;
using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;
using Data = PropertyList::Data;
using Date = PropertyList::Date;
using Uid = PropertyList::Uid;
using Format = PropertyList::Format;

namespace {

// One value of every type, with the awkward cases of each.
Dictionary everyType(Format format) {
    // Round trips are compared exactly, so the dates given depend on the format. Their fractions
    // are quarters and halves, which a double holds without rounding.
    const bool binary = format == Format::binary;
    // The reals need all their digits kept: 0.1 + 0.2 is 0.30000000000000004, not 0.3, and
    // 4.9e-324 is the smallest double above zero. 2.0 must not come back as the integer 2, nor
    // zero and no as each other.
    return {
        {"yes", true},
        {"no", false},
        {"zero", 0},
        {"negative", -5},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"real", 0.1 + 0.2},
        {"tiny", 4.9e-324},
        {"whole real", 2.0},
        {"text", "snow ❄ <&> \"quoted\" 'single'"},
        {"empty text", ""},
        {"bytes", Data{0, 1, 2, 255, 128}},
        {"no bytes", Data{}},
        // XML dates hold whole seconds; binary ones microseconds, before 2001 too.
        {"date", Date{binary ? 1765700000.25 : 1765700000.0}},
        {"old date", Date{binary ? 631152000.5 : 631152000.0}},
        {"before 2001 by a fraction", Date{binary ? 978307198.75 : 978307198.0}},
        {"uid", Uid{42}},
        {"empty array", Array{}},
        {"empty dictionary", Dictionary{}},
        {"nested", Array{1, "two", Array{3.5, Dictionary{{"deep", Uid{0}}}}, Dictionary{}}},
        {"", "the empty key"},
        {"key with <&> and ünïcode", Dictionary{{"CF$UIDish", 7}}},
    };
}

// Lays out the header, the objects, the offset table and the trailer. An object's number is its
// index in the vector, and top is the number of the root. Nothing here checks the objects, so they
// may refer to themselves or to each other at will.
std::string binaryDocument(const std::vector<std::string>& objects, std::uint64_t top) {
    auto bigEndian = [](std::string& out, std::uint64_t value, int size) {
        for (int index = size - 1; index >= 0; --index) out += static_cast<char>((value >> (8 * index)) & 0xFF);
    };
    std::string document = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(document.size());
        document += object;
    }
    // Taken before the table is appended, because the trailer must point at the table's first
    // byte. With a single one-byte object, the object sits at 8, after the header, and the table
    // at 9.
    const auto tableOffset = document.size();
    for (auto offset : offsets) bigEndian(document, offset, 4);
    // The trailer takes 32 bytes: six zeros, the width of a table entry, the width of a reference,
    // and three eight-byte numbers. The two widths must agree with the 4 passed for each offset
    // above and with the four bytes reference() writes.
    document += std::string(6, '\0');
    document += '\x04';
    document += '\x04';
    bigEndian(document, objects.size(), 8);
    bigEndian(document, top, 8);
    bigEndian(document, tableOffset, 8);
    return document;
}

// Highest byte first: object 258 gives 00 00 01 02.
std::string reference(std::uint64_t object) {
    std::string bytes;
    for (int index = 3; index >= 0; --index) bytes += static_cast<char>((object >> (8 * index)) & 0xFF);
    return bytes;
}

} // namespace

TEST(PropertyList, EveryTypeRoundTripsThroughBothForms) {
    for (auto format : {Format::binary, Format::xml}) {
        const PropertyList original(everyType(format));
        const auto bytes = original.serialize(format);
        const auto back = PropertyList::parse(bytes);
        EXPECT_EQ(back, original) << (format == Format::binary ? "binary" : "xml");
        // Writing what was read must give the same bytes, so the output may not depend on whether
        // a list was built in code or parsed.
        EXPECT_EQ(back.serialize(format), bytes);
    }
    // Non-dictionary roots are property lists too.
    for (const PropertyList& root : {PropertyList(Array{1, 2}), PropertyList("text"), PropertyList(7)})
        for (auto format : {Format::binary, Format::xml})
            EXPECT_EQ(PropertyList::parse(root.serialize(format)), root);
}

TEST(PropertyList, TypesStayApart) {
    // The round trips rely on this strictness: if 1 equalled 1.0 or true, a reader that changed a
    // value's type would go unnoticed.
    EXPECT_NE(PropertyList(1), PropertyList(1.0));
    EXPECT_NE(PropertyList(1), PropertyList(true));
    EXPECT_NE(PropertyList("1"), PropertyList(1));
    EXPECT_EQ(PropertyList(std::int16_t{1}).type(), PropertyList::Type::integer);
    EXPECT_EQ(PropertyList(1.5f).type(), PropertyList::Type::real);
}

// A file written elsewhere, with keys and types we never write ourselves, comes back unchanged.
TEST(PropertyList, ForeignXmlKeepsUnknownKeysAndUids) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>persistent-apps</key>
	<array>
		<dict>
			<key>tile-data</key>
			<dict><key>file-label</key><string>Mail</string><key>book</key><data>AAEC/w==</data></dict>
			<key>GUID</key><integer>-17</integer>
		</dict>
	</array>
	<key>$objects</key><array><dict><key>CF$UID</key><integer>3</integer></dict></array>
	<key>mod-count</key><integer>912</integer>
	<key>tilesize</key><real>48.5</real>
	<key>autohide</key><false/>
	<key>modified</key><date>2024-02-29T12:30:05Z</date>
</dict>
</plist>
)";
    const auto list = PropertyList::parse(xml);
    const auto* apps = list.find("persistent-apps");
    ASSERT_TRUE(apps && apps->array());
    const auto& app = apps->array()->front();
    EXPECT_EQ(app.find("GUID")->integer(), -17);
    EXPECT_EQ(*app.find("tile-data")->find("file-label")->string(), "Mail");
    EXPECT_EQ(*app.find("tile-data")->find("book")->data(), (Data{0, 1, 2, 255}));
    // In XML a Uid is a dictionary whose one key is CF$UID, and it must be read as a Uid, not as
    // that dictionary. The sample values hold the near miss, CF$UIDish, which has to stay a
    // dictionary.
    EXPECT_EQ(list.find("$objects")->array()->front().uid(), Uid{3});
    EXPECT_EQ(list.find("tilesize")->real(), 48.5);
    EXPECT_EQ(list.find("autohide")->boolean(), false);
    // Seconds since 1970 in UTC: 1709164800 for midnight of that day plus 45005 for 12:30:05.
    EXPECT_EQ(list.find("modified")->date(), Date{1709209805});

    for (auto format : {Format::binary, Format::xml})
        EXPECT_EQ(PropertyList::parse(list.serialize(format)), list);
}

TEST(PropertyList, CorruptInputThrowsAndNeverCrashes) {
    for (std::string_view garbage : {"", "bplist00", "bplist00\xff\xff", "<html><body/></html>",
                                     "not a property list", "<plist><string>a&#0;b</string></plist>"})
        EXPECT_THROW((void)PropertyList::parse(garbage), PropertyListError) << garbage;

    // The trailer is found from the end of the input, so any cut, even of one byte, misplaces it.
    // Each prefix must therefore throw, not read as a shorter list.
    const auto binary = PropertyList(everyType(Format::binary)).serialize(Format::binary);
    for (std::size_t length = 0; length < binary.size(); ++length)
        EXPECT_THROW((void)PropertyList::parse(binary.substr(0, length)), PropertyListError)
            << "binary cut at " << length;

    // Flipped bytes: each damaged copy either reads or throws our error.
    std::mt19937 random(2024);
    // The fixed seed makes a failing trial repeatable. No throw is demanded, since a flip may
    // write the byte already there or change only a character of some text. Any other exception
    // leaves the try block and fails the test.
    for (auto format : {Format::binary, Format::xml}) {
        const auto bytes = PropertyList(everyType(format)).serialize(format);
        for (int trial = 0; trial < 2000; ++trial) {
            auto damaged = bytes;
            for (int flip = 0; flip < 3; ++flip)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            try {
                (void)PropertyList::parse(damaged);
            } catch (const PropertyListError&) {
            }
        }
    }
}

TEST(PropertyList, HostileNestingIsRefusedBeforeItCanExhaustTheStack) {
    constexpr int kLevels = 200000;
    std::vector<std::string> chain;
    // Object n is an array whose one element is object n + 1, and the last is an empty array. A
    // reader that recursed without a limit would go 200000 calls deep.
    for (int level = 0; level < kLevels - 1; ++level) chain.push_back("\xA1" + reference(level + 1));
    chain.push_back("\xA0");
    EXPECT_THROW((void)PropertyList::parse(binaryDocument(chain, 0)), PropertyListError);

    std::string xml = "<plist version=\"1.0\">";
    for (int level = 0; level < kLevels; ++level) xml += "<array>";
    for (int level = 0; level < kLevels; ++level) xml += "</array>";
    xml += "</plist>";
    EXPECT_THROW((void)PropertyList::parse(xml), PropertyListError);

    // Sixty arrays, each holding the next one twice: 2^60 values once copied out.
    std::vector<std::string> doubling;
    // Depth alone does not stop this one: it is only sixty levels, fewer than the nesting accepted
    // below. The reader has to bound the number of values it produces, not just how deep it goes.
    for (int level = 0; level < 59; ++level)
        doubling.push_back("\xA2" + reference(level + 1) + reference(level + 1));
    doubling.push_back("\xA0");
    EXPECT_THROW((void)PropertyList::parse(binaryDocument(doubling, 0)), PropertyListError);

    // An array that holds itself.
    EXPECT_THROW((void)PropertyList::parse(binaryDocument({"\xA1" + reference(0)}, 0)),
                 PropertyListError);

    // Moderate nesting is fine.
    PropertyList nested = Array{};
    // With the empty array at the centre this makes 101 levels, so a depth limit must lie above
    // that.
    for (int level = 0; level < 100; ++level) nested = Array{nested};
    for (auto format : {Format::binary, Format::xml})
        EXPECT_EQ(PropertyList::parse(nested.serialize(format)), nested);
}

// A few kilobytes whose array holds one large data value thousands of times would take hundreds
// of megabytes once read: refused like any corrupt file. Few references to it are read.
TEST(PropertyList, SharedValuesAreBoundedByTheirExpandedSize) {
    // The array's count is written in two bytes, so references must stay below 65536. The data is
    // 60000 bytes: 4000 references expand to 240 MB from a file of about 76 KB, while 20 come to
    // 1.2 MB.
    const auto document = [](std::uint64_t references) {
        std::string array = "\xAF\x11";
        array += static_cast<char>(references >> 8);
        array += static_cast<char>(references & 0xFF);
        for (std::uint64_t index = 0; index < references; ++index) array += reference(1);
        const std::string data = "\x4F\x11\xEA\x60" + std::string(60000, 'x');
        return binaryDocument({array, data}, 0);
    };
    EXPECT_THROW((void)PropertyList::parse(document(4000)), PropertyListError);
    const auto few = PropertyList::parse(document(20));
    ASSERT_TRUE(few.array());
    EXPECT_EQ(few.array()->size(), 20u);
}

// An "ASCII" string of a binary file may hold bytes above 127: they read as Latin-1, so what is
// read can always be written and read back. Text that is not UTF-8 is never written.
TEST(PropertyList, EveryTextReadIsWrittenBackReadably) {
    // A string of three bytes, two of them above 127. As UTF-8 the first two take two bytes each,
    // so the text read is five bytes long.
    const auto read = PropertyList::parse(binaryDocument({"\x53\x90\x88o"}, 0));
    ASSERT_TRUE(read.string());
    EXPECT_EQ(*read.string(), "\u0090\u0088o");
    for (auto format : {Format::binary, Format::xml})
        EXPECT_EQ(PropertyList::parse(read.serialize(format)), read);
    // Bytes 0xFF and 0xFE occur nowhere in UTF-8. The key tried next, C0 80, is an overlong form
    // of the zero character, which UTF-8 forbids as well; keys are held to the same rule as
    // values.
    EXPECT_THROW((void)PropertyList(std::string("\xff\xfe")).serialize(Format::binary),
                 PropertyListError);
    EXPECT_THROW((void)PropertyList(Dictionary{{std::string("\xc0\x80"), 1}}).serialize(Format::xml),
                 PropertyListError);
}

TEST(PropertyList, ValuesTheFormatCannotHoldAreRefusedOnWriting) {
    // The strings are given explicit lengths because a plain literal would end at its first zero
    // byte, leaving "nul" and "k", which are valid.
    for (const PropertyList& value :
         {PropertyList(Date{5e9}), PropertyList(Date{-3e9}), PropertyList(Date{std::nan("")}),
          PropertyList(std::string("nul\0inside", 10)),
          PropertyList(Dictionary{{std::string("k\0", 2), 1}})})
        for (auto format : {Format::binary, Format::xml})
            EXPECT_THROW((void)value.serialize(format), PropertyListError);
}

/*
 * Checks that a tree of values survives being archived, serialized to the binary property list
 * form, parsed and decoded again, and that malformed archives throw KeyedArchiveError. The round
 * trip runs from PropertyList through KeyedArchiver and back through KeyedUnarchiver. The
 * malformed archives are written out by hand as property lists and do not pass through the
 * archiver.
 */
#include "Platform/Foundation/KeyedArchive.hpp"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

TEST(KeyedArchive, AValueTreeComesBackUnchangedThroughTheBinaryForm) {
    PropertyList tree = PropertyList::Dictionary{
        {"groups",
         PropertyList::Array{PropertyList::Dictionary{{"id", "tessaly"}, {"sortOrder", -100}}}},
        {"empty", PropertyList::Array{}},
        {"flag", false},
        {"bytes", PropertyList::Data{1, 2}},
        {"nothing", PropertyList::Dictionary{}},
    };
    auto archive =
        KeyedArchiver::archive({"ShimViewModelsXPC", "NSObject"}, [&](KeyedArchiver& coder) {
            coder.encode("WallpaperSettingsViewModels", tree);
        });
    auto bytes = archive.serialize(PropertyList::Format::binary);
    KeyedUnarchiver reader(PropertyList::parse(bytes));
    EXPECT_EQ(reader.rootClassName(), "ShimViewModelsXPC");
    EXPECT_EQ(reader.rootKeys(), std::vector<std::string>{"WallpaperSettingsViewModels"});
    EXPECT_EQ(reader.decode("WallpaperSettingsViewModels"), tree);
    EXPECT_FALSE(reader.decode("other"));

    EXPECT_EQ(*archive.find("$archiver")->string(), "NSKeyedArchiver");
    EXPECT_EQ(archive.find("$version")->integer(), 100000);
    // Index 0 of the object table holds "$null", so the root object comes right after it, at index
    // 1.
    EXPECT_EQ(archive.find("$top")->find("root")->uid()->value, 1u);
    EXPECT_EQ(*archive.find("$objects")->array()->front().string(), "$null");
}

TEST(KeyedArchive, BrokenArchivesAreRefused) {
    EXPECT_THROW(KeyedUnarchiver(PropertyList::Dictionary{{"$archiver", "Other"}}),
                 KeyedArchiveError);
    PropertyList dangling = PropertyList::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$top", PropertyList::Dictionary{{"root", PropertyList::Uid{1}}}},
        {"$objects",
         PropertyList::Array{"$null", PropertyList::Dictionary{{"key", PropertyList::Uid{9}}}}},
    };
    // The reader is built without complaint: the table has entries 0 and 1, and the reference to 9
    // is refused once decode follows it.
    KeyedUnarchiver reader(dangling);
    EXPECT_THROW((void)reader.decode("key"), KeyedArchiveError);
    // Object 2 is an array whose single element is object 2 again, so decoding must notice the
    // loop instead of recursing without end.
    PropertyList cycle = PropertyList::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$top", PropertyList::Dictionary{{"root", PropertyList::Uid{1}}}},
        {"$objects",
         PropertyList::Array{
             "$null", PropertyList::Dictionary{{"key", PropertyList::Uid{2}}},
             PropertyList::Dictionary{{"NS.objects", PropertyList::Array{PropertyList::Uid{2}}}}}},
    };
    EXPECT_THROW((void)KeyedUnarchiver(cycle).decode("key"), KeyedArchiveError);
}

} // namespace
} // namespace tessaly::platform
